#pragma once
#include <QString>
#include <QStringList>

class QFileDevice;

// Finishing a file that replaces another: a complete new file is written under a temporary
// name in the target's folder, brought to the disk, and then put in place of the target
// in one step, so that at every moment the target is either the old file or the new one.
namespace FileReplace {

// Brings what was written to an open file to the disk.
bool SyncToDisk(QFileDevice &file);

// Brings the data of finished, closed files to the disk before they replace others. Cheaper
// than syncing each one where the platform can sync a whole file system at once.
bool SyncFilesToDisk(const QStringList &paths, QString *reason);

// Puts the finished file `from` in place of `to` in one step, replacing what is there.
// Both must be in the same folder (one file system). With syncFolder the new folder entry
// is made durable at once; a caller that replaces many files in one folder passes false
// and calls SyncFolder once at the end. On failure `reason` says why and nothing changed.
bool ReplaceFile(const QString &from, const QString &to, QString *reason, bool syncFolder = true);

// Makes the entries of a folder (renames, new files) durable.
void SyncFolder(const QString &folder);

} // namespace FileReplace
