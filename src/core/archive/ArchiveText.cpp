#include "core/archive/ArchiveText.h"

#include "core/store/SecureWipe.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstring>

// Archives reach tens of megabytes, and the editor's own copy of the text is the only
// other one: decoding finds the format in one scan of the bytes, then decodes them whole
// or piece by piece; encoding writes into one buffer of the exact size. UTF-8 itself is
// converted by the toolkit's converters, which take runs of ASCII many bytes at a time.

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

// The toolkit's UTF-8 converters as the archive text needs them: each call on its own
// (the pieces never part a character), a byte-order mark kept as the character it is, an
// unpaired surrogate written as U+FFFD.
constexpr QStringConverter::Flags kUtf8Flags{QStringConverter::Flag::Stateless,
                                             QStringConverter::Flag::ConvertInitialBom};

// How the bytes are to be read: UTF-8 when they are strict UTF-8 (no overlong form, no
// encoded surrogate, nothing above U+10FFFF, no sequence cut short), else Windows-1252;
// CR LF line ends unless an LF comes without a CR before it.
Format findFormat(const QByteArray &bytes)
{
    Format format{CodecOf(bytes), true};
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        if (at == 0 || bytes.at(at - 1) != '\r') {
            format.crlf = false;
            break;
        }
    }
    return format;
}

// Drops the CR of every CR LF pair in units[0, size); returns the units left. The text
// between two pairs moves down in one piece; it is read before anything is written over it.
qsizetype joinLineEnds(QChar *units, qsizetype size)
{
    const QStringView text(units, size);
    qsizetype written = 0;
    qsizetype read = 0;
    for (qsizetype cr = text.indexOf(QLatin1Char('\r')); cr >= 0; cr = text.indexOf(QLatin1Char('\r'), cr + 1)) {
        if (cr + 1 < size && units[cr + 1] == QLatin1Char('\n')) {
            std::memmove(units + written, units + read, size_t(cr - read) * sizeof(QChar));
            written += cr - read;
            read = cr + 1;
        }
    }
    std::memmove(units + written, units + read, size_t(size - read) * sizeof(QChar));
    return written + size - read;
}

qsizetype decodeWindows1252(const unsigned char *in, qsizetype size, bool crlf, QChar *out)
{
    qsizetype written = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (!(in[i] == '\r' && crlf && i + 1 < size && in[i + 1] == '\n'))
            out[written++] = QChar(windows1252ToUnicode(in[i]));
    }
    return written;
}

// The UTF-8 size of the text as the encoder writes it (lone surrogates as U+FFFD), with
// a CR more for each LF when crlf. A plain count the compiler can run on many units at
// once; 32 bits hold it for any text an archive can hold.
qsizetype utf8Size(const char16_t *units, qsizetype size, bool crlf)
{
    quint32 extra = 0;
    quint32 lineFeeds = 0;
    quint32 surrogates = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        extra += quint32(unit >= 0x80) + quint32(unit >= 0x800);
        lineFeeds += quint32(unit == '\n');
        surrogates += quint32((unit & 0xF800) == 0xD800);
    }
    qsizetype bytes = size + extra + (crlf ? lineFeeds : 0);
    // Counted as three bytes each above; a high surrogate with a low one after it is one
    // character of four bytes.
    for (qsizetype i = 0; surrogates > 0 && i + 1 < size; ++i) {
        if (QChar::isHighSurrogate(units[i]) && QChar::isLowSurrogate(units[i + 1])) {
            bytes -= 2;
            ++i;
        }
    }
    return bytes;
}

// Bytes written one after another into an array made at the size they are expected to
// take; it grows should they take more, so a wrong count never writes past its end.
class ByteWriter
{
public:
    explicit ByteWriter(qsizetype expected)
        : m_bytes(expected, Qt::Uninitialized)
    {
    }
    void Append(const char *from, qsizetype count)
    {
        if (m_used + count > m_bytes.size())
            m_bytes.resize(qMax(m_used + count, 2 * m_bytes.size()));
        std::memcpy(m_bytes.data() + m_used, from, size_t(count));
        m_used += count;
    }
    QByteArray Take()
    {
        m_bytes.resize(m_used);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_used = 0;
};

// Copies encoded bytes out, with a CR before each LF when crlf.
void appendLines(ByteWriter &out, const char *from, const char *end, bool crlf)
{
    while (crlf && from < end) {
        const auto *lineFeed = static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
        if (!lineFeed)
            break;
        out.Append(from, lineFeed - from);
        out.Append("\r\n", 2);
        from = lineFeed + 1;
    }
    out.Append(from, end - from);
}

QByteArray encodeUtf8(const QString &text, bool crlf)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    ByteWriter out(utf8Size(units, size, crlf)); // the one allocation
    // A block at a time, so the line ends can be put in as each block is copied out.
    constexpr qsizetype kBlockUnits = 16 * 1024;
    QByteArray block(3 * kBlockUnits, Qt::Uninitialized); // the most a block's units take
    QStringEncoder encoder(QStringEncoder::Utf8, kUtf8Flags);
    for (qsizetype from = 0; from < size;) {
        qsizetype to = qMin(size, from + kBlockUnits);
        if (to < size && QChar::isHighSurrogate(units[to - 1]) && QChar::isLowSurrogate(units[to]))
            --to; // a surrogate pair stays in one block
        const char *end = encoder.appendToBuffer(block.data(), QStringView(units + from, to - from));
        appendLines(out, block.constData(), end, crlf);
        from = to;
    }
    SecureWipe(block);
    return out.Take();
}

