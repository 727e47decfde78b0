/*
 * Shows what the history keeps: the versions of an archive, the text of one version, or the
 * deleted archives of a folder. Execute looks at --deleted first and then at the number of
 * operands. Both listings go through versionLine and ask for no password; only printing a version
 * needs one. A version number is just a position in the list from ArchiveHistory, counted from 1,
 * so it can mean another version once the history has grown.
 */
#include "cli/commands/History.h"

#include "cli/ArchiveResults.h"
#include "cli/Passwords.h"
#include "cli/Streams.h"
#include "core/store/ArchiveHistory.h"

#include <QDir>
#include <QFileInfo>

namespace Kvn {

namespace {

// "  3  2027-01-03 10:20:30     1234 bytes", with what else a line needs to say.
QByteArray versionLine(const QString &first, const ArchiveHistory::Version &version)
{
    // The field width of 10 right-aligns the size: 1234 gets six spaces in front, and a longer
    // number is not cut.
    QString line = QStringLiteral("%1  %2  %3 bytes")
                       .arg(first, ArchiveHistory::DisplayTime(version))
                       .arg(version.size, 10);
    if (version.deleted)
        line += QStringLiteral("  (deleted)");
    if (version.copied)
        line += QStringLiteral("  (copy)");
    return line.toLocal8Bit() + '\n';
}

} // namespace

History::History()
    : Command("history",
              {
                  {"ARCHIVE", "list the versions the history keeps of the archive, newest\n"
                              "first: number, time it was replaced, size"},
                  {"ARCHIVE N", "print the text of version N (as cat does)"},
                  {"--deleted FOLDER", "list the deleted archives of FOLDER, newest first"},
              },
              1, 2, Option::Deleted)
{
}

// The constructor allows one or two operands for all forms, so the tighter limit of --deleted
// needs this check of its own.
Failure History::CheckUsage(const Options &options) const
{
    if (options.deleted && options.operands.size() != 1)
        return Fail(ExitUsage, QStringLiteral("history --deleted takes one folder (see kvn --help)"));
    return Failure();
}

QStringList History::Folders(const Options &options) const
{
    // With --deleted the operand is itself the folder; otherwise it is an archive path, which the
    // base class handles.
    if (options.deleted)
        return {options.operands.value(0)};
    return Command::Folders(options);
}

Failure History::Execute(Context &context) const
{
    const Options &options = context.options;
    if (options.deleted) {
        QString folder;
        if (Failure failure = ExistingFolder(options.operands.at(0), &folder))
            return failure;
        QByteArray out;
        for (const ArchiveHistory::Version &deleted : ArchiveHistory::DeletedArchives(folder)) {
            QString name = deleted.archiveName;
            // chop(4) removes exactly the four characters the test matched, so "Notes.KVN" is
            // listed as "Notes".
            if (name.endsWith(QStringLiteral(".kvn"), Qt::CaseInsensitive))
                name.chop(4);
            out += versionLine(name, deleted);
        }
        if (!WriteOut(context, out))
            return Fail(ExitCannotWrite, StandardOutputFailure(context));
        return Failure();
    }

    const QString path = options.operands.at(0);
    const QList<ArchiveHistory::Version> versions = ArchiveHistory::Versions(path);
    // A deleted archive that still has versions passes, and so does an existing one without
    // history, which gives an empty list.
    if (versions.isEmpty() && !QFileInfo::exists(path))
        return Fail(ExitCannotRead, QDir::toNativeSeparators(path) + QStringLiteral(": no such archive, and no history of it"));
    if (options.operands.size() == 1) {
        QByteArray out;
        for (qsizetype n = 0; n < versions.size(); ++n)
            out += versionLine(QStringLiteral("%1").arg(n + 1, 3), versions.at(n));
        if (!WriteOut(context, out))
            return Fail(ExitCannotWrite, StandardOutputFailure(context));
        return Failure();
    }

    bool ok = false;
    const qsizetype number = options.operands.at(1).toLongLong(&ok);
    // ok turns away text that is no number, and the range keeps versions.at(number - 1) inside the
    // list: with three versions, 3 reads index 2 and 4 is refused.
    if (!ok || number < 1 || number > versions.size())
        return Fail(ExitUsage, QStringLiteral("%1: no version %2 (kvn history %1 lists %3)")
                                   .arg(QDir::toNativeSeparators(path), options.operands.at(1))
                                   .arg(versions.size()));
    QByteArray password;
    const WipedOnExit wipePassword(password);
    if (Failure failure = CurrentPassword(options, false, &password))
        return failure;
    const QString version = versions.at(number - 1).path;
    ArchiveFile::ReadResult result = ArchiveFile::Read(version, password);
    const WipedOnExit wipeText(result.text);
    if (Failure failure = ReadFailure(version, result))
        return failure;
    if (!WriteOut(context, result.text))
        return Fail(ExitCannotWrite, StandardOutputFailure(context));
    return Failure();
}

} // namespace Kvn
