/*
 * Takes a file's identity, size and times from stat on Unix or QFileInfo elsewhere, and compares
 * two such snapshots, as a rekey does before replacing what it read.
 */
#include "core/store/FileStamp.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

FileStamp FileStamp::Of(const QString &path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat status {};
    // Any failure of stat, not just a missing file, returns the default stamp with exists false.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
#if defined(Q_OS_DARWIN)
    stamp.modifiedNs = qint64(status.st_mtimespec.tv_sec) * 1000000000 + status.st_mtimespec.tv_nsec;
    stamp.changedNs = qint64(status.st_ctimespec.tv_sec) * 1000000000 + status.st_ctimespec.tv_nsec;
#else
    // Seconds scaled to nanoseconds plus the remainder: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
#endif
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    // Device and inode stay 0 on this branch, so size and the millisecond times alone tell
    // existing files apart.
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.changedNs = info.birthTime().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

bool FileStamp::operator==(const FileStamp &other) const
{
    if (exists != other.exists)
        return false;
    if (!exists)
        return true;
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs
        && changedNs == other.changedNs;
}
