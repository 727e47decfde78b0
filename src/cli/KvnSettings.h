#pragma once
#include "cli/Command.h"

namespace Kvn {

// Reads the settings file (--settings, else the program's own when there is one) into
// `context` and the archive store: the default key for archives without a password, the
// version of new archives and the key-derivation costs of new salts.
Failure LoadSettings(Context &context);

} // namespace Kvn
