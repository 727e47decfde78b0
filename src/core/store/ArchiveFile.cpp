#include "core/store/ArchiveFile.h"

#include "core/store/CRandomRange.h"
#include "core/store/FileReplace.h"
#include "core/store/FormatConstants.h"
#include "core/store/Rc4Crypt.h"
#include "core/store/Scramble.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ArchiveFile {

namespace {

constexpr char kMagic[20] = {'T', 'e', 's', 's', 'a', 'v', 'e', 'l', 'd', 'r',
                             'i', 'm', 'o', 'o', 'r', '2', '\r', '\n', 0, 0};
constexpr int kMagicSize = 20;
constexpr int kVersion1MagicSize = 15; // "Tessaveldrimoor"
constexpr int kVersion2MagicSize = 16; // "Tessaveldrimoor2"
constexpr int kLengthFieldSize = 8;
constexpr int kFillerFieldSize = 3;
constexpr int kHeaderSize = kMagicSize + kLengthFieldSize + kFillerFieldSize; // 31
constexpr int kMarkerSize = int(sizeof(FormatConstants::kCheckMarker));
constexpr int kRandomBlockSize = 256;
constexpr int kMaxFillerLength = 256;
static_assert(kStructureBytes == kHeaderSize + kMaxFillerLength, "the structure check reads header and filler");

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

// The key bytes of a password; an empty password leaves keyLength 0 (the default key).
struct Key
{
    explicit Key(const QByteArray &password)
        : bytes(reinterpret_cast<const unsigned char *>(password.constData()))
        , length(int(qMin<qsizetype>(password.size(), 256)))
    {
    }
    const unsigned char *bytes;
    int length;
};

// Reads up to size bytes, as many as the device still has. -1 on a read error.
qint64 readUpTo(QIODevice &device, char *buffer, qint64 size)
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

// A decimal number the way the C library's atoi reads it: leading blanks, a sign,
// digits up to the first other character. The fields hold at most 8 characters, so
// the value always fits.
int parseDecimal(const char *text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f'
           || *text == '\r')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    long long value = 0;
    for (int n = 0; n < 18 && *text >= '0' && *text <= '9'; ++n, ++text)
        value = value * 10 + (*text - '0');
    return int(negative ? -value : value);
}

// Reads a length field of `size` scrambled bytes into a zero-filled area and decodes it.
bool readNumberField(QIODevice &device, int size, int *value)
{
    char field[kLengthFieldSize + 1] = {};
    if (readUpTo(device, field, size) < 0)
        return false;
    *value = parseDecimal(ScrambleBytes(field).constData());
    return true;
}

struct Header
{
    bool version2 = false;
    int textLength = 0;
    int fillerLength = 0;
};

// Reads magic block and both length fields. Returns 0, 203 or 204.
int readHeader(QIODevice &device, Header *header)
{
    char magic[kMagicSize] = {};
    if (readUpTo(device, magic, kMagicSize) < 0)
        return ReadError;
    if (std::memcmp(magic, kMagic, kVersion2MagicSize) == 0)
        header->version2 = true;
    else if (std::memcmp(magic, kMagic, kVersion1MagicSize) == 0)
        header->version2 = false;
    else
        return NotArchive;
    if (!readNumberField(device, kLengthFieldSize, &header->textLength)
        || !readNumberField(device, kFillerFieldSize, &header->fillerLength))
        return ReadError;
    if (unsigned(header->fillerLength) > unsigned(kMaxFillerLength))
        return NotArchive;
    // A negative text length is no archive; refuse it before anything is allocated.
    if (header->textLength < 0)
        return NotArchive;
    return 0;
}

// The header, then the filler read and thrown away. Returns 0, 203 or 204.
int readHeaderAndFiller(QIODevice &device, Header *header)
{
    const int code = readHeader(device, header);
    if (code != 0)
        return code;
    char filler[kMaxFillerLength];
    return readUpTo(device, filler, header->fillerLength) < 0 ? ReadError : 0;
}

// Whether the `left` bytes after the filler hold the text and (version 2) the marker that
// the header announces: 0, 202 (the file ends inside the text) or 205 (inside the marker).
int checkLengths(const Header &header, qint64 left)
{
    if (header.textLength > left)
        return EndsInText;
    if (header.version2 && left - header.textLength < kMarkerSize)
        return WrongPassword;
    return 0;
}

