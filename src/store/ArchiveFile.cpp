#include "store/ArchiveFile.h"

#include "store/CRandomRange.h"
#include "store/FormatConstants.h"
#include "store/Rc4Crypt.h"
#include "store/Scramble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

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

std::function<bool(SaveStep, const QString &)> &saveHook()
{
    static std::function<bool(SaveStep, const QString &)> hook;
    return hook;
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

// Reads up to size bytes, as many as the file still has. -1 on a read error.
qint64 readUpTo(QFile &file, char *buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 got = file.read(buffer + total, size - total);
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
bool readNumberField(QFile &file, int size, int *value)
{
    char field[kLengthFieldSize + 1] = {};
    if (readUpTo(file, field, size) < 0)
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
int readHeader(QFile &file, Header *header)
{
    char magic[kMagicSize] = {};
    if (readUpTo(file, magic, kMagicSize) < 0)
        return 203;
    if (std::memcmp(magic, kMagic, kVersion2MagicSize) == 0)
        header->version2 = true;
    else if (std::memcmp(magic, kMagic, kVersion1MagicSize) == 0)
        header->version2 = false;
    else
        return 204;
    if (!readNumberField(file, kLengthFieldSize, &header->textLength)
        || !readNumberField(file, kFillerFieldSize, &header->fillerLength))
        return 203;
    if (unsigned(header->fillerLength) > unsigned(kMaxFillerLength))
        return 204;
    // A negative text length is no archive; refuse it before anything is allocated.
    if (header->textLength < 0)
        return 204;
    return 0;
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

// Compares the next `size` bytes of the file with `expected`.
bool sameAsFile(QFile &file, const char *expected, qint64 size, char *chunk, qint64 chunkSize)
{
    while (size > 0) {
        const qint64 want = qMin(size, chunkSize);
        if (readUpTo(file, chunk, want) != want || std::memcmp(chunk, expected, size_t(want)) != 0)
            return false;
        expected += want;
        size -= want;
    }
    return true;
}

bool syncToDisk(QFileDevice &file)
{
    if (!file.flush())
        return false;
#if defined(Q_OS_WIN)
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Puts `from` in place of `to` in one step, replacing what is there. QFile::rename does not
// replace an existing file.
bool replaceFile(const QString &from, const QString &to, QString *reason)
{
#if defined(Q_OS_WIN)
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
    // Make the new directory entry itself durable.
    const int folder = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
#endif
}

// The file a save must replace: a symbolic link is followed, so the file it points to is
// updated and the link stays.
QString saveTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString linked = info.symLinkTarget();
        if (!linked.isEmpty())
            return linked;
    }
    return info.absoluteFilePath();
}

} // namespace

ReadResult Read(const QString &path, const QByteArray &password)
{
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.code = 203;
        result.errorText = DescribeFileError(path, file.errorString());
        return result;
    }
    auto readError = [&result, &file, &path]() {
        result.code = 203;
        result.errorText = DescribeFileError(path, file.errorString());
        return result;
    };

    Header header;
    result.code = readHeader(file, &header);
    if (result.code == 203)
        return readError();
    if (result.code != 0)
        return result;

    // Filler: read and thrown away.
    char filler[kMaxFillerLength];
    if (readUpTo(file, filler, header.fillerLength) < 0)
        return readError();

    const qint64 textLength = header.textLength;
    // A length beyond the end of the file cannot be satisfied; say so before allocating.
    if (!file.isSequential() && textLength > file.size() - file.pos()) {
        result.code = 202;
        return result;
    }

    // One buffer of N + 10 zero bytes: the text stays zero-terminated with room to spare.
    QByteArray text;
    try {
        text = QByteArray(textLength + 10, '\0');
    } catch (const std::bad_alloc &) {
        result.code = 201;
        return result;
    }
    const qint64 got = readUpTo(file, text.data(), textLength);
    if (got < 0)
        return readError();
    if (got < textLength) {
        result.code = 202;
        return result;
    }

    unsigned char marker[kMarkerSize] = {};
    if (header.version2) {
        const qint64 markerGot = readUpTo(file, reinterpret_cast<char *>(marker), kMarkerSize);
        if (markerGot < 0)
            return readError();
        if (markerGot < kMarkerSize) {
            result.code = 205;
            return result;
        }
    }
    file.close();

    const Key key(password);
    Rc4Crypt(reinterpret_cast<unsigned char *>(text.data()), size_t(textLength), key.bytes, key.length);
    result.version2 = header.version2;
    result.versionKnown = true;
    if (header.version2) {
        Rc4Crypt(marker, kMarkerSize, key.bytes, key.length);
        if (std::memcmp(marker, FormatConstants::kCheckMarker, kMarkerSize) != 0) {
            result.code = 205;
            return result;
        }
    }
    // Shrinking keeps the allocation, so the zero bytes after the text stay in place.
    text.resize(textLength);
    result.text = std::move(text);
    result.code = 0;
    return result;
}

HeaderInfo ReadHeader(const QString &path)
{
    HeaderInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        info.code = 203;
        info.errorText = DescribeFileError(path, file.errorString());
        return info;
    }
    info.fileSize = file.size();
    Header header;
    info.code = readHeader(file, &header);
    if (info.code == 203)
        info.errorText = DescribeFileError(path, file.errorString());
    if (info.code != 0)
        return info;
    info.version2 = header.version2;
    info.textLength = header.textLength;
    info.fillerLength = header.fillerLength;
    return info;
}

