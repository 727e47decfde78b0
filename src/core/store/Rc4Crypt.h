#pragma once
#include <cstddef>
#include <QByteArray>
#include <QString>

// RC4 as published, applied in place. A keyLength of 0 (or less) selects the default
// key (see DefaultKey()). Every call runs the key schedule afresh, so enciphering and
// deciphering are the same call and two calls with one key use the same key stream.
void Rc4Crypt(unsigned char *data, size_t length, const unsigned char *key, int keyLength);
// The same from one buffer into another (they may also be the same buffer): a copy and
// its encipherment in one pass over the bytes.
void Rc4Crypt(const unsigned char *in, unsigned char *out, size_t length, const unsigned char *key, int keyLength);

// The key used for archives without a password: the built-in value unless the
// settings file replaces it (set once at start-up).
const QByteArray &DefaultKey();
void SetDefaultKey(const QByteArray &key); // empty restores the built-in value

// Parses the hex text of the setting ("4b766e219d3e"; blanks around it are ignored).
// Returns an empty array for an empty or malformed text, meaning "use the built-in key".
QByteArray DefaultKeyFromHex(const QString &hex);
QString DefaultKeyToHex(const QByteArray &key); // lower-case hex, as the setting stores it