// What the reader checks before it needs the password: the header, then the filler
// skipped, then whether the file still holds the text and (version 2) the marker that the
// header announces. Leaves the device at the start of the text. Returns 0, 202 (the file
// ends inside the text), 203, 204 or 205 (it ends inside the marker). A sequential device
// has no size to compare with; its reader finds a short file when it reads.
int readStructure(QIODevice &device, Header *header)
{
    const int code = readHeaderAndFiller(device, header);
    if (code != 0 || device.isSequential())
        return code;
    // A length beyond the end of the file cannot be satisfied; say so before allocating.
    return checkLengths(*header, device.size() - device.pos());
}

// Draws a filler or tail length. The writer's range is 127..255; a caller with another
// range must still never get a length the 256-byte block or the reader cannot take.
int drawLength(const CRandomRange &random)
{
    const int value = random.Next();
    if (value >= 0 && value <= kMaxFillerLength)
        return qMin(value, kRandomBlockSize);
    return int(unsigned(value) % unsigned(kRandomBlockSize + 1)) % kRandomBlockSize;
}

void fillRandom(unsigned char *block, const CRandomRange &random)
{
    for (int n = 0; n < kRandomBlockSize; ++n)
        block[n] = static_cast<unsigned char>(random.Next());
}

// Compares the next `size` bytes of the device with `expected`.
bool sameAsDevice(QIODevice &device, const char *expected, qint64 size, char *chunk, qint64 chunkSize)
{
    while (size > 0) {
        const qint64 want = qMin(size, chunkSize);
        if (readUpTo(device, chunk, want) != want || std::memcmp(chunk, expected, size_t(want)) != 0)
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

// The system's own text for running out of memory ("Cannot allocate memory").
QString outOfMemory()
{
    return qt_error_string(ENOMEM);
}

// A complete archive in one buffer: header and filler, the enciphered text, the
// enciphered marker and the tail. It is written with one call and checked against the
// file afterwards.
struct ArchiveImage
{
    QByteArray bytes;
    QByteArray lengthField; // scrambled, as written
    QByteArray fillerField;
    int fillerLength = 0;
    qsizetype textLength = 0;

    qsizetype markerOffset() const { return kHeaderSize + fillerLength + textLength; }
};

// Lays out the archive of `text`. Returns 0, or 103 with the reason.
int buildImage(const QByteArray &password, const QByteArray &text, const CRandomRange &random,
               ArchiveImage *image, QString *reason)
{
    if (text.size() > kMaxTextLength) {
        *reason = QStringLiteral("The text is too long for an archive (at most 99999999 bytes).");
        return WriteFailed;
    }
    // The draws come in the fixed order F, 256 filler bytes, 256 tail bytes, T.
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%08d", int(text.size()));
    image->lengthField = ScrambleBytes(digits);
    image->fillerLength = drawLength(random);
    std::snprintf(digits, sizeof(digits), "%03d", image->fillerLength);
    image->fillerField = ScrambleBytes(digits);
    if (image->lengthField.size() != kLengthFieldSize || image->fillerField.size() != kFillerFieldSize) {
        *reason = QStringLiteral("The archive header could not be formed.");
        return WriteFailed;
    }
    unsigned char filler[kRandomBlockSize];
    fillRandom(filler, random);
    unsigned char tail[kRandomBlockSize];
    fillRandom(tail, random);
    const int tailLength = drawLength(random);

    // The one buffer a save allocates: the text is enciphered straight into it, so the
    // caller's text stays as it is and is copied once.
    image->textLength = text.size();
    try {
        image->bytes = QByteArray(image->markerOffset() + kMarkerSize + tailLength, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        *reason = outOfMemory();
        return WriteFailed;
    }
    char *out = image->bytes.data();
    std::memcpy(out, kMagic, kMagicSize);
    std::memcpy(out + kMagicSize, image->lengthField.constData(), kLengthFieldSize);
    std::memcpy(out + kMagicSize + kLengthFieldSize, image->fillerField.constData(), kFillerFieldSize);
    std::memcpy(out + kHeaderSize, filler, size_t(image->fillerLength));

    const Key key(password);
    Rc4Crypt(reinterpret_cast<const unsigned char *>(text.constData()),
             reinterpret_cast<unsigned char *>(out + kHeaderSize + image->fillerLength), size_t(text.size()),
             key.bytes, key.length);
    // The marker: a separate call, so from the start of the key stream.
    unsigned char *marker = reinterpret_cast<unsigned char *>(out + image->markerOffset());
    std::memcpy(marker, FormatConstants::kCheckMarker, kMarkerSize);
    Rc4Crypt(marker, kMarkerSize, key.bytes, key.length);
    std::memcpy(marker + kMarkerSize, tail, size_t(tailLength));
    return 0;
}

bool writeImage(QIODevice &device, const ArchiveImage &image)
{
    return FileReplace::WriteAll(device, image.bytes.constData(), image.bytes.size());
}

// Checks that the device, from its start, holds exactly the image, and that the fields
// decode back to the text's length, the filler's length and the check marker. The file
// is read back in blocks, so the check needs no second copy of the archive.
bool deviceHoldsImage(QIODevice &device, const ArchiveImage &image, const QByteArray &password, QString *reason)
{
    const QString mismatch = QStringLiteral("The file written does not read back as written.");
    const Key key(password);
    unsigned char marker[kMarkerSize];
    std::memcpy(marker, image.bytes.constData() + image.markerOffset(), kMarkerSize);
    Rc4Crypt(marker, kMarkerSize, key.bytes, key.length);
    if (parseDecimal(ScrambleBytes(image.lengthField).constData()) != image.textLength
        || parseDecimal(ScrambleBytes(image.fillerField).constData()) != image.fillerLength
        || std::memcmp(marker, FormatConstants::kCheckMarker, kMarkerSize) != 0) {
        *reason = mismatch;
        return false;
    }
    if (!device.seek(0)) {
        *reason = deviceError(device);
        return false;
    }
    if (device.size() != image.bytes.size()) {
        *reason = mismatch;
        return false;
    }
    constexpr qint64 kChunkSize = 256 * 1024;
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunkSize]);
    if (!chunk) {
        *reason = outOfMemory();
        return false;
    }
    if (!sameAsDevice(device, image.bytes.constData(), image.bytes.size(), chunk.get(), kChunkSize)) {
        const QFileDevice *file = qobject_cast<const QFileDevice *>(&device);
        *reason = file && file->error() != QFileDevice::NoError ? file->errorString() : mismatch;
        return false;
    }
    return true;
}

} // namespace

