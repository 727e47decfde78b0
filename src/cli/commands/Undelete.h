#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn undelete FOLDER NAME [NEW_NAME]: the archive NAME deleted last in FOLDER comes back
// from the history, under its name or NEW_NAME; never over an archive there.
class Undelete final : public Command
{
public:
    Undelete();
    bool NeedsKey() const override { return false; }
    QStringList Folders(const Options &options) const override;

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
