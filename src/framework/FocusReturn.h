#pragma once
#include <QPointer>
#include <QWidget>

// Hands the keyboard back after a modal box or dialog: the window that was active when it
// opened (or the window of `owner` when none was) becomes active again, and the control
// that had the focus there gets it back. Without this, a window manager that does not
// reactivate the window under a closed one (or no window manager at all) leaves every
// window without the keyboard until the user clicks.
class FocusReturn
{
public:
    explicit FocusReturn(QWidget *owner = nullptr);
    ~FocusReturn();
    FocusReturn(const FocusReturn &) = delete;
    FocusReturn &operator=(const FocusReturn &) = delete;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};
