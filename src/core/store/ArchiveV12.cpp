// Versions 1 and 2 of the archive format: RC4 under the password, length fields in
// scrambled decimal, random filler and tail; version 2 adds the enciphered check marker.
#include "core/store/ArchiveVersions.h"

#include "core/store/CRandomRange.h"
#include "core/store/FormatConstants.h"
#include "core/store/Rc4Crypt.h"
#include "core/store/Scramble.h"

#include <QBuffer>
#include <QIODevice>

#include <cstdio>
#include <cstring>
#include <new>

namespace ArchiveFile::Versions {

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
static_assert(kProbeSize == kVersion2MagicSize, "the probe holds the part of the magic block that is read");

// The RC4 key bytes of an archive key; the default key leaves length 0 (the cipher then
// takes the default key).
struct Key
{
    explicit Key(const ArchiveKey &key)
        : bytes(reinterpret_cast<const unsigned char *>(key.PasswordBytes().constData()))
        , length(int(qMin<qsizetype>(key.PasswordBytes().size(), 256)))
    {
    }
    const unsigned char *bytes;
    int length;
};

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
    if (ReadUpTo(device, field, size) < 0)
        return false;
    *value = parseDecimal(ScrambleBytes(field).constData());
    return true;
}

struct Header
{
    FormatVersion format = FormatVersion::V1; // V2 when the file carries the check marker
    int textLength = 0;
    int fillerLength = 0;
};

// Reads the rest of the magic block after the probe, and both length fields. Returns Ok,
// ReadError or NotArchive.
Code readHeader(QIODevice &device, const char *probe, Header *header)
{
    char magic[kMagicSize] = {};
    std::memcpy(magic, probe, kProbeSize);
    if (ReadUpTo(device, magic + kProbeSize, kMagicSize - kProbeSize) < 0)
        return Code::ReadError;
    if (std::memcmp(magic, kMagic, kVersion2MagicSize) == 0)
        header->format = FormatVersion::V2;
    else if (std::memcmp(magic, kMagic, kVersion1MagicSize) == 0)
        header->format = FormatVersion::V1;
    else
        return Code::NotArchive;
    if (!readNumberField(device, kLengthFieldSize, &header->textLength)
        || !readNumberField(device, kFillerFieldSize, &header->fillerLength))
        return Code::ReadError;
    if (unsigned(header->fillerLength) > unsigned(kMaxFillerLength))
        return Code::NotArchive;
    // A negative text length is no archive; refuse it before anything is allocated.
    if (header->textLength < 0)
        return Code::NotArchive;
    return Code::Ok;
}

// The header, then the filler read and thrown away. Returns Ok, ReadError or NotArchive.
Code readHeaderAndFiller(QIODevice &device, const char *probe, Header *header)
{
    const Code code = readHeader(device, probe, header);
    if (code != Code::Ok)
        return code;
    char filler[kMaxFillerLength];
    return ReadUpTo(device, filler, header->fillerLength) < 0 ? Code::ReadError : Code::Ok;
}

// Whether the `left` bytes after the filler hold the text and (version 2) the marker that
// the header announces: Ok, EndsInText or WrongPassword (the file ends inside the marker).
Code checkLengths(const Header &header, qint64 left)
{
    if (header.textLength > left)
        return Code::EndsInText;
    if (header.format == FormatVersion::V2 && left - header.textLength < kMarkerSize)
        return Code::WrongPassword;
    return Code::Ok;
}

// What the reader checks before it needs the password: the header, then the filler
// skipped, then whether the file still holds the text and (version 2) the marker that the
// header announces. Leaves the device at the start of the text. Returns Ok, EndsInText,
// ReadError, NotArchive or WrongPassword (it ends inside the marker). A sequential device
// has no size to compare with; its reader finds a short file when it reads.
Code readStructure(QIODevice &device, const char *probe, Header *header)
{
    const Code code = readHeaderAndFiller(device, probe, header);
    if (code != Code::Ok || device.isSequential())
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

} // namespace

bool IsV12(const char *probe)
{
    return std::memcmp(probe, kMagic, kVersion1MagicSize) == 0;
}

