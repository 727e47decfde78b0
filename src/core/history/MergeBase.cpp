/*
 * Picks a merge base by file time: it gathers the history versions older than both files, then
 * tries them from newest to oldest until the key opens one.
 */
#include "core/history/MergeBase.h"

#include "core/store/ArchiveFile.h"
#include "core/store/SecureWipe.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QPair>

#include <algorithm>

#include "core/store/ArchiveHistory.h"

namespace MergeBase {

QByteArray Find(const QString &archivePath, const QString &otherPath, const ArchiveKey &key)
{
    const QDateTime before = qMin(QFileInfo(archivePath).lastModified(), QFileInfo(otherPath).lastModified());
    QList<QPair<QDateTime, QString>> written;
    for (const ArchiveHistory::Version &version : ArchiveHistory::Versions(archivePath)) {
        const QDateTime time = QFileInfo(version.path).lastModified();
        // Strictly older: a version with the same time as the earlier file is left out.
        if (!version.deleted && time < before)
            written.append({time, version.path});
    }
    std::stable_sort(written.begin(), written.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // One the key does not open is no common version of theirs.
    for (const auto &[time, path] : written) {
        ArchiveFile::ReadResult read = ArchiveFile::Read(path, key);
        if (read.code == ArchiveFile::Code::Ok)
            return read.text;
        // A failed read may still have left text in the buffer, so it is wiped before the next
        // try.
        SecureWipe(read.text);
    }
    return QByteArray();
}

} // namespace MergeBase
