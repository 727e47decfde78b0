/*
 * Turns what the archive store answered into the Failure a command ends with, its exit code and
 * closing message. ReadFailure and WriteFailure return an empty Failure on success, so a caller
 * can test the result and go on. ReadFailure uses FormatKnown to split one store code into
 * different endings, and puts the path in native separators before its messages, except for a read
 * error. SaveFormat settles which archive version a save uses.
 */
#include "cli/ArchiveResults.h"

#include <QDir>

namespace Kvn {

// A version-3 header check that fails says only that the keys do not fit it: a wrong
// password, or a salt, nonce or check changed on the way.
QString WrongPassword(const ArchiveFile::ReadResult &result)
{
    return result.formatVersion == ArchiveFile::FormatVersion::V3
               ? QStringLiteral(": wrong password (or a damaged header)")
               : QStringLiteral(": wrong password");
}

QString DamagedHeader()
{
    return QStringLiteral(": damaged: the header is cut short or holds values no archive has");
}

Failure ReadFailure(const QString &path, const ArchiveFile::ReadResult &result)
{
    const QString name = QDir::toNativeSeparators(path);
    switch (result.code) {
    case ArchiveFile::Code::Ok:
        return Failure();
    case ArchiveFile::Code::NoMemory:
        return Fail(ExitNoMemory, name + QStringLiteral(": not enough memory for the text"));
    case ArchiveFile::Code::EndsInText:
        return Fail(ExitDamaged, name + QStringLiteral(": the file ends inside the text"));
    case ArchiveFile::Code::ReadError:
        return Fail(ExitCannotRead, result.errorText);
    case ArchiveFile::Code::NotArchive:
        return Fail(ExitNotArchive, name + QStringLiteral(": not an archive"));
    case ArchiveFile::Code::WrongPassword:
        // One code, two endings: with the format still unknown the file stopped inside the check
        // marker, so this counts as damage and not as a wrong password.
        if (result.FormatKnown())
            return Fail(ExitWrongPassword, name + WrongPassword(result));
        return Fail(ExitDamaged, name + QStringLiteral(": the file ends inside the check marker"));
    case ArchiveFile::Code::Damaged:
        // Refused before the password was checked: the header. After it: the text.
        if (!result.FormatKnown())
            return Fail(ExitDamaged, name + DamagedHeader());
        return Fail(ExitDamaged, name + QStringLiteral(": damaged: the text was changed or the file is cut or "
                                                       "altered (the password is right)"));
    // A code without a case of its own still ends in a failure, and its number is shown so that it
    // can be told apart.
    default:
        return Fail(ExitCannotRead, name + QStringLiteral(": error %1").arg(ArchiveFile::CodeNumber(result.code)));
    }
}

Failure WriteFailure(const ArchiveFile::WriteResult &result)
{
    // A failed history copy is only a note on standard error: the save itself stands, so the
    // returned Failure stays empty.
    if (result.code == ArchiveFile::Code::Ok) {
        // Saved; only the file it replaced could not be kept as a version.
        if (!result.historyError.isEmpty())
            PrintError(QStringLiteral("saved, but the file it replaced is not in the history: ") + result.historyError);
        return Failure();
    }
    return Fail(ExitCannotWrite, QStringLiteral("cannot save (the archive is unchanged): ") + result.errorText);
}

ArchiveFile::FormatVersion SaveFormat(const Context &context, ArchiveFile::FormatVersion existingVersion)
{
    // 0 means --format was not given, so it must not reach FormatFromNumber. A version asked for
    // wins over the archive's own: --format 3 on a version-2 archive saves version 3.
    if (context.options.format != 0)
        return ArchiveFile::FormatFromNumber(context.options.format);
    if (existingVersion != ArchiveFile::FormatVersion::Unknown)
        return ArchiveFile::SaveVersionFor(existingVersion);
    return context.newArchiveFormat;
}

Failure Version1Failure(const QString &path)
{
    return Fail(ExitVersion1, QDir::toNativeSeparators(path) +
                                  QStringLiteral(": a version-1 archive; its password cannot be checked. "
                                                 "Open it in Tessaveldrimoor and save it first"));
}

} // namespace Kvn
