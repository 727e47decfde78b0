#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn write ARCHIVE: standard input becomes the text of the archive, new or replaced.
class Write final : public Command
{
public:
    Write();

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