WriteResult Write(const QString &path, const QByteArray &password, const QByteArray &text,
                  const CRandomRange &random)
{
    WriteResult result;
    const QString target = saveTarget(path);
    auto fail = [&result, &target](int code, const QString &reason) {
        result.code = code;
        result.errorText = DescribeFileError(target, reason);
        return result;
    };
    if (text.size() > kMaxTextLength)
        return fail(103, QStringLiteral("The text is too long for an archive (at most 99999999 bytes)."));

    // An existing file that cannot be opened for writing is refused as the in-place write
    // would have been; opening it to append changes nothing.
    const QFileInfo targetInfo(target);
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (targetInfo.exists() || targetInfo.isSymLink()) {
        QFile probe(target);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(101, probe.errorString());
        permissions = probe.permissions();
    }

    // The new archive is written beside the old one (same file system, so the final rename
    // is atomic). QTemporaryFile creates it readable and writable by the owner only.
    QTemporaryFile temporary(targetInfo.absolutePath() + QLatin1Char('/') + targetInfo.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return fail(101, temporary.errorString());
    if (!temporary.setPermissions(permissions))
        return fail(101, temporary.errorString());
    const QString temporaryPath = temporary.fileName();

    // Header: magic block, scrambled text length, scrambled filler length, filler.
    // The draws come in the fixed order F, 256 filler bytes, 256 tail bytes, T.
    char head[kHeaderSize + kRandomBlockSize];
    std::memcpy(head, kMagic, kMagicSize);
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%08d", int(text.size()));
    const QByteArray lengthField = ScrambleBytes(digits);
    const int fillerLength = drawLength(random);
    std::snprintf(digits, sizeof(digits), "%03d", fillerLength);
    const QByteArray fillerField = ScrambleBytes(digits);
    if (lengthField.size() != kLengthFieldSize || fillerField.size() != kFillerFieldSize)
        return fail(103, QStringLiteral("The archive header could not be formed."));
    std::memcpy(head + kMagicSize, lengthField.constData(), kLengthFieldSize);
    std::memcpy(head + kMagicSize + kLengthFieldSize, fillerField.constData(), kFillerFieldSize);
    unsigned char block[kRandomBlockSize];
    fillRandom(block, random);
    std::memcpy(head + kHeaderSize, block, size_t(fillerLength));
    const qint64 headSize = kHeaderSize + fillerLength;

    // The enciphered text: the one copy of the caller's text this save makes.
    const Key key(password);
    QByteArray cipher(text.constData(), text.size());
    Rc4Crypt(reinterpret_cast<unsigned char *>(cipher.data()), size_t(cipher.size()), key.bytes, key.length);

    // Marker (a separate call, so from the start of the key stream) and tail.
    char tail[kMarkerSize + kRandomBlockSize];
    std::memcpy(tail, FormatConstants::kCheckMarker, kMarkerSize);
    Rc4Crypt(reinterpret_cast<unsigned char *>(tail), kMarkerSize, key.bytes, key.length);
    fillRandom(block, random);
    const int tailLength = drawLength(random);
    std::memcpy(tail + kMarkerSize, block, size_t(tailLength));
    const qint64 tailSize = kMarkerSize + tailLength;

    if (!runSaveHook(SaveStep::Write, temporaryPath))
        return fail(103, QStringLiteral("Simulated write failure"));
    if (temporary.write(head, headSize) != headSize
        || temporary.write(cipher.constData(), cipher.size()) != cipher.size()
        || temporary.write(tail, tailSize) != tailSize || !syncToDisk(temporary))
        return fail(103, temporary.errorString());

    // Check: what the file now holds is exactly what was meant, and the fields decode
    // back to the text's length, the filler's length and the check marker.
    if (!runSaveHook(SaveStep::Verify, temporaryPath))
        return fail(103, QStringLiteral("Simulated check failure"));
    {
        const QString mismatch = QStringLiteral("The file written does not read back as written.");
        unsigned char marker[kMarkerSize];
        std::memcpy(marker, tail, kMarkerSize);
        Rc4Crypt(marker, kMarkerSize, key.bytes, key.length);
        if (parseDecimal(ScrambleBytes(lengthField).constData()) != text.size()
            || parseDecimal(ScrambleBytes(fillerField).constData()) != fillerLength
            || std::memcmp(marker, FormatConstants::kCheckMarker, kMarkerSize) != 0)
            return fail(103, mismatch);

        QFile check(temporaryPath);
        if (!check.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(103, check.errorString());
        if (check.size() != headSize + cipher.size() + tailSize)
            return fail(103, mismatch);
        constexpr qint64 kChunkSize = 256 * 1024;
        std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunkSize]);
        if (!chunk)
            return fail(103, QStringLiteral("Out of memory."));
        if (!sameAsFile(check, head, headSize, chunk.get(), kChunkSize)
            || !sameAsFile(check, cipher.constData(), cipher.size(), chunk.get(), kChunkSize)
            || !sameAsFile(check, tail, tailSize, chunk.get(), kChunkSize))
            return fail(103, check.error() != QFileDevice::NoError ? check.errorString() : mismatch);
    }

    temporary.close();
    if (!runSaveHook(SaveStep::Replace, temporaryPath))
        return fail(103, QStringLiteral("Simulated replace failure"));
    QString reason;
    if (!replaceFile(temporaryPath, target, &reason))
        return fail(103, reason);
    temporary.setAutoRemove(false); // it is the archive now
    result.code = 0;
    return result;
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
