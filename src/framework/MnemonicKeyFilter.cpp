#include "framework/MnemonicKeyFilter.h"

#include <QKeyEvent>
#include <QWidget>

bool MnemonicKeyFilter::IsStrayMnemonic(const QKeyEvent &event)
{
#ifdef Q_OS_MACOS
    // Option is how a Mac types accented letters and symbols.
    Q_UNUSED(event);
    return false;
#else
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Ctrl+Alt is how Windows reports AltGr; X11 reports AltGr without Alt.
    if (!(modifiers & Qt::AltModifier) || (modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    const QString text = event.text();
    return !text.isEmpty() && text.at(0).isPrint();
#endif
}

bool MnemonicKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Shortcuts (the enabled mnemonics among them) have had their turn before the press
    // is delivered; what arrives here would only become text.
    // Only fields that take typed text are guarded; a menu still takes Alt with its letters.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->testAttribute(Qt::WA_InputMethodEnabled)
        && IsStrayMnemonic(*static_cast<QKeyEvent *>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}
