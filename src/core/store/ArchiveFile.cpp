#include "core/store/ArchiveFile.h"

#include "core/store/ArchiveHistory.h"
#include "core/store/ArchiveVersions.h"
#include "core/store/CRandomRange.h"
#include "core/store/FileReplace.h"
#include "core/store/FileStamp.h"
#include "core/store/FolderJournal.h"
#include "core/store/FormatConstants.h"
#include "core/store/Rc4Crypt.h"
#include "core/store/Scramble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <optional>
#include <thread>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ArchiveFile {

namespace Versions {

qint64 ReadUpTo(QIODevice &device, char *buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 got = device.read(buffer + total, size - total);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

QString OutOfMemory()
{
    return qt_error_string(ENOMEM);
}

} // namespace Versions

namespace {

using namespace Versions;

std::function<bool(SaveStep, const QString &)> &saveHook()
{
    static std::function<bool(SaveStep, const QString &)> hook;
    return hook;
}

bool &unnamedScratchFiles()
{
    static bool allowed = true;
    return allowed;
}

bool runSaveHook(SaveStep step, const QString &temporaryPath)
{
    const std::function<bool(SaveStep, const QString &)> &hook = saveHook();
    return !hook || hook(step, temporaryPath);
}

// The first bytes of an archive, which name its version; zeros where the file is shorter.
struct Probe
{
    char bytes[kProbeSize] = {};
};

// Reads the probe from the device's current position. False on a read error.
bool readProbe(QIODevice &device, Probe *probe)
{
    return ReadUpTo(device, probe->bytes, kProbeSize) >= 0;
}

// Compares the next `size` bytes of the device with `expected`.
bool sameAsDevice(QIODevice &device, const char *expected, qint64 size, char *chunk, qint64 chunkSize)
{
    while (size > 0) {
        const qint64 want = qMin(size, chunkSize);
        if (ReadUpTo(device, chunk, want) != want || std::memcmp(chunk, expected, size_t(want)) != 0)
            return false;
        expected += want;
        size -= want;
    }
    return true;
}

// Why a write failed. A device that stops taking bytes without saying why still gets a
// description rather than Qt's "Unknown error".
QString deviceError(const QIODevice &device)
{
    const QString reason = device.errorString();
    return reason.isEmpty() || reason == QLatin1String("Unknown error")
        ? QStringLiteral("The file could not be written.")
        : reason;
}

// The complete archive of `text` in the version asked for, in one buffer: it is written
// with one call and checked against the file afterwards. Returns Ok, or WriteFailed with
// the reason.
Code buildImage(FormatVersion version, const ArchiveKey &key, const QByteArray &text, const CRandomRange &random,
               const KdfSalt &salt, QByteArray *image, QString *reason)
{
    if (version == FormatVersion::V3)
        return BuildV3(key, text, salt, image, reason);
    if (version != FormatVersion::V2) {
        *reason = QStringLiteral("Archives are written in version 2 or 3 only.");
        return Code::WriteFailed;
    }
    return BuildV2(key, text, random, image, reason);
}

// Checks that the device, from its start, holds exactly the image. The file is read back
// in blocks, so the check needs no second copy of the archive.
bool deviceHoldsImage(QIODevice &device, const QByteArray &image, QString *reason)
{
    const QString mismatch = QStringLiteral("The file written does not read back as written.");
    if (!device.seek(0)) {
        *reason = deviceError(device);
        return false;
    }
    if (device.size() != image.size()) {
        *reason = mismatch;
        return false;
    }
    constexpr qint64 kChunkSize = 256 * 1024;
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunkSize]);
    if (!chunk) {
        *reason = OutOfMemory();
        return false;
    }
    if (!sameAsDevice(device, image.constData(), image.size(), chunk.get(), kChunkSize)) {
        const QFileDevice *file = qobject_cast<const QFileDevice *>(&device);
        *reason = file && file->error() != QFileDevice::NoError ? file->errorString() : mismatch;
        return false;
    }
    return true;
}

// The hash of an archive image as FileStamp keeps it for the file that holds it, taken on a
// thread of its own while the caller writes the file; inline when no thread can be had.
// Empty when memory ran out for it: the stamp then reads the file.
class ImageHash
{
public:
    explicit ImageHash(const QByteArray &image)
        : m_image(image)
    {
        try {
            m_thread = std::thread([this] { Take(); });
        } catch (const std::system_error &) {
            Take();
        }
    }
    ~ImageHash() { Wait(); }
    ImageHash(const ImageHash &) = delete;
    ImageHash &operator=(const ImageHash &) = delete;

    void Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    QByteArray hash; // after Wait

private:
    void Take()
    {
        try {
            FileStamp::ContentHasher hasher;
            hasher.Add(m_image.constData(), m_image.size());
            hash = hasher.Result();
        } catch (const std::bad_alloc &) {
            hash = QByteArray();
        }
    }

    const QByteArray &m_image;
    std::thread m_thread;
};

} // namespace

ReadResult Read(QIODevice &device, const ArchiveKey &key)
{
    Probe probe;
    if (!readProbe(device, &probe)) {
        ReadResult result;
        result.code = Code::ReadError;
        result.errorText = device.errorString();
        return result;
    }
    if (IsV3(probe.bytes))
        return ReadV3(device, probe.bytes, key);
    return ReadV12(device, probe.bytes, key);
}

ReadResult Read(const QString &path, const ArchiveKey &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        ReadResult result;
        result.code = Code::ReadError;
        result.errorText = DescribeFileError(path, file.errorString());
        return result;
    }
    ReadResult result = Read(file, key);
    if (result.code == Code::ReadError)
        result.errorText = DescribeFileError(path, result.errorText);
    return result;
}

