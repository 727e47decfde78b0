#include "framework/EnterKeyFilter.h"

#include "framework/CAppBase.h"
#include "framework/CDialog.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace {
bool isEnter(const QKeyEvent *event)
{
    return !event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}
} // namespace

EnterKeyFilter::EnterKeyFilter(QWidget *control)
    : QObject(control)
{
    control->installEventFilter(this);
}

void EnterKeyFilter::Install(QWidget *control)
{
    new EnterKeyFilter(control);
}

bool EnterKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isEnter(static_cast<QKeyEvent *>(event)))
            m_bPressed = true;
        break;
    case QEvent::FocusOut:
    case QEvent::Hide:
        // The key may come up anywhere now; its release here would be a stray one.
        m_bPressed = false;
        break;
    case QEvent::KeyRelease: {
        if (!isEnter(static_cast<QKeyEvent *>(event)) || !m_bPressed)
            break;
        m_bPressed = false;
        CAppBase *app = AfxGetApp();
        CDialog *mainWindow = app ? app->GetMainWnd() : nullptr;
        if (!mainWindow)
            break;
        // The command may close windows; keep the release from reaching a deleted control.
        QPointer<QObject> alive(watched);
        mainWindow->SendMessage(WM_USER_CONTROL_ENTER, watched->property("ctrlId").toInt(), 0);
        return alive.isNull();
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
