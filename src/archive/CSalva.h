#pragma once
#include "framework/CDialog.h"

class CArchiveApp;

// The save question (dialog 131). In its save form it offers the open archive's password
// twice and saves, drops the changes after a confirmation, or aborts the command that
// asked. With an empty file name it is the new-file form of New: the name is typed, the
// Save button reads "Create" and there is no Don't save.
class CSalva : public CDialog
{
    Q_OBJECT
public:
    explicit CSalva(QWidget *parent = nullptr);

    QString m_strPassword;
    QString m_strRepeat;
    QString m_strFileName;
    QString m_strFolder; // the working folder; a new name must not be an archive there
    bool m_bAbort = false;
    bool m_bNewFile = false;
    bool m_bDontSaveByDefault = false; // Enter gives Don't save instead of Save

    // Ended from outside (the archive is being locked): as Abort, which loses nothing.
    void EndAsCancelled() override { OnAbort(); }

protected:
    bool OnInitDialog() override;
    void OnOK() override;     // Save, Enter
    void OnCancel() override; // Don't save, Esc, the close box

private:
    void OnAbort();
    bool IsTakenName(const QString &name) const;

    CArchiveApp *m_pApp = nullptr;
};
