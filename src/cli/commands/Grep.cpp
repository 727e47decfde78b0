#include "cli/commands/Grep.h"

#include "cli/ArchiveResults.h"
#include "cli/Passwords.h"
#include "cli/Streams.h"
#include "core/archive/ArchiveText.h"
#include "core/archive/PathRules.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace Kvn {

Grep::Grep()
    : Command("grep",
              {
                  {"TEXT FOLDER", "search every archive of FOLDER for TEXT, without regard to case;\n"
                                  "prints ARCHIVE:LINE:TEXT for each line found (archive texts are\n"
                                  "read as the program reads them: UTF-8, else Windows-1252)"},
              },
              2, 2)
{
}

namespace {

// How grep's closing line names the archives that failed with `code` (ReadFailure's exit code).
QString notSearchedReason(int code)
{
    switch (code) {
    case ExitWrongPassword:
        return QStringLiteral("the password does not open");
    case ExitNotArchive:
        return QStringLiteral("not an archive");
    case ExitDamaged:
        return QStringLiteral("damaged");
    case ExitNoMemory:
        return QStringLiteral("not enough memory");
    default:
        return QStringLiteral("cannot be read");
    }
}

} // namespace

Failure Grep::Execute(Context &context) const
{
    const Options &options = context.options;
    const QString needle = options.operands.at(0);
    if (needle.isEmpty())
        return Fail(ExitUsage, QStringLiteral("grep needs a text to search for"));
    const QDir folder(options.operands.at(1));
    if (!folder.exists())
        return Fail(ExitCannotRead,
                    QDir::toNativeSeparators(options.operands.at(1)) + QStringLiteral(": no such folder"));
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = CurrentPassword(options, false, &password))
        return failure;

    // The archives the program lists for this folder; one that cannot be read is reported
    // below, not left out.
    const QStringList names =
        PathRules::ListFiles(folder.path(), QLatin1Char('*') + PathRules::kArchiveExtension, QDir::Name);
    bool found = false;
    // The archives not searched, by the reason told in the closing line: the password
    // that does not open them is only one of them.
    QMap<int, QStringList> notSearched;
    for (const QString &fileName : names) {
        const QString path = folder.filePath(fileName);
        const QString name = QFileInfo(fileName).completeBaseName();
        const ArchiveFile::ReadResult result = ArchiveFile::Read(path, password);
        if (Failure failure = ReadFailure(path, result)) {
            PrintError(failure.message);
            notSearched[failure.code] << name;
            continue;
        }
        // The text as the program shows it: UTF-8, or Windows-1252 for an archive written
        // on a Windows machine. Lines are printed in the terminal's encoding.
        QByteArray out;
        const QStringList lines = ArchiveText::Decode(result.text, nullptr).split(QLatin1Char('\n'));
        for (int number = 0; number < lines.size(); ++number) {
            QString line = lines.at(number);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.contains(needle, Qt::CaseInsensitive))
                continue;
            found = true;
            out += name.toLocal8Bit() + ':' + QByteArray::number(number + 1) + ':' + line.toLocal8Bit() + '\n';
        }
        if (!WriteOut(context, out))
            return Fail(ExitCannotWrite, StandardOutputFailure(context));
    }
    if (!notSearched.isEmpty()) {
        QStringList parts;
        for (auto it = notSearched.cbegin(); it != notSearched.cend(); ++it)
            parts << notSearchedReason(it.key()) + QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
        return Fail(ExitSomeNotSearched, parts.join(QStringLiteral("; ")));
    }
    return found ? Failure() : Fail(ExitNoMatch);
}

QStringList Grep::Folders(const Options &options) const
{
    return {options.operands.value(1)};
}

} // namespace Kvn
