#pragma once
#include <QString>
#include <QStringList>

// kvn backup and kvn restore: every archive of a working folder into the backup file
// "Tessaveldrimoor.ZIP" of another folder, and back, with the program's own backup code,
// its checks and its safe replacement of files. Nothing is asked, so a backup can be
// scheduled.
namespace KvnBackup {

// The exit codes of these commands, apart from kvn's 0, 2 (wrong use) and 4 (a folder
// cannot be opened or read).
enum ExitCode {
    ExitNothingToSave = 20, // backup: no archive in the working folder
    ExitBackupFailed = 21,  // backup: the backup file could not be written
    ExitNoBackupFile = 22,  // restore: no backup file in the folder
    ExitBackupDamaged = 23, // restore: the backup file is not valid or damaged
    ExitRestoreFailed = 24, // restore: the working folder could not take the archives
};

bool IsCommand(const QString &command);

// Runs "backup WORKING_FOLDER DEST_FOLDER" or "restore DEST_FOLDER WORKING_FOLDER".
// Failures are told on standard error; restore lists what it brought back on standard
// output. Returns the exit code.
int Run(const QString &command, const QStringList &operands);

} // namespace KvnBackup