ReadResult Read(QIODevice &device, const QByteArray &password)
{
    ReadResult result;
    auto readError = [&result, &device]() {
        result.code = ReadError;
        result.errorText = device.errorString();
        return result;
    };

    Header header;
    result.code = readStructure(device, &header);
    if (result.code == ReadError)
        return readError();
    if (result.code != 0)
        return result;
    const qint64 textLength = header.textLength;

    // One buffer of N + 10 bytes: the text, then zero bytes, so it stays zero-terminated
    // with room to spare. The text part is filled by the read.
    QByteArray text;
    try {
        text = QByteArray(textLength + 10, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        result.code = NoMemory;
        return result;
    }
    std::memset(text.data() + textLength, 0, 10);
    const qint64 got = readUpTo(device, text.data(), textLength);
    if (got < 0)
        return readError();
    if (got < textLength) {
        result.code = EndsInText;
        return result;
    }

    unsigned char marker[kMarkerSize] = {};
    if (header.version2) {
        const qint64 markerGot = readUpTo(device, reinterpret_cast<char *>(marker), kMarkerSize);
        if (markerGot < 0)
            return readError();
        if (markerGot < kMarkerSize) {
            result.code = WrongPassword;
            return result;
        }
    }

    const Key key(password);
    result.version2 = header.version2;
    result.versionKnown = true;
    if (header.version2) {
        // The marker is enciphered by a call of its own, from the start of the key
        // stream: a wrong password shows here, before the text is deciphered.
        Rc4Crypt(marker, kMarkerSize, key.bytes, key.length);
        if (std::memcmp(marker, FormatConstants::kCheckMarker, kMarkerSize) != 0) {
            result.code = WrongPassword;
            return result;
        }
    }
    Rc4Crypt(reinterpret_cast<unsigned char *>(text.data()), size_t(textLength), key.bytes, key.length);
    // Shrinking keeps the allocation, so the zero bytes after the text stay in place.
    text.resize(textLength);
    result.text = std::move(text);
    result.code = 0;
    return result;
}

ReadResult Read(const QString &path, const QByteArray &password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        ReadResult result;
        result.code = ReadError;
        result.errorText = DescribeFileError(path, file.errorString());
        return result;
    }
    ReadResult result = Read(file, password);
    if (result.code == ReadError)
        result.errorText = DescribeFileError(path, result.errorText);
    return result;
}

