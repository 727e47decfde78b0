#pragma once
#include "cli/Command.h"

namespace Kvn {

// kvn cat ARCHIVE: the text of an archive on standard output, bytes as stored.
class Cat final : public Command
{
public:
    Cat();

protected:
    Failure Execute(Context &context) const override;
};

} // namespace Kvn
