/*
 * Runs the backup and restore commands: it checks the folders given, leaves the ZIP work to
 * ZipBackup and turns its result into messages and an exit code. Run is the entry, and both
 * commands build the path of the ZIP file from its folder with ZipBackup::BackupPath, so a restore
 * looks where a backup wrote. Backup lists the archives of the working folder and passes the names
 * on; restore first sees that the backup file opens, then holds the working folder while archives
 * are put back. Messages go to standard error, and the list of restored archives goes to standard
 * output.
 */
#include "cli/KvnBackup.h"

#include "cli/KvnCommon.h"
#include "core/archive/PathRules.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace KvnBackup {

namespace {

using namespace Kvn;

// For messages only; the paths handed to ZipBackup keep Qt's forward slashes.
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// An existing folder, as an absolute path; otherwise the message is printed.
bool existingFolder(const QString &given, QString *folder)
{
    const QFileInfo info(given);
    // False for a missing path and also for a plain file. On failure `folder` is left as it was.
    if (!info.isDir()) {
        PrintError(shown(given) + QStringLiteral(": no such folder"));
        return false;
    }
    *folder = info.absoluteFilePath();
    return true;
}

// Only Damaged uses file.code, so it leaves the switch for the return below; the other reasons
// have a fixed text.
QString describeLeftOut(const ZipBackup::LeftOut &file)
{
    switch (file.reason) {
    case ZipBackup::LeftOut::Reason::NotRegularFile:
        return QStringLiteral("not a regular file");
    case ZipBackup::LeftOut::Reason::NotArchive:
        return QStringLiteral("not an archive");
    case ZipBackup::LeftOut::Reason::TooLarge:
        return QStringLiteral("larger than any archive");
    case ZipBackup::LeftOut::Reason::Damaged:
        break;
    }
    return QStringLiteral("damaged archive (error %1)").arg(ArchiveFile::CodeNumber(file.code));
}

int runBackup(const QString &workingFolder, const QString &destination)
{
    QString folder, target;
    // The working folder is checked first and || stops there, so one message is printed even when
    // both folders are missing.
    if (!existingFolder(workingFolder, &folder) || !existingFolder(destination, &target))
        return ExitCannotRead;
    const QString zipPath = ZipBackup::BackupPath(target);
    // The names are taken relative to `folder`, which is why a left-out file is joined to it again
    // for its message.
    const QStringList names = PathRules::ListFiles(folder, QLatin1Char('*') + PathRules::kArchiveExtension, QDir::Unsorted);
    const ZipBackup::BackupResult result = ZipBackup::Backup(folder, names, zipPath);
    // Told before the outcome is looked at, so the files left out are named even when the whole
    // backup fails.
    for (const ZipBackup::LeftOut &file : result.leftOut)
        PrintError(QStringLiteral("%1: left out of the backup: %2").arg(shown(QDir(folder).filePath(file.name)),
                                                                        describeLeftOut(file)));
    // A backup written without some files still counts as written but is told apart: one damaged
    // archive among ten gives 25, none gives 0.
    if (result.ok())
        return result.leftOut.isEmpty() ? ExitOk : ExitSomeLeftOut;
    if (!result.errorText.isEmpty())
        PrintError(result.errorText);
    if (result.failure == ZipBackup::BackupFailure::NothingToSave) {
        PrintError(QStringLiteral("error performing backup: %1: %2 holds no archive to save")
                       .arg(result.CodeText(), shown(folder)));
        return ExitNothingToSave;
    }
    // Looked up after the failure: a file now at zipPath is taken for the earlier backup. This
    // holds only as long as a failed Backup leaves no partial file under that name.
    const QString previous = QFileInfo::exists(zipPath) ? QStringLiteral("the previous backup is unchanged")
                                                        : QStringLiteral("nothing was written");
    PrintError(QStringLiteral("error performing backup: %1 (%2)").arg(result.CodeText(), previous));
    return ExitBackupFailed;
}

// Words for the failures that runRestore reports as a bad backup file. CannotWrite is handled
// there before this is called.
QString describeDamage(const ZipBackup::RestoreResult &result)
{
    using ZipBackup::RestoreFailure;
    const QString entry = QStringLiteral("entry \"%1\"").arg(result.entry);
    switch (result.failure) {
    case RestoreFailure::NotZip:
        return QStringLiteral("not a ZIP file, or a truncated one");
    case RestoreFailure::NoEntries:
        return QStringLiteral("the ZIP file holds no entry");
    case RestoreFailure::BadName:
        return entry + QStringLiteral(" is no archive file name of the working folder");
    case RestoreFailure::DuplicateName:
        return entry + QStringLiteral(" is there twice");
    case RestoreFailure::NotRegularFile:
        return entry + QStringLiteral(" is a symbolic link or another special file, not an archive");
    case RestoreFailure::Encrypted:
        return entry + QStringLiteral(" is encrypted (the archives are enciphered already; a ZIP password is not ours)");
    case RestoreFailure::UnknownMethod:
        return entry + QStringLiteral(" is compressed with method %1, which cannot be read (only stored and "
                                      "deflate)").arg(result.code);
    case RestoreFailure::TooLarge:
        return entry + QStringLiteral(" is larger than any archive");
    case RestoreFailure::NotArchive:
        // The same failure covers two cases, told apart by the code: the NotArchive number means
        // the entry is something else, while another number is shown as the error of a damaged
        // archive.
        return entry + (result.code == ArchiveFile::CodeNumber(ArchiveFile::Code::NotArchive) ? QStringLiteral(" is not an archive")
                                           : QStringLiteral(" is a damaged archive (error %1)").arg(result.code));
    default:
        break;
    }
    // Damaged, or the ZIP file could not be read.
    return result.entry.isEmpty() ? QStringLiteral("error %1").arg(result.code)
                                  : entry + QStringLiteral(" is damaged: its data does not match its sizes and CRC");
}

int runRestore(const QString &source, const QString &workingFolder)
{
    QString from, folder;
    if (!existingFolder(source, &from))
        return ExitCannotRead;
    const QString zipPath = ZipBackup::BackupPath(from);
    {
        QString reason;
        // Done before the working folder is checked or locked, so a wrong source folder ends with
        // 22 at once instead of after a wait for another writer.
        if (!ZipBackup::BackupFileOpens(zipPath, &reason)) {
            PrintError(QStringLiteral("%1 holds no backup file (%2: %3)").arg(shown(from), ZipBackup::kFileName, reason));
            return ExitNoBackupFile;
        }
    }
    if (!existingFolder(workingFolder, &folder))
        return ExitCannotRead;

    // Kept in a local so that the folder stays held until this function returns, through the
    // restore and its messages. Null means another writer kept the folder, and HoldFolder has told
    // that already.
    const auto held = HoldFolder(folder);
    if (!held)
        return ExitFolderBusy;
    const ZipBackup::RestoreResult result = ZipBackup::Restore(zipPath, folder);
    // Printed before the result is tested, because a restore that stops halfway may already have
    // put some archives in place.
    for (const QString &name : result.replaced)
        std::printf("replaced %s\n", name.toLocal8Bit().constData());
    for (const QString &name : result.added)
        std::printf("added %s\n", name.toLocal8Bit().constData());
    // Standard output may be buffered; flushing here puts the list ahead of the error messages
    // when both streams go to the same place.
    std::fflush(stdout);
    if (result.ok())
        return ExitOk;
    if (!result.errorText.isEmpty())
        PrintError(result.errorText);
    const QString changed = result.replaced.isEmpty() && result.added.isEmpty()
                                ? QStringLiteral("nothing was changed")
                                : QStringLiteral("only the archives listed were restored");
    // CannotWrite is the working folder's failure and gives 24; the other failures blame the
    // backup file and give 23. If two archives were replaced before the write failed, the message
    // says that only those listed were restored and adds what happens to the others.
    if (result.failure == ZipBackup::RestoreFailure::CannotWrite) {
        const QString rest = result.replaced.isEmpty() && result.added.isEmpty()
            ? changed
            : changed + QStringLiteral(" (the next restore or start of the program puts the others in place)");
        PrintError(QStringLiteral("the restore stopped; %1").arg(rest));
        return ExitRestoreFailed;
    }
    PrintError(QStringLiteral("%1: backup file not valid or damaged: %2; %3")
                   .arg(shown(zipPath), describeDamage(result), changed));
    return ExitBackupDamaged;
}

} // namespace

// The match is exact and case-sensitive, so "Backup" is not accepted.
bool IsCommand(const QString &command)
{
    return command == QLatin1String("backup") || command == QLatin1String("restore");
}

// Whatever is not "backup" runs as a restore, so the caller must ask IsCommand first. Two operands
// must be present, since at() does not allow an index past the end. Both commands take the source
// folder first.
int Run(const QString &command, const QStringList &operands)
{
    if (command == QLatin1String("backup"))
        return runBackup(operands.at(0), operands.at(1));
    return runRestore(operands.at(0), operands.at(1));
}

} // namespace KvnBackup