ReadResult ReadV12(QIODevice &device, const char *probe, const ArchiveKey &archiveKey)
{
    ReadResult result;
    auto readError = [&result, &device]() {
        result.code = Code::ReadError;
        result.errorText = device.errorString();
        return result;
    };

    Header header;
    result.code = readStructure(device, probe, &header);
    if (result.code == Code::ReadError)
        return readError();
    if (result.code != Code::Ok)
        return result;
    const qint64 textLength = header.textLength;

    // One buffer of N + 10 bytes: the text, then zero bytes, so it stays zero-terminated
    // with room to spare. The text part is filled by the read.
    QByteArray text;
    try {
        text = QByteArray(textLength + 10, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        result.code = Code::NoMemory;
        return result;
    }
    std::memset(text.data() + textLength, 0, 10);
    const qint64 got = ReadUpTo(device, text.data(), textLength);
    if (got < 0)
        return readError();
    if (got < textLength) {
        result.code = Code::EndsInText;
        return result;
    }

    unsigned char marker[kMarkerSize] = {};
    if (header.format == FormatVersion::V2) {
        const qint64 markerGot = ReadUpTo(device, reinterpret_cast<char *>(marker), kMarkerSize);
        if (markerGot < 0)
            return readError();
        if (markerGot < kMarkerSize) {
            result.code = Code::WrongPassword;
            return result;
        }
    }

    const Key key(archiveKey);
    result.formatVersion = header.format;
    if (header.format == FormatVersion::V2) {
        // The marker is enciphered by a call of its own, from the start of the key
        // stream: a wrong password shows here, before the text is deciphered.
        Rc4Crypt(marker, kMarkerSize, key.bytes, key.length);
        if (std::memcmp(marker, FormatConstants::kCheckMarker, kMarkerSize) != 0) {
            result.code = Code::WrongPassword;
            return result;
        }
    }
    Rc4Crypt(reinterpret_cast<unsigned char *>(text.data()), size_t(textLength), key.bytes, key.length);
    // Shrinking keeps the allocation, so the zero bytes after the text stay in place.
    text.resize(textLength);
    result.text = std::move(text);
    result.code = Code::Ok;
    return result;
}

Code CheckV12(QIODevice &device, const char *probe)
{
    Header header;
    return readStructure(device, probe, &header);
}

Code CheckV12(const QByteArray &start, qint64 fileSize)
{
    char probe[kProbeSize] = {};
    std::memcpy(probe, start.constData(), size_t(qMin<qsizetype>(start.size(), kProbeSize)));
    QBuffer device;
    device.setData(start);
    device.open(QIODevice::ReadOnly);
    device.seek(qMin<qint64>(start.size(), kProbeSize));
    Header header;
    const Code code = readHeaderAndFiller(device, probe, &header);
    return code != Code::Ok ? code : checkLengths(header, fileSize - device.pos());
}

Code ReadHeaderV12(QIODevice &device, const char *probe, HeaderInfo *info)
{
    Header header;
    const Code code = readHeader(device, probe, &header);
    if (code != Code::Ok)
        return code;
    info->formatVersion = header.format;
    info->textLength = header.textLength;
    info->fillerLength = header.fillerLength;
    info->headerLength = kHeaderSize;
    info->textOffset = kHeaderSize + qint64(header.fillerLength);
    info->markerLength = header.format == FormatVersion::V2 ? kMarkerSize : 0;
    info->tailOffset = info->textOffset + header.textLength + info->markerLength;
    return Code::Ok;
}

Code BuildV2(const ArchiveKey &archiveKey, const QByteArray &text, const CRandomRange &random, QByteArray *image,
            QString *reason)
{
    if (text.size() > kMaxTextLength) {
        *reason = QStringLiteral("The text is too long for an archive (at most 99999999 bytes).");
        return Code::WriteFailed;
    }
    // The draws come in the fixed order F, 256 filler bytes, 256 tail bytes, T.
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%08d", int(text.size()));
    const QByteArray lengthField = ScrambleBytes(digits);
    const int fillerLength = drawLength(random);
    std::snprintf(digits, sizeof(digits), "%03d", fillerLength);
    const QByteArray fillerField = ScrambleBytes(digits);
    if (lengthField.size() != kLengthFieldSize || fillerField.size() != kFillerFieldSize) {
        *reason = QStringLiteral("The archive header could not be formed.");
        return Code::WriteFailed;
    }
    unsigned char filler[kRandomBlockSize];
    fillRandom(filler, random);
    unsigned char tail[kRandomBlockSize];
    fillRandom(tail, random);
    const int tailLength = drawLength(random);

    // The one buffer a save allocates: the text is enciphered straight into it, so the
    // caller's text stays as it is and is copied once.
    const qsizetype markerOffset = kHeaderSize + fillerLength + text.size();
    try {
        *image = QByteArray(markerOffset + kMarkerSize + tailLength, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        *reason = OutOfMemory();
        return Code::WriteFailed;
    }
    char *out = image->data();
    std::memcpy(out, kMagic, kMagicSize);
    std::memcpy(out + kMagicSize, lengthField.constData(), kLengthFieldSize);
    std::memcpy(out + kMagicSize + kLengthFieldSize, fillerField.constData(), kFillerFieldSize);
    std::memcpy(out + kHeaderSize, filler, size_t(fillerLength));

    const Key key(archiveKey);
    Rc4Crypt(reinterpret_cast<const unsigned char *>(text.constData()),
             reinterpret_cast<unsigned char *>(out + kHeaderSize + fillerLength), size_t(text.size()), key.bytes,
             key.length);
    // The marker: a separate call, so from the start of the key stream.
    unsigned char *marker = reinterpret_cast<unsigned char *>(out + markerOffset);
    std::memcpy(marker, FormatConstants::kCheckMarker, kMarkerSize);
    Rc4Crypt(marker, kMarkerSize, key.bytes, key.length);
    std::memcpy(marker + kMarkerSize, tail, size_t(tailLength));

    // The fields decode back to the text's length, the filler's length and the check marker.
    unsigned char check[kMarkerSize];
    std::memcpy(check, marker, kMarkerSize);
    Rc4Crypt(check, kMarkerSize, key.bytes, key.length);
    if (parseDecimal(ScrambleBytes(lengthField).constData()) != text.size()
        || parseDecimal(ScrambleBytes(fillerField).constData()) != fillerLength
        || std::memcmp(check, FormatConstants::kCheckMarker, kMarkerSize) != 0) {
        *reason = QStringLiteral("The file written does not read back as written.");
        return Code::WriteFailed;
    }
    return Code::Ok;
}

} // namespace ArchiveFile::Versions
