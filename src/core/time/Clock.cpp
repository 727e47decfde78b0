/*
 * Supplies the clock behind Clock::Instance: a monotonic timer started at its first use, unless
 * SetInstance has put another in its place.
 */
#include "core/time/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace {

Clock *s_testClock = nullptr;

class SteadyClock : public Clock
{
public:
    SteadyClock() { m_started.start(); }

protected:
    qint64 Milliseconds() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started;
};

} // namespace

Clock::~Clock() = default;

qint64 Clock::UtcMilliseconds() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

Clock &Clock::Instance()
{
    // Looked at on every call, so a replacement counts at once.
    if (s_testClock)
        return *s_testClock;
    static SteadyClock steady;
    return steady;
}

void Clock::SetInstance(Clock *clock)
{
    s_testClock = clock;
}