// The text in Windows-1252; a null array when a character has no byte there.
QByteArray encodeWindows1252(const QString &text, bool crlf)
{
    const qsizetype lineFeeds = crlf ? text.count(QLatin1Char('\n')) : 0;
    QByteArray out(text.size() + lineFeeds, Qt::Uninitialized);
    char *to = out.data();
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        const int byte = unicodeToWindows1252(unit);
        if (byte < 0) {
            SecureWipe(out);
            return QByteArray();
        }
        if (crlf && unit == '\n')
            *to++ = '\r';
        *to++ = char(byte);
    }
    return out;
}

} // namespace

Codec CodecOf(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? Codec::System : Codec::Windows1252;
}

QByteArray EncodeExactly(const QString &text, const Format &format)
{
    if (format.codec == Codec::System)
        return encodeUtf8(text, format.crlf);
    return encodeWindows1252(text, format.crlf);
}

QByteArray Encode(const QString &text, const Format &format)
{
    // A text read in an older 8-bit encoding keeps it, unless the user typed a character
    // that encoding cannot hold: then the whole text moves to the system's encoding
    // rather than lose that character.
    QByteArray bytes = EncodeExactly(text, format);
    return bytes.isNull() ? encodeUtf8(text, format.crlf) : bytes;
}

Decoder::Decoder(const QByteArray &bytes)
    : m_bytes(bytes)
    , m_format(findFormat(bytes))
{
}

void Decoder::Next(QString &piece, qsizetype maxBytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(m_bytes.constData());
    const qsizetype size = m_bytes.size();
    qsizetype end = qMin(size, m_position + qMax<qsizetype>(maxBytes, kMinPieceBytes));
    // A piece ends before a character's continuation bytes, and never between the CR and
    // the LF of a pair: the editor would take them, given in two pieces, for two line ends.
    if (m_format.codec == Codec::System) {
        while (end < size && (in[end] & 0xC0) == 0x80)
            --end;
    }
    if (end < size && in[end] == '\n' && in[end - 1] == '\r')
        --end;
    piece.resize(end - m_position); // units never outnumber bytes; the buffer is kept
    QChar *out = piece.data();
    qsizetype written;
    if (m_format.codec == Codec::System) {
        QStringDecoder decoder(QStringDecoder::Utf8, kUtf8Flags);
        written = decoder.appendToBuffer(out, QByteArrayView(in + m_position, end - m_position)) - out;
        if (m_format.crlf)
            written = joinLineEnds(out, written);
    } else {
        written = decodeWindows1252(in + m_position, end - m_position, m_format.crlf, out);
    }
    piece.resize(written);
    m_position = end;
}

qsizetype DecodeInto(QByteArrayView bytes, Codec codec, QChar *out)
{
    // Short pieces that are plain ASCII (most of a language file's texts) read the same in
    // every encoding: widened in one pass the compiler runs on many bytes at once, they
    // skip the converter's set-up, which costs more than such a piece's conversion.
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    auto *units = reinterpret_cast<char16_t *>(out);
    unsigned char high = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        high |= in[i];
        units[i] = in[i];
    }
    if (high < 0x80)
        return bytes.size();
    switch (codec) {
    case Codec::System: {
        QStringDecoder decoder(QStringDecoder::Utf8, kUtf8Flags);
        return decoder.appendToBuffer(out, bytes) - out;
    }
    case Codec::Windows1252:
        return decodeWindows1252(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), false, out);
    }
    return 0;
}

QString DecodeAs(QByteArrayView bytes, Codec codec)
{
    QString text(bytes.size(), Qt::Uninitialized);
    text.truncate(DecodeInto(bytes, codec, text.data()));
    return text;
}

QString Decode(const QByteArray &bytes, Format *format)
{
    Decoder decoder(bytes);
    QString text;
    decoder.Next(text, bytes.size());
    if (format)
        *format = decoder.format();
    return text;
}

bool LooksLikeText(QByteArrayView bytes)
{
    qsizetype controls = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F)
            ++controls;
    }
    return controls * 100 <= bytes.size();
}

} // namespace ArchiveText
