/*
 * Prints the text of one archive on standard output. The archive is read completely before
 * anything is written, so a failed read ends the command with no output.
 */
#include "cli/commands/Cat.h"

#include "cli/ArchiveResults.h"
#include "cli/Passwords.h"
#include "cli/Streams.h"

namespace Kvn {

Cat::Cat()
    : Command("cat",
              {
                  {"ARCHIVE", "print the text of the archive, bytes as stored (CR LF line ends)"},
              },
              1, 1)
{
}

Failure Cat::Execute(Context &context) const
{
    const Options &options = context.options;
    QByteArray password;
    // Set up before the password is filled, so that the early returns below wipe it too.
    const WipedOnExit wipePassword(password);
    if (Failure failure = CurrentPassword(options, false, &password))
        return failure;
    const QString path = options.operands.at(0);
    const ArchiveFile::ReadResult result = ArchiveFile::Read(path, password);
    if (Failure failure = ReadFailure(path, result))
        return failure;
    if (!WriteOut(context, result.text))
        return Fail(ExitCannotWrite, StandardOutputFailure(context));
    return Failure();
}

} // namespace Kvn
