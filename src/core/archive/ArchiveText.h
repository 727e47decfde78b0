#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Archive text is bytes; the editor holds a QString. The bytes are read in the system's
// 8-bit encoding (UTF-8) with CR LF line ends; bytes that are not valid there (an
// archive written on a Windows machine, say) are read as Windows-1252, and a file with
// bare LF line ends keeps them. Encoding with the same format gives the same bytes back.
namespace ArchiveText {

enum class Codec { System, Windows1252 };

struct Format
{
    Codec codec = Codec::System;
    bool crlf = true;
    bool operator==(const Format &other) const { return codec == other.codec && crlf == other.crlf; }
};

// How bytes are read: UTF-8 when they are strict UTF-8, else Windows-1252.
Codec CodecOf(QByteArrayView bytes);
// The whole text; *format (when given) tells how the bytes were read.
QString Decode(const QByteArray &bytes, Format *format);
// Bytes in the given encoding, as they are (no line-end handling): for a piece of a text
// whose encoding was found for the whole.
QString DecodeAs(QByteArrayView bytes, Codec codec);
// The same into `out`, which has room for bytes.size() units (never fewer are enough);
// returns the units written.
qsizetype DecodeInto(QByteArrayView bytes, Codec codec, QChar *out);

// Decoding piece by piece, so that a large text need not be held whole beside the
// editor's copy: the format is found when the decoder is made, then each piece is the
// next part of the text. The pieces together are exactly what Decode gives.
class Decoder
{
public:
    explicit Decoder(const QByteArray &bytes);
    Format format() const { return m_format; }
    bool AtEnd() const { return m_position >= m_bytes.size(); }
    // The next piece: about maxBytes bytes decoded into `piece` (its buffer is reused).
    // A piece never ends inside a character.
    void Next(QString &piece, qsizetype maxBytes);

private:
    static constexpr qsizetype kMinPieceBytes = 8;
    QByteArray m_bytes;
    Format m_format;
    qsizetype m_position = 0;
};

// Whether deciphered bytes look like a text a person wrote: at most 1 % of them are
// control bytes other than tab, CR and LF. A version-1 archive deciphered under a wrong
// password almost never passes.
bool LooksLikeText(QByteArrayView bytes);

QByteArray Encode(const QString &text, const Format &format);
// The text in exactly this format; a null array when its encoding cannot hold a character.
QByteArray EncodeExactly(const QString &text, const Format &format);

} // namespace ArchiveText