int CheckStructure(QIODevice &device)
{
    Header header;
    return readStructure(device, &header);
}

int CheckStructure(const QByteArray &start, qint64 fileSize)
{
    QBuffer device;
    device.setData(start);
    device.open(QIODevice::ReadOnly);
    Header header;
    const int code = readHeaderAndFiller(device, &header);
    return code != 0 ? code : checkLengths(header, fileSize - device.pos());
}

HeaderInfo ReadHeader(const QString &path)
{
    HeaderInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        info.code = ReadError;
        info.errorText = DescribeFileError(path, file.errorString());
        return info;
    }
    info.fileSize = file.size();
    Header header;
    info.code = readHeader(file, &header);
    if (info.code == ReadError)
        info.errorText = DescribeFileError(path, file.errorString());
    if (info.code != 0)
        return info;
    info.version2 = header.version2;
    info.textLength = header.textLength;
    info.fillerLength = header.fillerLength;
    return info;
}

WriteResult Write(QIODevice &device, const QByteArray &password, const QByteArray &text, const CRandomRange &random)
{
    WriteResult result;
    ArchiveImage image;
    result.code = buildImage(password, text, random, &image, &result.errorText);
    if (result.code != 0)
        return result;
    if (!writeImage(device, image)) {
        result.code = WriteFailed;
        result.errorText = deviceError(device);
    }
    return result;
}

WriteResult Write(const QString &path, const QByteArray &password, const QByteArray &text,
                  const CRandomRange &random)
{
    WriteResult result;
    QString reason;
    const QString target = FileReplace::ResolveTarget(path, &reason);
    auto fail = [&result, &path, &target](int code, const QString &why) {
        result.code = code;
        result.errorText = DescribeFileError(target.isEmpty() ? path : target, why);
        return result;
    };
    if (target.isEmpty())
        return fail(CannotCreate, reason);

    // An existing file that cannot be opened for writing is refused as the in-place write
    // would have been; opening it to append changes nothing.
    const QFileInfo targetInfo(target);
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (targetInfo.exists() || targetInfo.isSymLink()) {
        QFile probe(target);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(CannotCreate, probe.errorString());
        permissions = probe.permissions();
    }

    ArchiveImage image;
    if (const int code = buildImage(password, text, random, &image, &reason))
        return fail(code, reason);

    // The new archive is written beside the old one (same file system, so the final rename
    // is atomic), readable and writable by the owner only until it takes the old one's
    // permissions.
    FileReplace::ScratchFile scratch;
    if (!scratch.Create(targetInfo.absolutePath(), targetInfo.fileName(), QStringLiteral("tmp"), unnamedScratchFiles(),
                        &reason))
        return fail(CannotCreate, reason);
    QFile &device = scratch.Device();
    if (!device.setPermissions(permissions))
        return fail(CannotCreate, device.errorString());

    if (!runSaveHook(SaveStep::Write, scratch.Path()))
        return fail(WriteFailed, QStringLiteral("Simulated write failure"));
    if (!writeImage(device, image) || !FileReplace::SyncToDisk(device))
        return fail(WriteFailed, deviceError(device));

    // Check: what the file now holds is exactly what was meant.
    if (!runSaveHook(SaveStep::Verify, scratch.Path()))
        return fail(WriteFailed, QStringLiteral("Simulated check failure"));
    if (!deviceHoldsImage(device, image, password, &reason))
        return fail(WriteFailed, reason);

    if (!runSaveHook(SaveStep::Replace, scratch.Path()))
        return fail(WriteFailed, QStringLiteral("Simulated replace failure"));
    if (!scratch.Replace(target, &reason))
        return fail(WriteFailed, reason);
    result.code = 0;
    return result;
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