Code CheckStructure(QIODevice &device)
{
    Probe probe;
    if (!readProbe(device, &probe))
        return Code::ReadError;
    return IsV3(probe.bytes) ? CheckV3(device, probe.bytes) : CheckV12(device, probe.bytes);
}

Code CheckStructure(const QByteArray &start, qint64 fileSize)
{
    Probe probe;
    std::memcpy(probe.bytes, start.constData(), size_t(qMin<qsizetype>(start.size(), kProbeSize)));
    return IsV3(probe.bytes) ? CheckV3(start, fileSize) : CheckV12(start, fileSize);
}

HeaderInfo ReadHeader(const QString &path)
{
    HeaderInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        info.code = Code::ReadError;
        info.errorText = DescribeFileError(path, file.errorString());
        return info;
    }
    info.fileSize = file.size();
    Probe probe;
    if (!readProbe(file, &probe))
        info.code = Code::ReadError;
    else if (IsV3(probe.bytes))
        info.code = ReadHeaderV3(file, probe.bytes, &info);
    else
        info.code = ReadHeaderV12(file, probe.bytes, &info);
    if (info.code == Code::ReadError)
        info.errorText = DescribeFileError(path, file.errorString());
    return info;
}

WriteResult Write(QIODevice &device, const ArchiveKey &key, const QByteArray &text, const CRandomRange &random,
                  FormatVersion version, const KdfSalt &salt)
{
    WriteResult result;
    QByteArray image;
    result.code = buildImage(version, key, text, random, salt, &image, &result.errorText);
    if (result.code != Code::Ok)
        return result;
    if (!FileReplace::WriteAll(device, image.constData(), image.size())) {
        result.code = Code::WriteFailed;
        result.errorText = deviceError(device);
    }
    return result;
}

WriteResult Write(const QString &path, const ArchiveKey &key, const QByteArray &text,
                  const CRandomRange &random, FormatVersion version, StampHash stampHash)
{
    WriteResult result;
    QString reason;
    const QString target = FileReplace::ResolveTarget(path, &reason);
    auto fail = [&result, &path, &target](Code code, const QString &why) {
        result.code = code;
        result.errorText = DescribeFileError(target.isEmpty() ? path : target, why);
        return result;
    };
    if (target.isEmpty())
        return fail(Code::CannotCreate, reason);

    // An existing file that cannot be opened for writing is refused as the in-place write
    // would have been; opening it to append changes nothing.
    const QFileInfo targetInfo(target);
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (targetInfo.exists() || targetInfo.isSymLink()) {
        QFile probe(target);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(Code::CannotCreate, probe.errorString());
        permissions = probe.permissions();
    }

    QByteArray image;
    // The salt and costs of an archive of the folder that opens with this password (this
    // one among them), else new ones.
    const KdfSalt salt = version == FormatVersion::V3 ? SaltForNewArchive(targetInfo.absolutePath(), key, target) : KdfSalt();
    if (const Code code = buildImage(version, key, text, random, salt, &image, &reason); code != Code::Ok)
        return fail(code, reason);

    // The new archive is written beside the old one (same file system, so the final rename
    // is atomic), readable and writable by the owner only until it takes the old one's
    // permissions. What killed saves of it left there goes first.
    FolderJournal::RemoveSaveLeftovers(targetInfo.absolutePath(), targetInfo.fileName());
    FileReplace::ScratchFile scratch;
    if (!scratch.Create(targetInfo.absolutePath(), targetInfo.fileName(), FolderJournal::kSaveTag,
                        unnamedScratchFiles(), &reason))
        return fail(Code::CannotCreate, reason);
    QFile &device = scratch.Device();
    if (!device.setPermissions(permissions))
        return fail(Code::CannotCreate, device.errorString());

    // The hash a stamp of the new file keeps is taken of the image while the disk writes it,
    // for a caller that stamps the file next; the others do not pay for it.
    std::optional<ImageHash> imageHash;
    if (stampHash == StampHash::Take)
        imageHash.emplace(image);
    if (!runSaveHook(SaveStep::Write, scratch.Path()))
        return fail(Code::WriteFailed, QStringLiteral("Simulated write failure"));
    if (!FileReplace::WriteAll(device, image.constData(), image.size()) || !FileReplace::SyncToDisk(device))
        return fail(Code::WriteFailed, deviceError(device));

    // Check: what the file now holds is exactly what was meant.
    if (!runSaveHook(SaveStep::Verify, scratch.Path()))
        return fail(Code::WriteFailed, QStringLiteral("Simulated check failure"));
    if (!deviceHoldsImage(device, image, &reason))
        return fail(Code::WriteFailed, reason);

    if (!runSaveHook(SaveStep::Replace, scratch.Path()))
        return fail(Code::WriteFailed, QStringLiteral("Simulated replace failure"));
    // The file replaced becomes the archive's newest version first; a history that cannot
    // take it does not keep the new text from its archive.
    ArchiveHistory::KeepReplaced(target, &result.historyError);
    if (!scratch.Replace(target, &reason))
        return fail(Code::WriteFailed, reason);
    ArchiveHistory::Prune(target);
    result.code = Code::Ok;
    if (imageHash) {
        imageHash->Wait();
        result.contentHash = imageHash->hash; // the check found the file holding exactly the image
    }
    return result;
}

KdfSalt SaltForNewArchive(const QString &folder, const ArchiveKey &key, const QString &target,
                          int freshDerivations)
{
    return ChooseSalt(folder, key, target, freshDerivations);
}

void SetUnnamedScratchFiles(bool allowed)
{
    unnamedScratchFiles() = allowed;
}

void SetSaveHook(std::function<bool(SaveStep step, const QString &temporaryPath)> hook)
{
    saveHook() = std::move(hook);
}

QString DescribeFileError(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace ArchiveFile
