#pragma once
#include "framework/DialogTemplate.h"

#include <QDialog>
#include <QHash>
#include <QRect>
#include <functional>

class QKeyEvent;
class QCloseEvent;
class QLabel;
class QPlainTextEdit;

// Private message that the archive list and the search fields send to the main window
// when Enter is released in them (wParam: their control number).
constexpr unsigned WM_USER_CONTROL_ENTER = 0x0400 + 1;

// A dialog's frame: a title bar with a close box, no minimise or maximise box.
inline Qt::WindowFlags DialogFrameFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint;
}

// Command numbers of the dialog's own OK and Cancel.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// A dialog built from a template. Controls are reached by number, clicks arrive as
// commands by number through the class's command table, Enter gives the default
// command, Esc and the close box give Cancel, F1 asks for help with the dialog's number.
class CDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CDialog(const DialogTemplate &dialogTemplate, QWidget *parent = nullptr);
    ~CDialog() override;

    int DoModal();                        // a modal run; returns the end code
    bool Create(QWidget *parent = nullptr); // a modeless window, shown
    void EndDialog(int result);


    QWidget *GetDlgItem(int id) const;
    template <class T>
    T *Item(int id) const
    {
        return qobject_cast<T *>(GetDlgItem(id));
    }
    QString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const QString &text);
    void EnableDlgItem(int id, bool enable);
    bool IsDlgItemEnabled(int id) const;
    QString GetWindowText() const { return windowTitle(); }
    void SetWindowText(const QString &text) { setWindowTitle(text); }

    // Every child control in template order (labels and group boxes included).
    QList<QWidget *> Controls() const { return m_controlOrder; }

    // Text of any kind of control, as the window text of a classic control.
    static QString ControlText(const QWidget *control);
    static void SetControlText(QWidget *control, const QString &text);

    // Dialog units to pixels by the classic base-unit rule, from the dialog's font.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;
    static QSize BaseUnits(const QFont &font);
    // The font of a template's face and size, as the dialog and its controls use it.
    static QFont DialogFont(const QString &face, int points);

    // Synchronous private messages (see WM_USER_CONTROL_ENTER).
    qintptr SendMessage(unsigned message, qintptr wParam, qintptr lParam);

    // Builds the controls and runs OnInitDialog once (DoModal and Create do it).
    void EnsureCreated();

    // Runs a command as a click on the control of that number would.
    void SendCommand(int id) { OnCommand(id); }
    // Runs it once the events waiting now are handled: a menu entry's command runs after
    // its menu has closed, and whoever triggered the entry (a screen reader's action) is
    // answered at once, not when the dialogs the command shows have ended.
    void PostCommand(int id);

    // Ends the dialog as its Cancel ends it, without a question (see CAppBase::EndModalRuns).
    virtual void EndAsCancelled() { EndDialog(IDCANCEL); }

    // A multi-line edit as a template's entry makes it; for a dialog that creates its own.
    static void SetUpMultiEdit(QPlainTextEdit *edit, const ControlTemplate &control);

protected:
    virtual bool OnInitDialog() { return true; }
    // Lets a dialog create the control of a template entry itself; null takes the default.
    virtual QWidget *CreateControl(const ControlTemplate &control) { Q_UNUSED(control); return nullptr; }
    virtual void OnCommand(int id);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual void OnClose() { OnCommand(IDCANCEL); }
    virtual void OnHelp();
    virtual qintptr OnMessage(unsigned message, qintptr wParam, qintptr lParam);

    template <class D>
    void MapCommand(int id, void (D::*handler)())
    {
        D *self = static_cast<D *>(this);
        m_commands.insert(id, [self, handler] { (self->*handler)(); });
    }
    void SetHelpId(int id); // the help topic, at first the template's number
    // The command that Enter gives when no push button has the focus; its button is
    // marked as the window's default, so that screen readers announce it as such.
    void SetDefaultId(int id);

    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;
    void accept() override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *createDefaultControl(const ControlTemplate &control);
    void nameControl(QWidget *widget, const ControlTemplate &control, QLabel *precedingLabel);
    void connectCommand(QWidget *control, int id);
    void markDefaultButton();
    void matchButtonCaptions();

    DialogTemplate m_template;
    QHash<int, QWidget *> m_controls;
    QList<QWidget *> m_controlOrder;
    QHash<int, std::function<void()>> m_commands;
    int m_nDefaultId = IDOK;
    bool m_bCreated = false;
    bool m_bFocusDefault = true;
    bool m_bEnding = false;
};
