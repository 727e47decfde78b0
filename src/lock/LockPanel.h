#pragma once
#include <QFrame>

class CButtonST;
class CLanguage;
class QLabel;
class QLineEdit;

// What the main window shows in place of the archive list and the editor while a lock
// keeps an edit it could not save: the archive's name, a password field with its Caps
// Lock warning, a line that says when the password typed was wrong, and OK. Enter in
// the field is OK. The window checks the password; the panel only takes it.
class LockPanel : public QFrame
{
    Q_OBJECT
public:
    explicit LockPanel(QWidget *parent = nullptr);

    // Shows the panel for that archive, the field empty and with the focus. Placed first,
    // so that a long name is shortened to the panel's width.
    void Show(const CLanguage &language, const QString &archiveName);
    void ShowWrongPassword(const CLanguage &language);
    // The password typed; the field is emptied.
    QString TakePassword();

    QLineEdit *PasswordField() const { return m_password; }
    CButtonST *OkButton() const { return m_ok; }
    QLabel *Notice() const { return m_notice; }
    QLabel *Prompt() const { return m_prompt; }
    QLabel *CapsLockLine() const { return m_capsLock; }

signals:
    void PasswordEntered();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_prompt;
    QLineEdit *m_password;
    QLabel *m_capsLock;
    QLabel *m_notice;
    CButtonST *m_ok;
};
