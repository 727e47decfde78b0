#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The history of the archives of a working folder: every file a save replaces is kept as a
// version of its archive, exactly as it was on disk (still enciphered), in the folder's
// hidden `.Tessaveldrimoor-history/`, one folder per archive file name:
//
//   .Tessaveldrimoor-history/          0700
//     Bank.kvn/                        0700
//       20270103T102030.123456Z.kvn    0600, the file replaced at that moment (UTC)
//       20270104T080000.000000Z.copy.kvn    the same, copied where a hard link failed
//       20270105T120000.000000Z.deleted.kvn the archive itself, deleted then
//
// Keeping a version costs no copy: the old file is hard-linked into the history before the
// new one is renamed over its name, so that the history holds the old file and the folder
// the new one; where a hard link fails (some synced or FAT folders) it is copied first. A
// save killed at any moment leaves the archive old or new and the history consistent: at
// most a version that is the archive's own file still, which the next prune removes.
//
// Plain code, no window and no message box. The history is never listed as an archive,
// never searched and backed up only when asked.
namespace ArchiveHistory {

inline const QString kFolderName = QStringLiteral(".Tessaveldrimoor-history");

// What is kept and for how long (the [History] settings).
struct Policy
{
    bool keep = true;       // false: no version is kept and Delete removes an archive for good
    int allHours = 24;      // every version of the last hours
    int dailyDays = 30;     // then the newest version of each day, for these days
    int monthlyMonths = 12; // then the newest of each month, for these months
    int maxVersions = 200;  // at most this many versions of one archive (0: no limit)
    int maxSizeTimes = 10;  // and at most this many times the archive's size (0: no limit)
    int deletedDays = 30;   // a deleted archive is kept this many days
};
Policy CurrentPolicy();
void SetPolicy(const Policy &policy);

// One file of an archive's history.
struct Version
{
    QString path;        // the file
    QString archiveName; // the file name of its archive ("Bank.kvn")
    QString fileName;    // its own file name, which orders the versions of an archive
    qint64 replacedAt = 0; // when it was replaced (or deleted): milliseconds since 1970, UTC
    qint64 size = 0;
    bool copied = false;  // kept as a copy, a hard link having failed
    bool deleted = false; // the archive itself, deleted then
};

// The history folder of the working folder `folder`.
QString HistoryFolder(const QString &folder);
// The folder of the versions of the archive `archivePath` (beside it).
QString VersionsFolder(const QString &archivePath);
// The versions of the archive `archivePath`, newest first (deleted ones of an archive of
// the same name among them). For a symbolic link, those of the file it leads to.
QList<Version> Versions(const QString &archivePath);
// The deleted archives of the working folder, newest first.
QList<Version> DeletedArchives(const QString &folder);
// Whether `fileName` is a version's name, and what it says.
bool ParseVersionName(const QString &fileName, Version *version);
// The version's time as shown (TimeText): "2027-01-03 10:20:30" in the local time zone.
QString DisplayTime(const Version &version);
// "ARCHIVE.kvn/VERSION" (as a change of password names what it left out) as shown:
// "Bank, 2027-01-03 10:20:30"; a bare archive file name as its name.
QString DescribeVersion(const QString &archiveAndVersion);

// Keeps the file `target` (an archive about to be replaced) as its newest version; called
// just before the new file takes its name. Nothing to keep (no file yet, no history kept,
// the file kept already by a run that was stopped) is success. False, with the reason, when
// the history cannot take it; the save goes on.
bool KeepReplaced(const QString &target, QString *reason = nullptr);

// Thins the history of the archive `archivePath` by the policy: after each of its saves.
// Returns how many files were removed.
int Prune(const QString &archivePath);
// The same for every archive of the working folder, deleted ones included: at start and by
// `kvn prune`. Done only when no other writer holds the folder.
int PruneFolder(const QString &folder);

// Delete: the archive's file goes into its history as a deleted archive (removed for good
// when no history is kept, or when it is a symbolic link: the link goes, its file stays).
bool DeleteArchive(const QString &archivePath, QString *reason);
// Rename: the archive's file and its history take the new name. Never onto a file there.
bool RenameArchive(const QString &from, const QString &to, QString *reason);
// Bring back: the deleted archive `deleted` becomes the archive `archivePath` again;
// NameTaken when a file has that name.
enum class BringBack { Done, NameTaken, Failed };
BringBack Undelete(const Version &deleted, const QString &archivePath, QString *reason);

// ---- Backup and restore ---------------------------------------------------------------
// A backup "with the history" holds its files under their paths below the working folder
// (".Tessaveldrimoor-history/Bank.kvn/20270103T102030.123456Z.kvn"); a restore brings them
// back there.

// Those paths of every version and deleted archive of the working folder's history.
QStringList BackupNames(const QString &folder);
// Whether a backup's entry name is such a path: the history's folder, an archive file
// name, a version's name, and nothing else.
bool IsBackupName(const QString &name);
// Makes the folders the entry `name` (IsBackupName) of a restore into `folder` goes into.
bool PrepareRestore(const QString &folder, const QString &name, QString *reason);

// A new version's path for `target` at the present time, after every version there: for a
// run that writes the version itself (a password change re-enciphers the replaced text).
// Creates the history folders. Empty, with the reason, when they cannot be made.
QString NewVersionPath(const QString &target, QString *reason);

// ---- Edits a lock kept -----------------------------------------------------------------
// A lock that cannot save an edit (the archive's file was changed elsewhere meanwhile) keeps
// it in the archive's history folder, under the archive's password and format, until it is
// merged: "20270103T102030.123456Z.pending.kvn". Neither listed among the versions nor
// thinned; a password change re-enciphers it with them.

// A new pending edit's path for the archive `archivePath`, after every version there.
// Creates the history folders. Empty, with the reason, when they cannot be made.
QString NewPendingEditPath(const QString &archivePath, QString *reason);
// The pending edits of the archive `archivePath`, newest first; replacedAt is when each was
// kept.
QList<Version> PendingEdits(const QString &archivePath);

// ---- Pruning as a pure function -------------------------------------------------------

struct PruneEntry
{
    qint64 time = 0; // replaced at, milliseconds since 1970 UTC
    qint64 size = 0;
    bool deleted = false;
};
// Which of `newestFirst` (one archive's history) go, at `now`: every version of the last
// `allHours`, then the newest of each day for `dailyDays`, the newest of each month for
// `monthlyMonths`, at most `maxVersions` and `maxSizeTimes` x `archiveSize` bytes (the
// oldest go first; the newest version never goes for size or count). A deleted archive
// is kept `deletedDays` from its deletion, exempt from the rest; when the archive is not
// there (`archiveExists` false) and its deletion is older, all of its history goes.
std::vector<bool> ToRemove(const std::vector<PruneEntry> &newestFirst, qint64 now, qint64 archiveSize,
                           bool archiveExists, const Policy &policy);

// ---- Test seams -----------------------------------------------------------------------

// false: every version is copied, as where hard links fail.
void SetHardLinks(bool allowed);
// Called at each step of keeping a version (Kept: the version is in the history, the
// archive not yet replaced), with the version's path.
enum class Step { Kept };
void SetStepHook(std::function<void(Step step, const QString &path)> hook);

} // namespace ArchiveHistory
