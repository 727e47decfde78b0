#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn conflicts FOLDER: the conflict copies sync programs left beside the folder's archives.
class Conflicts final : public Command
{
public:
    Conflicts();
    bool NeedsKey() const override { return false; }
    QStringList Folders(const Options &options) const override;

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
