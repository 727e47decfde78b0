#include "cli/commands/Grep.h"

#include "cli/ArchiveResults.h"
#include "cli/Passwords.h"
#include "cli/Streams.h"
#include "core/search/ArchiveSearch.h"
#include "core/store/SecureWipe.h"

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
              2, 2, Option::Word | Option::Regex)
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
    // The program's own search: the whole text at once, as the window's find in all
    // archives searches it. An expression that cannot be read is refused before anything
    // is read.
    const ArchiveSearch search(TextSearch::Matcher(needle, {options.word, options.regex}),
                               ArchiveSearch::Version1::SearchAlways);
    if (!search.IsValid())
        return Fail(ExitUsage, QStringLiteral("the regular expression cannot be read: ") + search.GetMatcher().ErrorText());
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
    const QList<ArchiveSearch::Archive> archives = ArchiveSearch::FolderArchives(folder.path());
    bool found = false;
    // The archives not searched, by the reason told in the closing line: the password
    // that does not open them is only one of them.
    QMap<int, QStringList> notSearched;
    for (const ArchiveSearch::Archive &archive : archives) {
        ArchiveSearch::Outcome outcome = search.SearchArchive(archive.path, password);
        if (outcome.skip != ArchiveSearch::Skip::None) {
            ArchiveFile::ReadResult read;
            read.code = outcome.code;
            read.formatVersion = outcome.formatVersion;
            read.errorText = outcome.errorText;
            const Failure failure = ReadFailure(archive.path, read);
            PrintError(failure.message);
            notSearched[failure.code] << archive.name;
            continue;
        }
        // Each line found once, however many hits it holds, in the terminal's encoding.
        QByteArray out;
        const QByteArray name = archive.name.toLocal8Bit();
        int lastLine = 0;
        for (const ArchiveSearch::Hit &hit : std::as_const(outcome.hits)) {
            if (hit.line == lastLine)
                continue;
            lastLine = hit.line;
            found = true;
            out += name + ':' + QByteArray::number(hit.line) + ':' + hit.lineText.toLocal8Bit() + '\n';
        }
        ArchiveSearch::Wipe(outcome.hits);
        const bool written = WriteOut(context, out);
        SecureWipe(out);
        if (!written)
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
