#pragma once
#include "core/store/FolderJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <cstdio>
#include <memory>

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
    ExitFolderBusy = 13,       // another writer kept the folder for the whole wait; nothing changed
    ExitChangedMeanwhile = 14, // write, passwd: the archive was changed by another program after
                               // it was read; it was not replaced
    ExitNothingToSave = 20, // backup: no archive in the working folder
    ExitBackupFailed = 21,  // backup: the backup file could not be written
    ExitNoBackupFile = 22,  // restore: no backup file in the folder
    ExitBackupDamaged = 23, // restore: the backup file is not valid or damaged
    ExitRestoreFailed = 24, // restore: the working folder could not take the archives
    ExitSomeLeftOut = 25,   // backup: written without the files named, which are no archives or damaged
};

// A failure to report: the message (after "kvn: ") and the exit code. Every command ends
// with one; main() prints its message. An empty message: the command told it already.
struct Failure
{
    int code = ExitOk;
    QString message;
    explicit operator bool() const { return code != ExitOk; }
};

inline Failure Fail(int code, const QString &message = QString())
{
    return Failure{code, message};
}

// A failure on standard error, after "kvn: ".
inline void PrintError(const QString &message)
{
    std::fprintf(stderr, "kvn: %s\n", message.toLocal8Bit().constData());
}

// Prints the failure's message, when it has one; the exit code.
inline int Report(const Failure &failure)
{
    if (failure && !failure.message.isEmpty())
        PrintError(failure.message);
    return failure.code;
}

// An existing folder, as an absolute path in `folder`; otherwise the failure that says so.
inline Failure ExistingFolder(const QString &given, QString *folder)
{
    const QFileInfo info(given);
    if (!info.isDir())
        return Fail(ExitCannotRead, QDir::toNativeSeparators(given) + QStringLiteral(": no such folder"));
    *folder = info.absoluteFilePath();
    return Failure();
}

// How long a command that writes into a folder waits for another writer there (the window,
// another kvn) before it gives up.
inline constexpr std::chrono::milliseconds kFolderWait{30000};

// Holds `folder` for a write (FolderJournal::FolderLock), waiting up to kFolderWait for
// another writer. Null, told on standard error, when the other writer kept it; a folder
// that cannot be locked at all gives an unheld lock, and the write tells its own error.
inline std::unique_ptr<FolderJournal::FolderLock> HoldFolder(const QString &folder)
{
    const std::chrono::milliseconds wait = FolderJournal::WriterWait(kFolderWait);
    auto lock = std::make_unique<FolderJournal::FolderLock>(folder, wait);
    if (!lock->busy())
        return lock;
    PrintError(QStringLiteral("%1: another program kept writing into the folder for %2 s; nothing was changed, "
                              "try again later")
                   .arg(QDir::toNativeSeparators(folder))
                   .arg(double(wait.count()) / 1000.0));
    return nullptr;
}

} // namespace Kvn
