#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn restore DEST_FOLDER WORKING_FOLDER: the archives of a backup file back into a
// working folder, only when the whole backup is good, replacing archives of the same name
// without asking.
class Restore final : public Command
{
public:
    Restore();
    bool NeedsKey() const override { return false; }
    QStringList Folders(const Options &options) const override;

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
