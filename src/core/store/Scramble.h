#pragma once
#include <QByteArray>

// Repeating 8-byte XOR scramble of a short zero-terminated text (the archive header's
// length fields and the program's fixed texts). Applying it twice restores the text;
// a byte that would scramble to zero ends the result there.
QByteArray ScrambleBytes(const char *text);
QByteArray ScrambleBytes(const QByteArray &text);
