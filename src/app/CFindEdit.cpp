#include "app/CFindEdit.h"

#include "framework/EnterKeyFilter.h"

#include <QKeyEvent>

// Sees the field's keys before its Enter filter does (the filter installed last is asked
// first): Shift+Enter goes to the handler and never reaches the main window as Enter. As
// there, only a release whose press reached the field counts.
class CFindEdit::ShiftEnterFilter : public QObject
{
public:
    explicit ShiftEnterFilter(CFindEdit *field)
        : QObject(field)
        , m_field(field)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide)
            m_bPressed = false;
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || !(key->modifiers() & Qt::ShiftModifier) || !m_field->m_shiftEnter)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::KeyPress) {
            if (!key->isAutoRepeat())
                m_bPressed = true;
            return true;
        }
        if (key->isAutoRepeat() || !m_bPressed)
            return true;
        m_bPressed = false;
        // A copy: the handler may close windows, and this field with them.
        const std::function<void()> handler = m_field->m_shiftEnter;
        handler();
        return true;
    }

private:
    CFindEdit *m_field;
    bool m_bPressed = false;
};

CFindEdit::CFindEdit(QWidget *parent)
    : QLineEdit(parent)
{
    EnterKeyFilter::Install(this);
    new ShiftEnterFilter(this);
}

void CFindEdit::SetShiftEnterHandler(std::function<void()> handler)
{
    m_shiftEnter = std::move(handler);
}
