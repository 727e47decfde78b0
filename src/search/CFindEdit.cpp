/*
 * Passes each key release to NotifyEnterReleased before QLineEdit handles the same event.
 */
#include "search/CFindEdit.h"

#include "framework/EnterKeyFilter.h"

#include <QKeyEvent>

CFindEdit::CFindEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

void CFindEdit::keyReleaseEvent(QKeyEvent *event)
{
    NotifyEnterReleased(this, event);
    QLineEdit::keyReleaseEvent(event);
}
