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

// Writes all `size` bytes. A device may take part of a block without an error (a disk
// that fills up does); the next write then reports the cause, so keep going until one
// does rather than give up with no description.
bool WriteAll(QIODevice &device, const char *data, qint64 size);

// The start of a hidden scratch name for `fileName` in its folder: ".NAME.TAG-" where that
// leaves room for a six-character random part within the longest file name the system
// takes, otherwise the short ".TAG-", so that no scratch name makes a save or a restore
// of a long name fail.
QString HiddenPrefix(const QString &fileName, const QString &tag);

// The file that writing to `path` must replace: the end of the chain of symbolic links
// that starts there, so the file they point to is updated and every link stays a link.
// Empty, with the reason, when the chain loops.
QString ResolveTarget(const QString &path, QString *reason);

// The same for the file `name` of the folder whose canonical path is `canonicalFolder`,
// for callers that resolve many files of one folder: the folder is resolved once, and a
// name that is no link costs one look. `isLink` (when given) tells whether the name itself
// is a symbolic link (one that leads nowhere included).
QString ResolveTargetIn(const QString &canonicalFolder, const QString &name, QString *reason,
                        bool *isLink = nullptr);

// Opens `path` for reading (`mode`: ReadOnly and any extra flags) only when it is a regular
// file, after links: a FIFO or a device is neither waited for nor read. False with the
// reason otherwise; `notRegular` (when given) tells that the file is there but no
// regular file.
bool OpenRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *reason,
                     bool *notRegular = nullptr);

// A new file that is to take the place of another. Where the system allows (Linux,
// O_TMPFILE) it has no name until Link() or Replace(), so a program that is killed before
// leaves nothing behind. Elsewhere, or on a file system without unnamed files, it is a
// hidden file named after its target (HiddenPrefix), removed again unless it took its
// target's place.
class ScratchFile
{
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    ~ScratchFile();

    // Creates it in `folder` for the file `targetName`, open to read and write, unbuffered
    // (so a failed write reports its cause at once), readable and writable by its owner only.
    bool Create(const QString &folder, const QString &targetName, const QString &tag, bool allowUnnamed,
                QString *reason);

    QFile &Device() { return m_file; }
    bool IsUnnamed() const { return m_unnamed; }
    // A path that opens the file: its name, or for an unnamed file a path through its handle.
    QString Path() const;
    // Its hidden name, once it has one.
    QString NamedPath() const { return m_namedPath; }

    // Gives an unnamed file a hidden name of ours in its folder (a named one has it already).
    bool Link(QString *reason);
    // Gives the file its final place: `target` now names it, replacing what was there.
    bool Replace(const QString &target, QString *reason, bool syncFolder = true);
    // It is no longer ours to remove (another owner, such as a journal, takes it over).
    void Keep();

private:
    bool createUnnamed();

    TemporaryFile m_file;
    QString m_folder;
    QString m_targetName;
    QString m_tag;
    QString m_namedPath; // the named file until it takes its target's place
    bool m_unnamed = false;
    bool m_kept = false;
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
