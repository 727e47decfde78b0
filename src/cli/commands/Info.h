#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn info ARCHIVE: what the header says, and whether the password fits.
class Info final : public Command
{
public:
    Info();

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
