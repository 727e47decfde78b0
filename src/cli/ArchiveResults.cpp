#include "cli/ArchiveResults.h"

#include <QDir>

namespace Kvn {

// A version-3 header check that fails says only that the keys do not fit it: a wrong
// password, or a salt, nonce or check changed on the way.
QString WrongPassword(const ArchiveFile::ReadResult &result)
{
    return result.version == 3 ? QStringLiteral(": wrong password (or a damaged header)")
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
    case 0:
        return Failure();
    case ArchiveFile::NoMemory:
        return Fail(ExitNoMemory, name + QStringLiteral(": not enough memory for the text"));
    case ArchiveFile::EndsInText:
        return Fail(ExitDamaged, name + QStringLiteral(": the file ends inside the text"));
    case ArchiveFile::ReadError:
        return Fail(ExitCannotRead, result.errorText);
    case ArchiveFile::NotArchive:
        return Fail(ExitNotArchive, name + QStringLiteral(": not an archive"));
    case ArchiveFile::WrongPassword:
        if (result.versionKnown)
            return Fail(ExitWrongPassword, name + WrongPassword(result));
        return Fail(ExitDamaged, name + QStringLiteral(": the file ends inside the check marker"));
    case ArchiveFile::Damaged:
        // Refused before the password was checked: the header. After it: the text.
        if (!result.versionKnown)
            return Fail(ExitDamaged, name + DamagedHeader());
        return Fail(ExitDamaged, name + QStringLiteral(": damaged: the text was changed or the file is cut or "
                                                       "altered (the password is right)"));
    default:
        return Fail(ExitCannotRead, name + QStringLiteral(": error %1").arg(result.code));
    }
}

Failure WriteFailure(const ArchiveFile::WriteResult &result)
{
    if (result.code == 0)
        return Failure();
    return Fail(ExitCannotWrite, QStringLiteral("cannot save (the archive is unchanged): ") + result.errorText);
}

int SaveFormat(const Context &context, int existingVersion)
{
    if (context.options.format != 0)
        return context.options.format;
    if (existingVersion != 0)
        return existingVersion == 3 ? 3 : 2;
    return context.newArchiveFormat;
}

Failure Version1Failure(const QString &path)
{
    return Fail(ExitVersion1, QDir::toNativeSeparators(path) +
                                  QStringLiteral(": a version-1 archive; its password cannot be checked. "
                                                 "Open it in Tessaveldrimoor and save it first"));
}

} // namespace Kvn
