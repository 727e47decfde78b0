/*
 * Hands the lock settings to the policy and owns a screen watcher while they ask for one.
 */
#include "lock/LockController.h"
#include "lock/ScreenLockWatcher.h"

LockController::LockController() = default;
// Defined here, where ScreenLockWatcher is a complete type, as unique_ptr needs to delete it.
LockController::~LockController() = default;

void LockController::Apply(int minutes, bool withScreen)
{
    m_policy.SetLockAfterMinutes(minutes);
    m_policy.SetLockWithScreen(withScreen);
    // An existing watcher is kept, so repeated calls do not connect ScreenLocked twice.
    if (withScreen && !m_screenWatch) {
        m_screenWatch = std::make_unique<ScreenLockWatcher>();
        QObject::connect(m_screenWatch.get(), &ScreenLockWatcher::ScreenLocked, &m_policy,
                         &LockPolicy::NoteScreenLocked);
    } else if (!withScreen) {
        m_screenWatch.reset();
    }
}
