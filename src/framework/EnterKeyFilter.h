#pragma once

class QKeyEvent;
class QWidget;

// When Enter is released in a control, tells the application's main window, synchronously,
// with the control's number (the private message WM_USER_CONTROL_ENTER). The key then
// goes on to the control as usual.
void NotifyEnterReleased(QWidget *control, QKeyEvent *event);
