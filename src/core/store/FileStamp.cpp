#include "core/store/FileStamp.h"
#include "core/store/KeyCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// libsodium's BLAKE2b where it can be set up (about twice as fast as Qt's), else Qt's: both
// give the same hash of the same bytes.
struct FileStamp::ContentHasher::State
{
    bool sodium = SodiumReady();
    crypto_generichash_state sodiumState {};
    QCryptographicHash qtHash{QCryptographicHash::Blake2b_256};
};

FileStamp::ContentHasher::ContentHasher()
    : m_state(std::make_unique<State>())
{
    if (m_state->sodium)
        m_state->sodium = crypto_generichash_init(&m_state->sodiumState, nullptr, 0, 32) == 0;
}

FileStamp::ContentHasher::~ContentHasher() = default;

void FileStamp::ContentHasher::Add(const char *bytes, qint64 size)
{
    if (m_state->sodium)
        crypto_generichash_update(&m_state->sodiumState, reinterpret_cast<const unsigned char *>(bytes),
                                  static_cast<unsigned long long>(size));
    else
        m_state->qtHash.addData(QByteArrayView(bytes, size));
}

QByteArray FileStamp::ContentHasher::Result()
{
    if (!m_state->sodium)
        return m_state->qtHash.result();
    QByteArray hash(32, Qt::Uninitialized);
    crypto_generichash_final(&m_state->sodiumState, reinterpret_cast<unsigned char *>(hash.data()),
                             size_t(hash.size()));
    return hash;
}

namespace {

// What stat tells of the file, without its content.
FileStamp Status(const QString &path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
#if defined(Q_OS_DARWIN)
    stamp.modifiedNs = qint64(status.st_mtimespec.tv_sec) * 1000000000 + status.st_mtimespec.tv_nsec;
#else
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
#endif
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    // No file number here: the creation time tells a file put in its place (and is not
    // moved by a change of attributes).
    stamp.inode = quint64(info.birthTime().toMSecsSinceEpoch());
#endif
    return stamp;
}

bool SameStatus(const FileStamp &a, const FileStamp &b)
{
    if (a.exists != b.exists)
        return false;
    return !a.exists
        || (a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs);
}

// A hash of the file's bytes; empty when it cannot be read (a FIFO is never waited on).
QByteArray HashOf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    constexpr qint64 kChunkSize = 256 * 1024;
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    FileStamp::ContentHasher hash;
    for (;;) {
        const qint64 got = file.read(chunk.data(), kChunkSize);
        if (got < 0)
            return QByteArray();
        if (got == 0)
            return hash.Result();
        hash.Add(chunk.constData(), got);
    }
}

qint64 NowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

} // namespace

bool FileStamp::TimeTooCoarse(qint64 modifiedNs, qint64 nowNs)
{
    return modifiedNs % 1000000000 == 0 || modifiedNs > nowNs - kCoarseWindowNs;
}

FileStamp FileStamp::StatusOf(const QString &path)
{
    return Status(path);
}

FileStamp FileStamp::Of(const QString &path)
{
    FileStamp stamp = Status(path);
    if (!stamp.exists || !TimeTooCoarse(stamp.modifiedNs, NowNs()))
        return stamp;
    // The bytes hashed are those of the file stat saw: a write in between is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray hash = HashOf(path);
        const FileStamp after = Status(path);
        if (SameStatus(stamp, after)) {
            stamp.contentHash = hash;
            return stamp;
        }
        stamp = after;
        if (!stamp.exists)
            return stamp;
    }
    // Still being written: a hash no later look can match tells that it changed.
    stamp.contentHash = QByteArray(1, '\0');
    return stamp;
}

FileStamp FileStamp::OfWritten(const QString &path, const QByteArray &contentHash)
{
    if (contentHash.isEmpty())
        return Of(path);
    FileStamp stamp = Status(path);
    if (stamp.exists && TimeTooCoarse(stamp.modifiedNs, NowNs()))
        stamp.contentHash = contentHash;
    return stamp;
}

FileStamp::Change FileStamp::ChangeAt(const QString &path, Look look) const
{
    const FileStamp now = Status(path);
    if (exists && !now.exists)
        return Change::Deleted;
    if (!SameStatus(*this, now))
        return Change::Changed;
    if (look == Look::Full && exists && !contentHash.isEmpty() && HashOf(path) != contentHash)
        return Change::Changed;
    return Change::None;
}

bool FileStamp::SameFileAs(const FileStamp &other) const
{
#ifdef Q_OS_UNIX
    return exists && SameStatus(*this, other);
#else
    Q_UNUSED(other);
    return false; // no identity to tell a file by
#endif
}
