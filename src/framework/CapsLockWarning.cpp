#include "framework/CapsLockWarning.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>


namespace {

CapsLock::Query &testQuery()
{
    static CapsLock::Query query;
    return query;
}

// The keyboard's own answer; below, as the platform headers define names that clash with Qt's.
std::optional<bool> keyboardState();

} // namespace

namespace CapsLock {

std::optional<bool> State()
{
    if (testQuery())
        return testQuery()();
    return keyboardState();
}

void SetQueryForTests(Query query)
{
    testQuery() = std::move(query);
}

} // namespace CapsLock

CapsLockWarning::CapsLockWarning(QLabel *warning, const QList<QLineEdit *> &fields)
    : QObject(warning)
    , m_warning(warning)
{
    for (QLineEdit *field : fields)
        field->installEventFilter(this);
    if (QWidget *window = warning->window())
        window->installEventFilter(this);
    Update();
}

void CapsLockWarning::Update()
{
    m_warning->setVisible(CapsLock::State().value_or(false));
}

bool CapsLockWarning::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
    case QEvent::Show:
        // The key's own press changes the state after its event: look once it is through.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            QMetaObject::invokeMethod(this, &CapsLockWarning::Update, Qt::QueuedConnection);
        else
            Update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Xlib defines KeyPress, Bool and others as macros: its header comes after all other code.
#if defined(TESSA_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>
#include <X11/XKBlib.h>
#endif
#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

std::optional<bool> keyboardState()
{
#if defined(TESSA_HAVE_X11) && QT_CONFIG(xcb)
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        Display *display = x11->display();
        XkbStateRec state;
        if (display && XkbGetState(display, XkbUseCoreKbd, &state) == Success)
            return (state.locked_mods & LockMask) != 0;
    }
    return std::nullopt;
#elif defined(Q_OS_WIN)
    return (GetKeyState(VK_CAPITAL) & 1) != 0;
#else
    return std::nullopt;
#endif
}


} // namespace
