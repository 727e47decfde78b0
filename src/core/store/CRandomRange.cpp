/*
 * Draws pseudo-random integers from a closed range by reducing the C library's rand() to the
 * range's width. The generator's state belongs to the library, so objects with different ranges
 * share one sequence, and Seed on one restarts it for the others. The message sink is shared by
 * the whole process too.
 */
#include "core/store/CRandomRange.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void writeToStandardError(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

std::function<void(const QString &)> &messageSink()
{
    static std::function<void(const QString &)> sink = writeToStandardError;
    return sink;
}

} // namespace

CRandomRange::CRandomRange()
{
    SetRange(0, 1);
}

void CRandomRange::SetRange(int low, int high)
{
    if (high < low) {
        const std::function<void(const QString &)> &sink = messageSink();
        if (sink)
            sink(QStringLiteral("Error: HIGH value cannot be less than LOW value!\nUsing defaults: High = 1, Low = 0"));
        m_nLow = 0;
        m_nHigh = 1;
        return;
    }
    m_nLow = low;
    m_nHigh = high;
}

void CRandomRange::Seed()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // Low 32 bits of the time plus the year, month and day, in wrapping arithmetic.
    uint32_t seed = uint32_t(uint64_t(now));
    // tm_year counts from 1900 and tm_mon from 0, which 1901 makes up for: 15 March 2024 adds 124
    // + 2 + 15 + 1901 = 2042, that is 2024 + 3 + 15.
    seed += uint32_t(local.tm_year) + uint32_t(local.tm_mon) + uint32_t(local.tm_mday) + 1901u;
    std::srand(seed);
}

int CRandomRange::Next() const
{
    // 64-bit arithmetic: the width of a range such as INT_MIN..INT_MAX does not fit an int.
    const int64_t width = int64_t(m_nHigh) - int64_t(m_nLow) + 1;
    // SetRange keeps high >= low, so the width is at least 1 and the remainder is defined. For
    // 127..255 the width is 129, and a rand() of 130 gives 128.
    return int(int64_t(m_nLow) + int64_t(std::rand()) % width);
}

void CRandomRange::SetMessageSink(std::function<void(const QString &)> sink)
{
    // An empty sink brings back the output to standard error.
    messageSink() = sink ? std::move(sink) : std::function<void(const QString &)>(writeToStandardError);
}
