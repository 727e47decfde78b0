#include "core/store/Rc4Crypt.h"

#include "core/store/FormatConstants.h"
#include "core/store/SecureWipe.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace {

QByteArray builtInDefaultKey()
{
    return QByteArray(reinterpret_cast<const char *>(FormatConstants::kDefaultKey),
                      int(sizeof(FormatConstants::kDefaultKey)));
}

QByteArray &defaultKeyStorage()
{
    static QByteArray key = builtInDefaultKey();
    return key;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// j = (j + value) mod 256 for a j below 256.
inline void AddByte(uint64_t &j, uint32_t value)
{
#if defined(__GNUC__) && defined(__x86_64__)
    asm("addb %b1, %b0" : "+r"(j) : "r"(value));
#else
    j = (j + value) & 0xFF;
#endif
}

} // namespace

void Rc4Crypt(unsigned char *data, size_t length, const unsigned char *key, int keyLength)
{
    Rc4Crypt(data, data, length, key, keyLength);
}

void Rc4Crypt(const unsigned char *in, unsigned char *out, size_t length, const unsigned char *key, int keyLength)
{
    if (length == 0)
        return;
    if (keyLength <= 0 || !key) {
        const QByteArray &defaultKey = DefaultKey();
        key = reinterpret_cast<const unsigned char *>(defaultKey.constData());
        keyLength = int(defaultKey.size());
    }
    if (keyLength > 256)
        keyLength = 256; // only the first 256 key bytes take part

    // Key schedule. K is laid out by repeating the key, so no division per byte. The
    // table holds each value in a word of its own: byte-wide loads and stores into a
    // table that is read back at once run markedly slower on common processors. It
    // starts a cache line, so its 1 KiB spans 16 lines rather than 17.
    alignas(64) uint32_t S[256];
    uint8_t K[256];
    for (uint32_t i = 0; i < 256; ++i)
        S[i] = i;
    for (int filled = 0; filled < 256; filled += keyLength) {
        const int chunk = keyLength < 256 - filled ? keyLength : 256 - filled;
        std::memcpy(K + filled, key, size_t(chunk));
    }
    for (uint32_t i = 0, j = 0; i < 256; ++i) {
        const uint32_t si = S[i];
        j = (j + si + K[i]) & 0xFF;
        S[i] = S[j];
        S[j] = si;
    }

    // Output generator. The one chain that runs from byte to byte is j += S[i]: j is
    // kept in a 64-bit register whose upper bits stay zero and added to as a byte, so
    // that the addition wraps by itself and the next load can use j at once (the
    // compiler would put a zero extension on the chain). The bytes are made in runs of
    // eight in which i does not wrap, so S[i] is a fixed offset from the run's start;
    // the eight key-stream bytes are gathered into one word, first byte lowest, and
    // XORed with the data read as a little-endian word. Each word is read before it is
    // written, so in and out may be the same buffer.
    uint64_t i = 0;
    uint64_t j = 0;
    auto next = [&S, &i, &j]() -> uint32_t {
        i = (i + 1) & 0xFF;
        const uint32_t si = S[i];
        AddByte(j, si);
        const uint32_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        return S[(si + sj) & 0xFF];
    };
    while (length > 0 && ((i + 1) & 7) != 0) {
        *out++ = uint8_t(*in++ ^ next());
        --length;
    }
    while (length >= 8) {
        uint32_t *const run = S + ((i + 1) & 0xFF);
        uint64_t stream = 0;
        for (int k = 0; k < 8; ++k) {
            const uint32_t si = run[k];
            AddByte(j, si);
            const uint32_t sj = S[j];
            S[j] = si;
            run[k] = sj;
            stream |= uint64_t(S[(si + sj) & 0xFF]) << (8 * k);
        }
        i = (i + 8) & 0xFF;
        qToLittleEndian<uint64_t>(qFromLittleEndian<uint64_t>(in) ^ stream, out);
        in += 8;
        out += 8;
        length -= 8;
    }
    while (length > 0) {
        *out++ = uint8_t(*in++ ^ next());
        --length;
    }
    // The state and the repeated key would give the key stream to anyone who reads this
    // stack later.
    SecureWipe(S, sizeof(S));
    SecureWipe(K, sizeof(K));
}

const QByteArray &DefaultKey()
{
    return defaultKeyStorage();
}

void SetDefaultKey(const QByteArray &key)
{
    defaultKeyStorage() = key.isEmpty() ? builtInDefaultKey() : key;
}

QByteArray DefaultKeyFromHex(const QString &hex)
{
    const QString text = hex.trimmed();
    if (text.isEmpty() || text.size() % 2 != 0)
        return QByteArray();
    QByteArray key;
    key.reserve(text.size() / 2);
    for (int n = 0; n < text.size(); n += 2) {
        const int high = hexDigit(text.at(n));
        const int low = hexDigit(text.at(n + 1));
        if (high < 0 || low < 0)
            return QByteArray();
        key.append(char(high * 16 + low));
    }
    return key;
}

QString DefaultKeyToHex(const QByteArray &key)
{
    return QString::fromLatin1(key.toHex());
}
