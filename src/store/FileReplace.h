#pragma once
#include <QFile>
#include <QString>
#include <QStringList>

// Finishing a file that replaces another: a complete new file is written under a temporary
// name in the target's folder, brought to the disk, and then put in place of the target
// in one step, so that at every moment the target is either the old file or the new one.
namespace FileReplace {

// The new file, under a hidden name of the program's own beside the target: created
// empty, open for reading and writing, readable and writable by its owner only, named at
// once (QTemporaryFile may create a nameless file and fail to name it later without a
// reason). It is removed when the object goes, unless Keep() says it took its target's place.
class TemporaryFile : public QFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile() override;
    // prefix: the path up to the random part, such as "/folder/.Name.kvn.restore-";
    // extraMode: open modes besides reading and writing (such as Unbuffered).
    bool Create(const QString &prefix, QIODevice::OpenMode extraMode = {});
    void Keep() { m_bRemove = false; }

private:
    bool m_bRemove = false;
};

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
