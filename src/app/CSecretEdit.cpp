/*
 * Passes the base class's clipboard data to the guard's Offered, or without a guard marks it
 * secret directly, and returns that same object.
 */
#include "app/CSecretEdit.h"

#include "lock/ClipboardGuard.h"

CSecretEdit::CSecretEdit(ClipboardGuard *guard, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_guard(guard)
{
}

QMimeData *CSecretEdit::createMimeDataFromSelection() const
{
    QMimeData *selection = QPlainTextEdit::createMimeDataFromSelection();
    if (m_guard)
        m_guard->Offered(selection);
    else
        ClipboardGuard::MarkSecret(selection);
    return selection;
}
