/*
 * Puts finished content on the disk and swaps it in for an existing file by a rename. A caller
 * creates a TemporaryFile, writes to it, syncs it with SyncToDisk or, for a batch of closed files,
 * SyncFilesToDisk, and then calls ReplaceFile. The sync has to come before the rename, or a power
 * cut could leave the target's name on data that never reached the disk. Failure is reported by a
 * false result, and a reason is filled in only then.
 */
#include "store/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace FileReplace {

TemporaryFile::~TemporaryFile()
{
    // The flag is set only after a successful open, so a failed Create never deletes a file that
    // already had the tried name.
    if (m_bRemove) {
        close();
        remove();
    }
}

bool TemporaryFile::Create(const QString &prefix, QIODevice::OpenMode extraMode)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Six characters out of 36 give about 2.2 billion names, so a second attempt is rare; the
    // limit ends the loop if clashes go on.
    for (int attempt = 0; attempt < 64; ++attempt) {
        QString name = prefix;
        for (int n = 0; n < 6; ++n)
            name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(36)]);
        setFileName(name);
        // NewOnly makes the existence check and the creation one step, so an existing file is
        // never opened or emptied.
        if (open(QIODevice::ReadWrite | QIODevice::NewOnly | extraMode)) {
            m_bRemove = true;
            // If this fails, m_bRemove is already set and the destructor removes the file.
            if (!setPermissions(QFile::ReadOwner | QFile::WriteOwner))
                return false;
            return true;
        }
        if (!exists(name))
            return false; // not a clash of names: errorString() says why
    }
    return false;
}

bool SyncToDisk(QFileDevice &file)
{
    // Qt's own buffer goes to the system first, because the sync below covers only what the system
    // has received.
    if (!file.flush())
        return false;
#if defined(Q_OS_WIN)
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool SyncFilesToDisk(const QStringList &paths, QString *reason)
{
    if (paths.isEmpty())
        return true;
#if defined(Q_OS_LINUX)
    // One call writes back every file of the file system: far cheaper than one fsync per
    // file when a restore brings back a thousand archives.
    const int folder = ::open(QFile::encodeName(QFileInfo(paths.first()).absolutePath()).constData(), O_RDONLY);
    // A folder that cannot be opened is no failure: the loop below then syncs file by file.
    if (folder >= 0) {
        const bool synced = ::syncfs(folder) == 0;
        // Saved at once, since close() may change errno.
        const int error = errno;
        ::close(folder);
        if (synced)
            return true;
        *reason = qt_error_string(error);
        return false;
    }
#endif
    for (const QString &path : paths) {
        QFile file(path);
        // ReadWrite keeps the content, where WriteOnly alone would empty the file, and _commit
        // needs a writable handle.
        if (!file.open(QIODevice::ReadWrite) || !SyncToDisk(file)) {
            *reason = file.errorString();
            return false;
        }
    }
    return true;
}

bool ReplaceFile(const QString &from, const QString &to, QString *reason, bool syncFolder)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(syncFolder);
    // QFile::rename does not replace an existing file.
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *reason = qt_error_string(int(GetLastError()));
    return false;
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    // The rename has already taken effect, so a failed folder sync does not change the result.
    if (syncFolder)
        SyncFolder(QFileInfo(to).absolutePath());
    return true;
#endif
}

void SyncFolder(const QString &folder)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(folder); // MOVEFILE_WRITE_THROUGH has made each rename durable
#else
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
#endif
}

} // namespace FileReplace
