#pragma once
#include <QObject>

class QWidget;

// Enter released in a control reaches the application's main window, synchronously,
// with the control's number (the private message WM_USER_CONTROL_ENTER); the key then
// goes on to the control as usual.
//
// Only a release whose press reached the same control counts. A message box or dialog
// closes on the press of Enter and hands the focus back before the key comes up: that
// release belongs to the box, and acting on it would start a command nobody asked for.
class EnterKeyFilter : public QObject
{
    Q_OBJECT
public:
    // Watches control for the rest of its life.
    static void Install(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EnterKeyFilter(QWidget *control);
    bool m_bPressed = false; // Enter went down in this control and has not come up
};
