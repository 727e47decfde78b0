#include "cli/commands/Write.h"

#include "cli/ArchiveResults.h"
#include "cli/Passwords.h"
#include "cli/Streams.h"
#include "core/store/FileStamp.h"
#include "core/store/SecureWipe.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace Kvn {

Write::Write()
    : Command("write",
              {
                  {"ARCHIVE", "store standard input as the text of the archive, bytes as given;\n"
                              "an existing archive is replaced only when the password opens it,\n"
                              "and a version-1 archive (whose password cannot be checked) only\n"
                              "with --replace-unchecked. It keeps its version (1 becomes 2); a new\n"
                              "archive gets the version of Setup/NewArchiveFormat (default 3)"},
              },
              1, 1, Option::Crlf | Option::ReplaceUnchecked | Option::Format)
{
}

namespace {

QByteArray toCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    char previous = 0;
    for (const char c : text) {
        if (c == '\n' && previous != '\r')
            out.append('\r');
        out.append(c);
        previous = c;
    }
    return out;
}

} // namespace

Failure Write::Execute(Context &context) const
{
    const Options &options = context.options;
    if (options.passwordStdin || options.passwordFd == 0)
        return Fail(ExitUsage, QStringLiteral("write takes the text from standard input; give the password with "
                                              "--password-fd N (N other than 0) or on the terminal"));
    if (context.closed.input)
        return Fail(ExitCannotRead, QStringLiteral("standard input is closed; write stores the text given "
                                                   "on standard input"));
    const QString path = options.operands.at(0);
    const bool exists = QFileInfo::exists(path);
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = CurrentPassword(options, !exists, &password))
        return failure;
    ArchiveFile::FormatVersion existingVersion = ArchiveFile::FormatVersion::Unknown;
    // The file as it is before it is read: only that file is replaced (or, for a new
    // archive, only where none appeared meanwhile).
    const FileStamp read = FileStamp::Of(path);
    // Replace only what the password opens: a mistyped password or a file that is no
    // archive must not be overwritten. A version-1 archive opens with any password, so it
    // is replaced only when the user says so.
    if (exists) {
        const ArchiveFile::ReadResult old = ArchiveFile::Read(path, password);
        if (Failure failure = ReadFailure(path, old))
            return failure;
        existingVersion = old.formatVersion;
        if (!old.ChecksPassword() && !options.replaceUnchecked)
            return Fail(ExitVersion1,
                        QDir::toNativeSeparators(path) +
                            QStringLiteral(": a version-1 archive; its password cannot be checked, so a "
                                           "mistyped one would protect the new text. Open it in "
                                           "Tessaveldrimoor and save it first, or give --replace-unchecked"));
    }
    QByteArray text;
    const WipedOnExit wipeText(text);
    if (!ReadAll(0, &text))
        return Fail(ExitCannotRead,
                    QStringLiteral("cannot read standard input: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (options.crlf) {
        QByteArray crlf = toCrLf(text);
        SecureWipe(text);
        text = std::move(crlf);
    }
    // One writer of the folder at a time; under its lock nothing of ours changes the file
    // between this look and the save.
    const auto held = HoldFolder(QFileInfo(path).absolutePath());
    if (!held)
        return Fail(ExitFolderBusy);
    if (read.ChangedAt(path))
        return Fail(ExitChangedMeanwhile, QDir::toNativeSeparators(path) +
                                              (exists ? QStringLiteral(": changed by another program after it was "
                                                                       "read; not replaced (the text was not saved)")
                                                      : QStringLiteral(": created by another program meanwhile; not "
                                                                       "replaced (the text was not saved)")));
    return WriteFailure(
        ArchiveFile::Write(path, password, text, context.Random(), SaveFormat(context, existingVersion)));
}

} // namespace Kvn
