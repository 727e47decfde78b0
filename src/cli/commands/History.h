#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn history ARCHIVE [N] and kvn history --deleted FOLDER: the versions the history keeps
// of an archive (number, time, size; 1 is the newest), the text of one of them, or the
// deleted archives of a folder.
class History final : public Command
{
public:
    History();
    Failure CheckUsage(const Options &options) const override;
    QStringList Folders(const Options &options) const override;

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
