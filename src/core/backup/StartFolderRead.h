#pragma once
#include "core/archive/PathRules.h"
#include "core/store/FileStamp.h"

#include <QString>
#include <exception>
#include <thread>

// The working folder's clean-up at start (ZipBackup::FinishInterruptedRestore) and its
// reading, done on a thread of its own while the program builds its main window. The
// thread touches nothing but the folder; the object waits for it whenever it goes, so no
// path of the start leaves it running.
class StartFolderRead
{
public:
    explicit StartFolderRead(const QString &folder);
    ~StartFolderRead();
    StartFolderRead(const StartFolderRead &) = delete;
    StartFolderRead &operator=(const StartFolderRead &) = delete;

    // The folder as it was given.
    const QString &Folder() const { return m_folder; }
    // Waits for the clean-up; the folder's names as it left them. Asked for once.
    PathRules::FolderListing Take();
    // Whether the folder may have changed since the clean-up began: what the file system
    // tells of it differs, or its time is too close to the clock to tell. A watch started
    // after the reading asks this to miss nothing that came in between.
    bool MayHaveChanged() const;

private:
    QString m_folder;
    FileStamp m_before;
    qint64 m_startedNs = 0;
    PathRules::FolderListing m_listing; // the thread's until it is joined
    std::exception_ptr m_failure;
    std::thread m_thread;
};
