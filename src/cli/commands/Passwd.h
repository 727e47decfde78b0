#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn passwd ARCHIVE... and passwd --all FOLDER: archives enciphered under a new password
// (and, with --format, in another version), all or none.
class Passwd final : public Command
{
public:
    Passwd();
    Failure CheckUsage(const Options &options) const override;
    QStringList Folders(const Options &options) const override;

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
