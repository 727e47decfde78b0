/*
 * Turns notices of changes on disk into paced signals. NoteChange and RetryLater set a due time,
 * ArmRefresh sets the timer to it, and Look emits whatever has come due. The watcher's notices
 * only go out as Changed: the owner answers by calling NoteChange, and calls Refreshed after a
 * refresh so that the next burst counts from its own first change. Due times are clock readings,
 * so a Look that comes early emits nothing and sets the timers again.
 */
#include "archive/FolderWatch.h"
#include "core/time/Clock.h"

#include <QFileSystemWatcher>

#include <algorithm>

FolderWatch::FolderWatch(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(&clock)
    , m_watcher(new QFileSystemWatcher(this))
    , m_nFolderCheckAt(clock.Read() + kFolderCheckMs)
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::Changed);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &FolderWatch::Changed);
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &FolderWatch::Look);
    m_folderTimer.setSingleShot(true);
    connect(&m_folderTimer, &QTimer::timeout, this, &FolderWatch::Look);
    m_folderTimer.start(kFolderCheckMs);
    // A test's clock says when it moves on; the real one is waited for by the timers.
    connect(&clock, &Clock::Moved, this, &FolderWatch::Look);
}

qint64 FolderWatch::Now() const
{
    return m_clock ? m_clock->Read() : Clock::Now();
}

// Paths already watched are left alone. Qt stops watching a file that is removed or renamed, so
// calling this again with the same list picks the file up once it is back.
void FolderWatch::Watch(const QStringList &wanted)
{
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            m_watcher->removePath(path);
    }
    for (const QString &path : wanted) {
        if (!watched.contains(path))
            m_watcher->addPath(path);
    }
}

void FolderWatch::NoteChange(bool folderGone)
{
    const qint64 now = Now();
    if (m_nDueSince < 0)
        m_nDueSince = now;
    // In a burst that began at 0, a change at 700 moves the due time to 850, and one at 800 leaves
    // it there. With no due time set, a change sets one however old the burst is.
    if (folderGone)
        m_nDueAt = now + kRetryMs;
    else if (m_nDueAt < 0 || now - m_nDueSince < kLongestWaitMs)
        m_nDueAt = now + kQuietMs; // a burst that went on too long keeps the time it had
    ArmRefresh();
}

void FolderWatch::RetryLater()
{
    m_nDueAt = Now() + kRetryMs;
    ArmRefresh();
}

void FolderWatch::ArmRefresh()
{
    if (m_nDueAt < 0)
        m_refreshTimer.stop();
    else
        m_refreshTimer.start(int(std::max<qint64>(m_nDueAt - Now(), 0)));
}

void FolderWatch::Look()
{
    const qint64 now = Now();
    if (now >= m_nFolderCheckAt) {
        m_nFolderCheckAt = now + kFolderCheckMs;
        emit FolderCheckDue();
    }
    // A single-shot timer has to be started again on each pass. A pass 500 ms into the period
    // starts it with the 1500 that remain.
    m_folderTimer.start(int(std::max<qint64>(m_nFolderCheckAt - now, 0)));

    if (m_nDueAt >= 0 && now >= m_nDueAt) {
        // Cleared before the signal, or it would wipe out the time a slot has just set.
        m_nDueAt = -1;
        emit RefreshDue(); // which may ask for the next at once (RetryLater, NoteChange)
    }
    ArmRefresh();
}
