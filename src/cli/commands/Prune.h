#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn prune FOLDER: thins the history of every archive of FOLDER by the [History] settings,
// as the program does after each save and at start. It reads the settings (the limits)
// but no archive.
class Prune final : public Command
{
public:
    Prune();
    QStringList Folders(const Options &options) const override;

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
