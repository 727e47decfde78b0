#include "cli/Streams.h"

#include "core/store/MemoryTuning.h"
#include "core/store/SecureWipe.h"

#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace Kvn {

namespace {

// How much a regular file has left to read from where fd stands; -1 for other input (a
// pipe, a terminal) or a size that cannot be told.
qint64 knownInputSize(int fd)
{
#if defined(Q_OS_WIN)
    struct _stat64 status;
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    const qint64 position = _lseeki64(fd, 0, SEEK_CUR);
#else
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const qint64 position = ::lseek(fd, 0, SEEK_CUR);
#endif
    if (position < 0 || position > status.st_size)
        return -1;
    return status.st_size - position;
}

} // namespace

// Notes which standard streams are closed and, on POSIX, fills their descriptors with
// /dev/null before anything else is opened: otherwise the next file or pipe opened takes
// descriptor 0 or 1, and kvn would read its text from it, or write a deciphered text into it.
// /dev/null is opened for reading only, so nothing written there is lost without an error.
void ReserveStandardStreams(ClosedStreams *streams)
{
    for (int fd = 0; fd <= 2; ++fd) {
#if defined(Q_OS_WIN)
        const bool closed = _get_osfhandle(fd) < 0;
#else
        const bool closed = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        if (closed) {
            const int opened = ::open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
#endif
        if (closed && fd == 0)
            streams->input = true;
        if (closed && fd == 1)
            streams->output = true;
    }
}

qint64 ReadFd(int fd, char *buffer, qint64 size)
{
    for (;;) {
#if defined(Q_OS_WIN)
        const qint64 got = _read(fd, buffer, unsigned(qMin<qint64>(size, 1 << 30)));
#else
        const qint64 got = ::read(fd, buffer, size_t(size));
#endif
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

bool WriteOut(const Context &context, const QByteArray &bytes)
{
    if (context.closed.output) {
        errno = EBADF;
        return false;
    }
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
#if defined(Q_OS_WIN)
        const qint64 done = _write(1, data, unsigned(qMin<qint64>(left, 1 << 30)));
#else
        const qint64 done = ::write(1, data, size_t(left));
#endif
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        left -= done;
    }
    return true;
}

// Why standard output could not be written, as the message says it.
QString StandardOutputFailure(const Context &context)
{
    const QString reason =
        context.closed.output ? QStringLiteral("it is closed") : QString::fromLocal8Bit(std::strerror(errno));
    return QStringLiteral("cannot write to standard output: %1").arg(reason);
}

// Reads everything up to the end of input (the text of an archive); false on a read
// error. Input of a known size is read into one buffer of that size. Other input is read
// in blocks that move into one buffer of the whole size at the end, so the text is copied
// at most once and never stands in a buffer twice its size. What it lets go of is wiped.
bool ReadAll(int fd, QByteArray *out)
{
    constexpr qint64 kBlock = 1024 * 1024;
    constexpr qint64 kLargest = qint64(std::numeric_limits<qsizetype>::max() / 2);
    std::vector<QByteArray> blocks;
    const auto wipeBlocks = qScopeGuard([&blocks] {
        for (QByteArray &block : blocks)
            SecureWipe(block);
    });
    const qint64 known = knownInputSize(fd);
    qint64 total = 0;
    qint64 used = 0;     // of the last block
    bool probed = false; // the block of a known size is full: is there more?
    for (;;) {
        if (blocks.empty() || used == blocks.back().size()) {
            if (!blocks.empty())
                blocks.back().resize(used);
            // A file of a known size gets its block, then one byte to see that it ends
            // there (it may have grown meanwhile).
            qint64 size = kBlock;
            if (blocks.empty() && known >= 0 && known < kLargest)
                size = known;
            else if (blocks.size() == 1 && known >= 0 && !probed)
                size = 0;
            if (size == 0) {
                char probe;
                const qint64 got = ReadFd(fd, &probe, 1);
                if (got < 0)
                    return false;
                if (got == 0)
                    break;
                probed = true;
                blocks.emplace_back(kBlock, Qt::Uninitialized);
                blocks.back()[0] = probe;
                used = 1;
                ++total;
                continue;
            }
            blocks.emplace_back(size, Qt::Uninitialized);
            used = 0;
            continue;
        }
        const qint64 got = ReadFd(fd, blocks.back().data() + used, blocks.back().size() - used);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        used += got;
        total += got;
    }
    if (!blocks.empty())
        blocks.back().resize(used);
    if (blocks.size() == 1) {
        SecureWipe(*out);
        *out = std::move(blocks.front());
        blocks.clear();
        return true;
    }
    QByteArray whole(total, Qt::Uninitialized);
    qint64 at = 0;
    for (QByteArray &block : blocks) {
        std::memcpy(whole.data() + at, block.constData(), size_t(block.size()));
        at += block.size();
        SecureWipe(block);
        block = QByteArray();
    }
    blocks.clear();
    // The blocks' pages go back to the system before the archive is built from the text.
    MemoryTuning::ReleaseFreedHeap();
    SecureWipe(*out);
    *out = std::move(whole);
    return true;
}

} // namespace Kvn
