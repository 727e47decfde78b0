#pragma once
#include <QObject>

class QKeyEvent;

// A key pressed with Alt is a mnemonic (the underlined letter of a button or label). When
// no enabled control takes it, Qt hands it on to the focused field as text, so Alt+B
// over a disabled "&Backup" would type "b" into a note. This filter drops such a key
// before any field sees it. AltGr and compose keys are not Alt here and type as usual.
class MnemonicKeyFilter : public QObject
{
    Q_OBJECT
public:
    // Whether a key press that no shortcut took would only type the letter of a mnemonic.
    static bool IsStrayMnemonic(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
