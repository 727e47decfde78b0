#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn backup WORKING_FOLDER DEST_FOLDER: every archive of a working folder, as it is, into
// the backup file of another folder, with the program's own backup code and checks.
// Nothing is asked, so a backup can be scheduled.
class Backup final : public Command
{
public:
    Backup();
    bool NeedsKey() const override { return false; }
    QStringList Folders(const Options &options) const override;

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
