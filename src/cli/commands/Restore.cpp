/*
 * Puts the archives of a backup ZIP back into a working folder. Execute finds the ZIP in the
 * folder of the first operand, locks the folder of the second and hands both to
 * ZipBackup::Restore, which returns what it replaced and added along with any failure. The lists
 * are printed whatever the outcome. A failure then ends as a stopped restore or as a bad backup,
 * which describeDamage puts into words.
 */
#include "cli/commands/Restore.h"

#include "cli/Streams.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveFile.h"

#include <QDir>

namespace Kvn {

namespace {

QString describeDamage(const ZipBackup::RestoreResult &result)
{
    using ZipBackup::RestoreFailure;
    const QString entry = QStringLiteral("entry \"%1\"").arg(result.entry);
    // What result.code means depends on the failure: a compression method for UnknownMethod, an
    // ArchiveFile code number for NotArchive. With entry "A.kvn" and code 12, UnknownMethod gives:
    // entry "A.kvn" is compressed with method 12.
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
        return entry +
               QStringLiteral(" is encrypted (the archives are enciphered already; a ZIP password is not ours)");
    case RestoreFailure::UnknownMethod:
        return entry + QStringLiteral(" is compressed with method %1, which cannot be read (only stored and "
                                      "deflate)")
                           .arg(result.code);
    case RestoreFailure::TooLarge:
        return entry + QStringLiteral(" is larger than any archive");
    case RestoreFailure::NotArchive:
        return entry + (result.code == ArchiveFile::CodeNumber(ArchiveFile::Code::NotArchive)
                            ? QStringLiteral(" is not an archive")
                            : QStringLiteral(" is a damaged archive (error %1)").arg(result.code));
    // The remaining failures are told apart below by whether an entry is named: with none, only
    // the error number can be given.
    default:
        break;
    }
    // Damaged, or the ZIP file could not be read.
    return result.entry.isEmpty() ? QStringLiteral("error %1").arg(result.code)
                                  : entry + QStringLiteral(" is damaged: its data does not match its sizes and CRC");
}

} // namespace

Restore::Restore()
    : Command("restore",
              {{"DEST_FOLDER WORKING_FOLDER", "bring every archive of DEST_FOLDER/Tessaveldrimoor.ZIP back into\n"
                                              "WORKING_FOLDER, replacing archives of the same name, without\n"
                                              "asking; only when the whole backup is good. Prints what it\n"
                                              "replaced and added"}},
              2, 2)
{
}

QStringList Restore::Folders(const Options &options) const
{
    // The second operand: the folder that receives the archives and that Execute locks, not the
    // one that holds the backup.
    return {options.operands.value(1)};
}

Failure Restore::Execute(Context &context) const
{
    QString from, folder;
    if (Failure failure = ExistingFolder(context.options.operands.at(0), &from))
        return failure;
    const QString zipPath = ZipBackup::BackupPath(from);
    {
        QString reason;
        // Tried before the working folder is looked at or locked, so a backup that cannot be
        // opened gets its own exit code and reason, apart from ExitBackupDamaged.
        if (!ZipBackup::BackupFileOpens(zipPath, &reason))
            return Fail(ExitNoBackupFile, QStringLiteral("%1 holds no backup file (%2: %3)")
                                              .arg(QDir::toNativeSeparators(from), ZipBackup::kFileName, reason));
    }
    if (Failure failure = ExistingFolder(context.options.operands.at(1), &folder))
        return failure;

    const auto held = HoldFolder(folder);
    if (!held)
        return Fail(ExitFolderBusy);
    const ZipBackup::RestoreResult result = ZipBackup::Restore(zipPath, folder);
    QByteArray out;
    for (const QString &name : result.replaced)
        out += "replaced " + name.toLocal8Bit() + '\n';
    for (const QString &name : result.added)
        out += "added " + name.toLocal8Bit() + '\n';
    if (!result.versions.isEmpty())
        out += "restored the history: " + QByteArray::number(result.versions.size()) + " files\n";
    // What was restored is restored: a standard output that cannot take the list does not
    // change the outcome.
    WriteOut(context, out);
    if (result.ok())
        return Failure();
    if (!result.errorText.isEmpty())
        PrintError(result.errorText);
    const QString changed = result.replaced.isEmpty() && result.added.isEmpty()
                                ? QStringLiteral("nothing was changed")
                                : QStringLiteral("only the archives listed were restored");
    // The hint about finishing the restore is added only if something was put in place. With one
    // name in replaced, the message says that only the archives listed were restored and how the
    // others follow; with both lists empty it says just that nothing was changed.
    if (result.failure == ZipBackup::RestoreFailure::CannotWrite) {
        const QString rest =
            result.replaced.isEmpty() && result.added.isEmpty()
                ? changed
                : changed + QStringLiteral(" (the next restore or start of the program puts the others in place)");
        return Fail(ExitRestoreFailed, QStringLiteral("the restore stopped; %1").arg(rest));
    }
    return Fail(ExitBackupDamaged, QStringLiteral("%1: backup file not valid or damaged: %2; %3")
                                       .arg(QDir::toNativeSeparators(zipPath), describeDamage(result), changed));
}

} // namespace Kvn
