#pragma once
#include <QString>

#include <cstdio>

// What every kvn command shares: its exit codes and how it tells a failure.
namespace Kvn {

enum ExitCode {
    ExitOk = 0,
    ExitNoMatch = 1,
    ExitUsage = 2,
    ExitPassword = 3,
    ExitCannotRead = 4,
    ExitNotArchive = 5,
    ExitWrongPassword = 6,
    ExitDamaged = 7,
    ExitNoMemory = 8,
    ExitCannotWrite = 9,
    ExitSettings = 10,
    ExitSomeNotSearched = 11,
    ExitVersion1 = 12,
    ExitNothingToSave = 20, // backup: no archive in the working folder
    ExitBackupFailed = 21,  // backup: the backup file could not be written
    ExitNoBackupFile = 22,  // restore: no backup file in the folder
    ExitBackupDamaged = 23, // restore: the backup file is not valid or damaged
    ExitRestoreFailed = 24, // restore: the working folder could not take the archives
    ExitSomeLeftOut = 25,   // backup: written without the files named, which are no archives or damaged
};

// A failure on standard error, after "kvn: ".
inline void PrintError(const QString &message)
{
    std::fprintf(stderr, "kvn: %s\n", message.toLocal8Bit().constData());
}

} // namespace Kvn
