#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// What a second start of the program sends to the copy already running: one line, the
// absolute path of the file to open (UTF-8), or an empty line when it only brings that
// window to the front. The line comes from outside the program: anything else is refused.
namespace HandOverMessage {

// The longest message taken, line end included; longer ones are refused unread.
inline constexpr int kMaxBytes = 4096;

// The message for `path` (absolute; empty for none). Empty when no message can carry it.
QByteArray Encode(const QString &path);

// The path a complete message (its line end included) carries: an empty string for a
// message that only raises the window, nothing for one that is refused (too long, not
// UTF-8, a control character, not one absolute path, a path with "." or ".." parts).
std::optional<QString> Decode(const QByteArray &message);

} // namespace HandOverMessage
