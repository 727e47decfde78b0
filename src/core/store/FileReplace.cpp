#include "core/store/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FileReplace {

namespace {

constexpr int kMaxLinkHops = 40;     // as the system's own limit for a chain of links
constexpr int kRandomPartLength = 6; // as TemporaryFile draws it
#if defined(NAME_MAX)
constexpr int kMaxNameBytes = NAME_MAX;
#else
constexpr int kMaxNameBytes = 255; // what NTFS and the common file systems take
#endif

QString randomPart()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int n = 0; n < kRandomPartLength; ++n)
        part += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(36)]);
    return part;
}

// Follows a chain of links from `current` one by one, for a chain whose last file does not
// exist yet (the writer creates it); the folder of that last file is made canonical.
QString followLinks(QString current, QString *reason)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const QFileInfo link(current);
        if (!link.isSymLink()) {
            const QString folder = QFileInfo(link.absolutePath()).canonicalFilePath();
            return folder.isEmpty() ? current : QDir(folder).filePath(link.fileName());
        }
        current = link.symLinkTarget();
    }
    *reason = qt_error_string(ELOOP);
    return QString();
}

} // namespace

bool WriteAll(QIODevice &device, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 done = device.write(data, size);
        if (done <= 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

QString HiddenPrefix(const QString &fileName, const QString &tag)
{
    const QString full = QLatin1Char('.') + fileName + QLatin1Char('.') + tag + QLatin1Char('-');
    if (QFile::encodeName(full).size() + kRandomPartLength <= kMaxNameBytes)
        return full;
    return QLatin1Char('.') + tag + QLatin1Char('-');
}

QString ResolveTarget(const QString &path, QString *reason)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return followLinks(info.absoluteFilePath(), reason); // no folder yet: nothing to resolve but links
    return ResolveTargetIn(folder, info.fileName(), reason);
}

QString ResolveTargetIn(const QString &canonicalFolder, const QString &name, QString *reason, bool *isLink)
{
    const QString path = QDir(canonicalFolder).filePath(name);
    const bool link = QFileInfo(path).isSymLink();
    if (isLink)
        *isLink = link;
    if (!link)
        return path; // the file itself, or a new one, in a folder that has no links left
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? followLinks(path, reason) : canonical;
}

bool OpenRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *reason, bool *notRegular)
{
    if (notRegular)
        *notRegular = false;
#if defined(Q_OS_UNIX)
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *reason = QStringLiteral("Not a regular file");
        if (notRegular)
            *notRegular = true;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *reason = file.errorString();
        return false;
    }
    return true;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *reason = QStringLiteral("Not a regular file");
        if (notRegular)
            *notRegular = true;
        return false;
    }
    file.setFileName(path);
    if (!file.open(mode)) {
        *reason = file.errorString();
        return false;
    }
    return true;
#endif
}

ScratchFile::~ScratchFile()
{
    // A named file removes itself (m_file); an unnamed one that was given a name and did
    // not take its target's place is removed here.
    m_file.close();
    if (m_unnamed && !m_kept && !m_namedPath.isEmpty())
        QFile::remove(m_namedPath);
}

bool ScratchFile::Create(const QString &folder, const QString &targetName, const QString &tag, bool allowUnnamed,
                         QString *reason)
{
    m_folder = folder;
    m_targetName = targetName;
    m_tag = tag;
    if (allowUnnamed && createUnnamed())
        return true;
    if (!m_file.Create(QDir(folder).filePath(HiddenPrefix(targetName, tag)), QIODevice::Unbuffered)) {
        *reason = m_file.errorString();
        return false;
    }
    m_namedPath = m_file.fileName();
    return true;
}

QString ScratchFile::Path() const
{
    return m_unnamed ? QStringLiteral("/proc/self/fd/%1").arg(m_file.handle()) : m_namedPath;
}

bool ScratchFile::createUnnamed()
{
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    // The name is given at the end through /proc; without it, use the named form. Whether
    // /proc is there is asked once: a restore creates a thousand scratch files.
    static const bool procHandles = ::access("/proc/self/fd", F_OK) == 0;
    if (!procHandles)
        return false;
    const int fd = ::open(QFile::encodeName(m_folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false; // no unnamed files here (or no folder: the named form says why)
    if (!m_file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    m_unnamed = true;
    return true;
#else
    return false;
#endif
}

bool ScratchFile::Link(QString *reason)
{
    if (!m_unnamed || !m_namedPath.isEmpty())
        return true;
#if defined(Q_OS_LINUX)
    const QByteArray handlePath = QFile::encodeName(Path());
    const QString prefix = QDir(m_folder).filePath(HiddenPrefix(m_targetName, m_tag));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString named = prefix + randomPart();
        if (::linkat(AT_FDCWD, handlePath.constData(), AT_FDCWD, QFile::encodeName(named).constData(),
                     AT_SYMLINK_FOLLOW)
            == 0) {
            m_namedPath = named;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *reason = qt_error_string(errno);
    return false;
#else
    *reason = QStringLiteral("Unnamed files are not supported.");
    return false;
#endif
}

bool ScratchFile::Replace(const QString &target, QString *reason, bool syncFolder)
{
    if (!Link(reason))
        return false;
    m_file.close();
    if (!ReplaceFile(m_namedPath, target, reason, syncFolder))
        return false;
    Keep(); // it is the target now
    m_namedPath.clear();
    return true;
}

void ScratchFile::Keep()
{
    m_kept = true;
    m_file.Keep();
}

TemporaryFile::~TemporaryFile()
{
    if (m_bRemove) {
        close();
        remove();
    }
}

bool TemporaryFile::Create(const QString &prefix, QIODevice::OpenMode extraMode)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString name = prefix + randomPart();
        setFileName(name);
        if (open(QIODevice::ReadWrite | QIODevice::NewOnly | extraMode)) {
            m_bRemove = true;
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
    if (folder >= 0) {
        const bool synced = ::syncfs(folder) == 0;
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
