/*
 * Notes the active window and its focus widget on construction and gives both back on destruction,
 * so the guard has to be constructed before the box opens and outlive it.
 */
#include "framework/FocusReturn.h"

#include <QApplication>

FocusReturn::FocusReturn(QWidget *owner)
{
    QWidget *window = QApplication::activeWindow();
    if (!window && owner)
        window = owner->window();
    m_window = window;
    if (window)
        m_focus = window->focusWidget();
}

FocusReturn::~FocusReturn()
{
    // The QPointer turns null if the window was deleted meanwhile; a hidden window must not be
    // raised either.
    if (!m_window || !m_window->isVisible())
        return;
    if (QApplication::activeWindow() != m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
    if (m_focus && m_focus->window() == m_window && m_focus->isVisible() && m_focus->isEnabled()) {
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    // That control went away or was disabled meanwhile: the first one that takes the
    // keyboard has it, as when the window opened.
    if (QWidget *current = m_window->focusWidget(); current && current->isEnabled() && current->isVisible())
        return;
    // The focus chain is a ring, so arriving back at the window means no candidate was left.
    for (QWidget *next = m_window->nextInFocusChain(); next && next != m_window; next = next->nextInFocusChain()) {
        if (next->window() == m_window && next->isEnabled() && next->isVisible() && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
