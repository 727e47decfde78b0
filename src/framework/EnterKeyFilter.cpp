#include "framework/EnterKeyFilter.h"

#include "framework/CAppBase.h"
#include "framework/CDialog.h"

#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

void NotifyEnterReleased(QWidget *control, QKeyEvent *event)
{
    if (event->isAutoRepeat() || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return;
    CAppBase *app = AfxGetApp();
    CDialog *mainWindow = app ? app->GetMainWnd() : nullptr;
    if (mainWindow)
        mainWindow->SendMessage(WM_USER_CONTROL_ENTER, control->property("ctrlId").toInt(), 0);
}
