#include "core/store/Scramble.h"

#include "core/store/FormatConstants.h"

#include <cstring>

namespace {

// Scrambles length bytes (no zero byte among them). The text's length is measured afresh
// before every step, so a byte that scrambles to zero ends the text there.
QByteArray scramble(const char *text, size_t length)
{
    QByteArray result(int(length), Qt::Uninitialized);
    size_t p = 0;
    for (; p < length; ++p) {
        const char scrambled = char(uint8_t(text[p]) ^ FormatConstants::kScrambleMask[p % 8]);
        if (scrambled == 0)
            break;
        result[int(p)] = scrambled;
    }
    result.truncate(int(p));
    return result;
}

} // namespace

QByteArray ScrambleBytes(const char *text)
{
    if (!text)
        return QByteArray();
    return scramble(text, std::strlen(text));
}

QByteArray ScrambleBytes(const QByteArray &text)
{
    // A zero byte inside the input ends the text, as for the zero-terminated form.
    return scramble(text.constData(), qstrnlen(text.constData(), size_t(text.size())));
}
