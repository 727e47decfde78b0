#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn grep TEXT FOLDER: the lines of every archive of a folder that hold a text.
class Grep final : public Command
{
public:
    Grep();
    QStringList Folders(const Options &options) const override;

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
