#pragma once
#include "core/time/Clock.h"
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QFileSystemWatcher;

// The working folder and the open archive's file, watched for what other programs do to
// them. A burst of changes (a sync tool writing many files) makes one refresh, once it has
// been quiet a while and never later than the longest wait after its first change; a
// refresh that must wait is looked at again a little later. The folder itself is looked
// for now and then, since a folder renamed or moved away tells its watcher nothing.
//
// Every wait asks the clock it was given: a test's clock moves on by hand, and the watch
// looks again at once when it does.
class FolderWatch : public QObject
{
    Q_OBJECT
public:
    // How long the waits are (milliseconds).
    static constexpr int kQuietMs = 150;        // a burst is over after this long without a change
    static constexpr int kLongestWaitMs = 800;  // from a burst's first change to its refresh at most
    static constexpr int kRetryMs = 250;        // a refresh that had to wait, a folder that is gone
    static constexpr int kFolderCheckMs = 2000; // how often the folder is looked for

    // The clock is the caller's; once it is gone, the program's clock stands in.
    explicit FolderWatch(Clock &clock, QObject *parent = nullptr);

    // The paths watched from now on (what is not there cannot be watched).
    void Watch(const QStringList &paths);
    // Something changed on disk; folderGone: the working folder is not there (then the
    // refresh is looked at after kRetryMs, not at the end of a burst).
    void NoteChange(bool folderGone);
    // The due refresh could not be done now: it is looked at again after kRetryMs.
    void RetryLater();
    // The due refresh was done: the next change begins a new burst.
    void Refreshed() { m_nDueSince = -1; }
    // A refresh is due (it waits for the end of its burst, or to be retried).
    bool RefreshPending() const { return m_nDueAt >= 0; }

signals:
    void Changed();         // the watcher saw a change of a path watched
    void RefreshDue();      // time for the refresh
    void FolderCheckDue();  // time to look whether the folder is there

private:
    void Look();
    void ArmRefresh();
    qint64 Now() const;

    QPointer<Clock> m_clock;
    QFileSystemWatcher *m_watcher;
    QTimer m_refreshTimer;
    QTimer m_folderTimer;
    qint64 m_nDueSince = -1;   // when the first change of a burst was seen, -1 none
    qint64 m_nDueAt = -1;      // when the refresh is due, -1 none
    qint64 m_nFolderCheckAt;   // when the folder is looked for next
};
