/*
 * Saves the archives of one folder into a backup file in another and turns the outcome into
 * messages and an exit code. Both folders are checked first, then the names are collected, and
 * ZipBackup does the saving. The files it left out are named on standard error whatever the
 * overall outcome, and they turn an otherwise successful run into ExitSomeLeftOut.
 */
#include "cli/commands/Backup.h"

#include "core/archive/PathRules.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/ArchiveFile.h"

#include <QDir>
#include <QFileInfo>

namespace Kvn {

namespace {

// Damaged leaves the switch by break and so shares the last return with a value outside the listed
// ones; only that text carries an error number.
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

} // namespace

Backup::Backup()
    : Command("backup",
              {{"WORKING_FOLDER DEST_FOLDER", "save every archive of WORKING_FOLDER, as it is, into\n"
                                              "DEST_FOLDER/Tessaveldrimoor.ZIP; a previous backup there is\n"
                                              "replaced only by a complete, checked one"},
               {"--with-history WORKING_FOLDER DEST_FOLDER", "the same with the archives' history (their earlier\n"
                                                            "versions and the deleted archives)"}},
              2, 2, Option::WithHistory)
{
}

// Only the source folder is named. value(0) gives an empty string when the operand is absent,
// where at(0) would be out of range.
QStringList Backup::Folders(const Options &options) const
{
    return {options.operands.value(0)};
}

Failure Backup::Execute(Context &context) const
{
    QString folder, target;
    if (Failure failure = ExistingFolder(context.options.operands.at(0), &folder))
        return failure;
    if (Failure failure = ExistingFolder(context.options.operands.at(1), &target))
        return failure;
    const QString zipPath = ZipBackup::BackupPath(target);
    QStringList names = PathRules::ListFiles(folder, QLatin1Char('*') + PathRules::kArchiveExtension, QDir::Unsorted);
    // History names join the list only when the folder itself holds an archive; earlier versions
    // alone do not start a backup.
    if (context.options.withHistory && !names.isEmpty())
        names << ArchiveHistory::BackupNames(folder);
    const ZipBackup::BackupResult result = ZipBackup::Backup(folder, names, zipPath);
    for (const ZipBackup::LeftOut &file : result.leftOut)
        PrintError(QStringLiteral("%1: left out of the backup: %2")
                       .arg(QDir::toNativeSeparators(QDir(folder).filePath(file.name)), describeLeftOut(file)));
    // With five archives of which one is damaged, ok() can still hold while leftOut has one entry;
    // the run then ends with ExitSomeLeftOut, not with success.
    if (result.ok())
        return result.leftOut.isEmpty() ? Failure() : Fail(ExitSomeLeftOut);
    if (!result.errorText.isEmpty())
        PrintError(result.errorText);
    if (result.failure == ZipBackup::BackupFailure::NothingToSave)
        return Fail(ExitNothingToSave, QStringLiteral("error performing backup: %1: %2 holds no archive to save")
                                           .arg(result.CodeText(), QDir::toNativeSeparators(folder)));
    // Looked up after the failed attempt: a file found at zipPath now is reported as the previous
    // backup.
    const QString previous = QFileInfo::exists(zipPath) ? QStringLiteral("the previous backup is unchanged")
                                                        : QStringLiteral("nothing was written");
    return Fail(ExitBackupFailed, QStringLiteral("error performing backup: %1 (%2)").arg(result.CodeText(), previous));
}

} // namespace Kvn
