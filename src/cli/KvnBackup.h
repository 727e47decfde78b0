#pragma once
#include <QString>
#include <QStringList>

// kvn backup and kvn restore: every archive of a working folder into the backup file
// "Tessaveldrimoor.ZIP" of another folder, and back, with the program's own backup code,
// its checks and its safe replacement of files. Nothing is asked, so a backup can be
// scheduled.
namespace KvnBackup {

bool IsCommand(const QString &command);

// Runs "backup WORKING_FOLDER DEST_FOLDER" or "restore DEST_FOLDER WORKING_FOLDER".
// Failures are told on standard error; restore lists what it brought back on standard
// output. Returns the exit code.
int Run(const QString &command, const QStringList &operands);

} // namespace KvnBackup
