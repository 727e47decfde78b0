#pragma once
#include <QPlainTextEdit>

class ClipboardGuard;

// The editor of the open archive: what it gives to the clipboard, the X11 selection or a
// drag is marked secret and handed to the clipboard guard.
class CSecretEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    CSecretEdit(ClipboardGuard *guard, QWidget *parent = nullptr);

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    ClipboardGuard *m_guard;
};
