#include "archive/ArchiveText.h"

#include <array>

// Decoding and encoding run once over the text, into one buffer of the size needed:
// archives reach tens of megabytes, and the editor's own copy is the only other one.

namespace ArchiveText {

namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined stand for
// the control characters of the same number, so every byte has a character and back.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t windows1252ToUnicode(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

// The byte for a character, or -1 when Windows-1252 has none.
int unicodeToWindows1252(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (int i = 0; i < int(kWindows1252High.size()); ++i) {
        if (kWindows1252High[size_t(i)] == unit)
            return 0x80 + i;
    }
    return -1;
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF, no
// sequence cut short. Writes UTF-16 into out (room for bytes.size() units is enough);
// with crlf, CR LF becomes LF. Returns the units written, or -1 on invalid input.
// *bareLineFeed tells whether an LF came without a CR before it.
qsizetype decodeUtf8(const QByteArray &bytes, bool crlf, char16_t *out, bool *bareLineFeed)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype written = 0;
    *bareLineFeed = false;
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            if (lead == '\n' && (i == 0 || in[i - 1] != '\r'))
                *bareLineFeed = true;
            if (crlf && lead == '\r' && i + 1 < size && in[i + 1] == '\n') {
                ++i; // the LF that follows is written alone
                continue;
            }
            out[written++] = lead;
            ++i;
            continue;
        }
        int length;
        char32_t code;
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            return -1;
        }
        if (i + length > size)
            return -1;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = in[i + k];
            if ((next & 0xC0) != 0x80)
                return -1;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return -1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out[written++] = char16_t(0xD800 + (code >> 10));
            out[written++] = char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out[written++] = char16_t(code);
        }
        i += length;
    }
    return written;
}

qsizetype decodeWindows1252(const QByteArray &bytes, bool crlf, char16_t *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype written = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (crlf && in[i] == '\r' && i + 1 < size && in[i + 1] == '\n')
            continue;
        out[written++] = windows1252ToUnicode(in[i]);
    }
    return written;
}

bool hasBareLineFeed(const QByteArray &bytes)
{
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        if (at == 0 || bytes.at(at - 1) != '\r')
            return true;
    }
    return false;
}

// Bytes of one character in UTF-8. A surrogate without its partner cannot be written
// in UTF-8 and becomes U+FFFD, as the toolkit's own encoder writes it.
int utf8Length(const char16_t *units, qsizetype at, qsizetype size, char32_t *code)
{
    const char16_t unit = units[at];
    if (unit < 0x80) {
        *code = unit;
        return 1;
    }
    if (unit < 0x800) {
        *code = unit;
        return 2;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < size && units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF) {
        *code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[at + 1] - 0xDC00);
        return 4;
    }
    *code = (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit;
    return 3;
}

QByteArray encodeUtf8(const QString &text, bool crlf)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    // First the exact size, then the bytes: one allocation.
    qsizetype length = 0;
    for (qsizetype i = 0; i < size;) {
        char32_t code;
        const int bytes = utf8Length(units, i, size, &code);
        length += bytes + (crlf && code == '\n' ? 1 : 0);
        i += bytes == 4 ? 2 : 1;
    }
    QByteArray out(length, Qt::Uninitialized);
    auto *to = reinterpret_cast<unsigned char *>(out.data());
    for (qsizetype i = 0; i < size;) {
        char32_t code;
        const int bytes = utf8Length(units, i, size, &code);
        switch (bytes) {
        case 1:
            if (crlf && code == '\n')
                *to++ = '\r';
            *to++ = static_cast<unsigned char>(code);
            break;
        case 2:
            *to++ = static_cast<unsigned char>(0xC0 | (code >> 6));
            *to++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        case 3:
            *to++ = static_cast<unsigned char>(0xE0 | (code >> 12));
            *to++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *to++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        default:
            *to++ = static_cast<unsigned char>(0xF0 | (code >> 18));
            *to++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            *to++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *to++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        }
        i += bytes == 4 ? 2 : 1;
    }
    return out;
}

// The text in a one-byte encoding; a null array when a character has no byte there.
QByteArray encodeSingleByte(const QString &text, Codec codec, bool crlf)
{
    const qsizetype lineFeeds = crlf ? text.count(QLatin1Char('\n')) : 0;
    QByteArray out(text.size() + lineFeeds, Qt::Uninitialized);
    char *to = out.data();
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        const int byte = codec == Codec::Latin1 ? (unit <= 0xFF ? int(unit) : -1) : unicodeToWindows1252(unit);
        if (byte < 0)
            return QByteArray();
        if (crlf && unit == '\n')
            *to++ = '\r';
        *to++ = char(byte);
    }
    return out;
}

} // namespace

QByteArray EncodeExactly(const QString &text, const Format &format)
{
    if (format.codec == Codec::System)
        return encodeUtf8(text, format.crlf);
    return encodeSingleByte(text, format.codec, format.crlf);
}

QByteArray Encode(const QString &text, const Format &format)
{
    // A text read in an older 8-bit encoding keeps it, unless the user typed a character
    // that encoding cannot hold: then the whole text moves to the system's encoding
    // rather than lose that character.
    QByteArray bytes = EncodeExactly(text, format);
    return bytes.isNull() ? encodeUtf8(text, format.crlf) : bytes;
}

QString Decode(const QByteArray &bytes, Format *format)
{
    // UTF-8 (the system's encoding) when the bytes are valid there, else Windows-1252,
    // which has a character for every byte. CR LF line ends become LF unless the file
    // also has a bare LF: then its line ends stay exactly as they are.
    QString text(bytes.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    Format found{Codec::System, true};
    bool bareLineFeed = false;
    qsizetype written = decodeUtf8(bytes, true, out, &bareLineFeed);
    if (written >= 0 && bareLineFeed) {
        found.crlf = false;
        written = decodeUtf8(bytes, false, out, &bareLineFeed);
    }
    if (written < 0) {
        found = Format{Codec::Windows1252, !hasBareLineFeed(bytes)};
        written = decodeWindows1252(bytes, found.crlf, out);
    }
    text.truncate(written);
    if (format)
        *format = found;
    return text;
}

} // namespace ArchiveText
