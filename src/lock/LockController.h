#pragma once
#include "lock/LockPolicy.h"

#include <memory>

class LockPanel;
class ScreenLockWatcher;

// The lock state of the main window: when a lock is due (the policy, with the screen's lock
// watched while the setting asks for it), whether a lock waits for the running commands
// to end, and whether the lock panel stands in for the list and the editor. The window
// does the lock itself: it saves, closes or holds the archive and shows the panel.
class LockController
{
public:
    LockController();
    ~LockController();
    LockController(const LockController &) = delete;
    LockController &operator=(const LockController &) = delete;

    LockPolicy &Policy() { return m_policy; }
    const LockPolicy &Policy() const { return m_policy; }
    // The settings: an idle lock after `minutes` (0: none), and with the screen's lock.
    void Apply(int minutes, bool withScreen);

    // A lock waits for the running commands to end.
    bool Pending() const { return m_pending; }
    void SetPending(bool pending) { m_pending = pending; }
    // The lock panel stands in for the list and the editor: an edit is kept behind it.
    bool Held() const { return m_held; }
    void SetHeld(bool held) { m_held = held; }
    // The panel, once made (a child of the window, which owns it).
    LockPanel *Panel() const { return m_panel; }
    void SetPanel(LockPanel *panel) { m_panel = panel; }

private:
    LockPolicy m_policy;
    std::unique_ptr<ScreenLockWatcher> m_screenWatch; // while the screen's lock locks
    bool m_pending = false;
    bool m_held = false;
    LockPanel *m_panel = nullptr;
};
