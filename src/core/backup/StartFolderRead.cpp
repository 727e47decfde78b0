/*
 * The constructor stamps the folder and the clock before its thread starts, giving MayHaveChanged
 * a state older than the clean-up; Take joins the thread, then hands over its listing or failure.
 */
#include "core/backup/StartFolderRead.h"

#include "core/backup/ZipBackup.h"

#include <QDateTime>

StartFolderRead::StartFolderRead(const QString &folder)
    : m_folder(folder)
    , m_before(FileStamp::StatusOf(folder))
    , m_startedNs(QDateTime::currentMSecsSinceEpoch() * 1'000'000)
{
    m_thread = std::thread([this] {
        try {
            ZipBackup::FinishInterruptedRestore(m_folder, &m_listing);
        } catch (...) {
            // An exception leaving the thread's function would end the program.
            m_failure = std::current_exception();
        }
    });
}

StartFolderRead::~StartFolderRead()
{
    // No longer joinable after Take.
    if (m_thread.joinable())
        m_thread.join();
}

PathRules::FolderListing StartFolderRead::Take()
{
    m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
    return std::move(m_listing);
}

bool StartFolderRead::MayHaveChanged() const
{
    // A folder missing at the start counts as changed.
    return !m_before.exists || FileStamp::TimeTooCoarse(m_before.modifiedNs, m_startedNs)
           || m_before.ChangeAt(m_folder, FileStamp::Look::StatusOnly) != FileStamp::Change::None;
}
