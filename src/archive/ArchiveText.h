#pragma once
#include <QByteArray>
#include <QString>

// Archive text is bytes; the editor holds a QString. The bytes are read in the system's
// 8-bit encoding (UTF-8) with CR LF line ends; bytes that are not valid there (an
// archive written on a Windows machine, say) are read as Windows-1252, and a file with
// bare LF line ends keeps them. Encoding with the same format gives the same bytes back.
namespace ArchiveText {

enum class Codec { System, Windows1252, Latin1 };

struct Format
{
    Codec codec = Codec::System;
    bool crlf = true;
    bool operator==(const Format &other) const { return codec == other.codec && crlf == other.crlf; }
};

QString Decode(const QByteArray &bytes, Format *format);
QByteArray Encode(const QString &text, const Format &format);
// The text in exactly this format; a null array when its encoding cannot hold a character.
QByteArray EncodeExactly(const QString &text, const Format &format);

} // namespace ArchiveText
