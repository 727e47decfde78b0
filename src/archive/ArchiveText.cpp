#include "archive/ArchiveText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace ArchiveText {

namespace {

QString decodeWith(const QByteArray &bytes, Codec codec, bool *ok)
{
    *ok = true;
    switch (codec) {
    case Codec::System: {
        QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(bytes);
        *ok = !decoder.hasError();
        return text;
    }
    case Codec::Windows1252: {
        QStringDecoder decoder("windows-1252", QStringConverter::Flag::Stateless);
        if (!decoder.isValid()) {
            *ok = false;
            return QString();
        }
        QString text = decoder.decode(bytes);
        *ok = !decoder.hasError();
        return text;
    }
    case Codec::Latin1:
        return QString::fromLatin1(bytes);
    }
    return QString();
}

QByteArray encodeWith(const QString &text, Codec codec)
{
    switch (codec) {
    case Codec::System: {
        QStringEncoder encoder(QStringConverter::System);
        return encoder.encode(text);
    }
    case Codec::Windows1252: {
        QStringEncoder encoder("windows-1252");
        if (encoder.isValid())
            return encoder.encode(text);
        return text.toLatin1();
    }
    case Codec::Latin1:
        return text.toLatin1();
    }
    return QByteArray();
}

bool canEncode(const QString &text, Codec codec)
{
    bool ok = false;
    const QString back = decodeWith(encodeWith(text, codec), codec, &ok);
    return ok && back == text;
}

} // namespace

QByteArray Encode(const QString &text, const Format &format)
{
    QString withLineEnds = text;
    if (format.crlf)
        withLineEnds.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // A text read in an older 8-bit encoding keeps it, unless the user typed a character
    // that encoding cannot hold: then the whole text moves to the system's encoding
    // rather than lose that character.
    if (format.codec != Codec::System && !canEncode(withLineEnds, format.codec))
        return encodeWith(withLineEnds, Codec::System);
    return encodeWith(withLineEnds, format.codec);
}

QString Decode(const QByteArray &bytes, Format *format)
{
    // The first reading that gives the same bytes back wins.
    for (Codec codec : {Codec::System, Codec::Windows1252, Codec::Latin1}) {
        bool ok = false;
        const QString raw = decodeWith(bytes, codec, &ok);
        if (!ok)
            continue;
        for (bool crlf : {true, false}) {
            QString text = raw;
            if (crlf)
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            const Format candidate{codec, crlf};
            if (Encode(text, candidate) == bytes) {
                if (format)
                    *format = candidate;
                return text;
            }
        }
    }
    if (format)
        *format = Format{Codec::Latin1, false};
    return QString::fromLatin1(bytes);
}

} // namespace ArchiveText
