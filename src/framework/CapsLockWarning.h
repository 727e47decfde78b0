#pragma once
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// Whether Caps Lock is on, as the keyboard tells: on X11 its lock state through XKB, on
// Windows the key's toggle state. Nothing where the platform cannot tell.
namespace CapsLock {
std::optional<bool> State();
// Tests tell the state here (an empty function restores the keyboard's).
using Query = std::function<std::optional<bool>()>;
void SetQueryForTests(Query query);
} // namespace CapsLock

// Shows a dialog's warning label while Caps Lock is on, and hides it otherwise (and
// where the platform cannot tell). It looks again whenever a key is pressed or released
// in one of the password fields, a field gets the focus, or the window becomes active.
// Owned by the label.
class CapsLockWarning : public QObject
{
    Q_OBJECT
public:
    CapsLockWarning(QLabel *warning, const QList<QLineEdit *> &fields);

    void Update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_warning;
};
