#include "app/CFindEdit.h"

#include "framework/EnterKeyFilter.h"

CFindEdit::CFindEdit(QWidget *parent)
    : QLineEdit(parent)
{
    EnterKeyFilter::Install(this);
}
