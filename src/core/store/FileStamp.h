#pragma once
#include <QString>
#include <QtGlobal>

// What a file on disk was at one moment: whether it existed, which file it was and when
// it last changed. Two stamps of the same path differ when the file was replaced,
// renamed onto, written or touched in between, or appeared or went away. A stamp
// follows links to the file they name.
struct FileStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0; // status change (POSIX) or creation time (Windows)

    static FileStamp Of(const QString &path);

    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};
