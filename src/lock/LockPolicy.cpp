#include "lock/LockPolicy.h"
#include "core/time/Clock.h"

#include <algorithm>

namespace {

// The timer waits in steps no longer than this, so that any interval fits it.
constexpr qint64 kLongestStep = 60 * 60 * 1000;

} // namespace

LockPolicy::LockPolicy(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LockPolicy::OnTimeout);
    m_nLastInput = Clock::Now();
}

qint64 LockPolicy::IdleInterval() const
{
    return m_nMinutes > 0 ? qint64(m_nMinutes) * 60 * 1000 : 0;
}

void LockPolicy::SetLockAfterMinutes(int minutes)
{
    m_nMinutes = std::max(minutes, 0);
    m_nLastInput = Clock::Now();
    Restart();
}

void LockPolicy::SetLockWithScreen(bool withScreen)
{
    m_bWithScreen = withScreen;
}

void LockPolicy::Restart()
{
    const qint64 interval = IdleInterval();
    if (interval == 0) {
        m_timer.stop();
        return;
    }
    const qint64 left = std::max<qint64>(interval - (Clock::Now() - m_nLastInput), 0);
    m_timer.start(int(std::min(left, kLongestStep)));
    // A test's clock says when it moves on; the real one is waited for by the timer.
    connect(&Clock::Instance(), &Clock::Moved, this, &LockPolicy::OnClockMoved, Qt::UniqueConnection);
}

void LockPolicy::NoteInput()
{
    // Called for every input event: only the clock starts again; the timer, once armed,
    // finds out when it runs out.
    m_nLastInput = Clock::Now();
    if (!m_timer.isActive() && m_nMinutes > 0)
        Restart();
}

void LockPolicy::OnTimeout()
{
    const qint64 interval = IdleInterval();
    if (interval == 0)
        return;
    if (Clock::Now() - m_nLastInput < interval) {
        Restart();
        return;
    }
    m_timer.stop();
    emit LockDue(); // the timer stays off until the next input
}

void LockPolicy::OnClockMoved()
{
    if (m_timer.isActive()) // an idle lock may be due: the time it waits for may have come
        OnTimeout();
}

void LockPolicy::NoteScreenLocked()
{
    if (m_bWithScreen)
        emit LockDue();
}

const QList<LockPolicy::Choice> &LockPolicy::Choices()
{
    static const QList<Choice> choices{{0, false}, {0, true}, {5, true}, {15, true}, {60, true}};
    return choices;
}

int LockPolicy::ChoiceOf(int minutes, bool withScreen)
{
    const QList<Choice> &choices = Choices();
    for (int i = 0; i < choices.size(); ++i) {
        if (choices.at(i).minutes == minutes && choices.at(i).withScreen == withScreen)
            return i;
    }
    return -1;
}

LockPolicy::Action LockPolicy::ActionFor(const OpenArchive &archive)
{
    if (!archive.edited)
        return Action::Close;
    if (!archive.looksLikeText || archive.changedOnDisk)
        return Action::Hold;
    return Action::SaveThenClose;
}
