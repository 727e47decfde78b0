#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn merge ARCHIVE OTHER: OTHER's text (another copy of the same archive: a sync
// program's conflict copy, the file of another computer) merged into ARCHIVE line by line.
class Merge final : public Command
{
public:
    Merge();

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
