/*
 * Turns one absolute path into a single line of UTF-8 ended by a newline, and back, with the same
 * path check and size limit in both directions.
 */
#include "core/desktop/HandOverMessage.h"

#include <QDir>
#include <QStringDecoder>

namespace HandOverMessage {

namespace {

bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool IsAcceptedPath(const QString &path)
{
    // One absolute path, as the sender made it: cleaned, so that what is opened is what the
    // path says at a glance.
    return !HasControlCharacter(path) && QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path;
}

} // namespace

QByteArray Encode(const QString &path)
{
    // An empty path is let through and becomes a lone newline, while an empty array means refusal.
    if (!path.isEmpty() && !IsAcceptedPath(path))
        return QByteArray();
    QByteArray message = path.toUtf8() + '\n';
    return message.size() > kMaxBytes ? QByteArray() : message;
}

std::optional<QString> Decode(const QByteArray &message)
{
    // The only newline must be the last byte, so "/a\n/b\n" is refused.
    if (message.size() > kMaxBytes || !message.endsWith('\n') || message.indexOf('\n') != message.size() - 1)
        return std::nullopt;
    const QByteArray line = message.left(message.size() - 1);
    // Stateless makes a character cut off at the end an error instead of being held for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = utf8.decode(line);
    if (utf8.hasError())
        return std::nullopt;
    if (path.isEmpty())
        return path;
    if (!IsAcceptedPath(path))
        return std::nullopt;
    return path;
}

} // namespace HandOverMessage
