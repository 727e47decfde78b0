#pragma once
#include "framework/CDialog.h"

class CArchiveApp;

// The save question (dialog 131). In its save form it offers the open archive's password
// twice and saves, drops the changes after a confirmation, or aborts the command that
// asked. With an empty file name it is the new-file form of New: the name is typed, the
// Save button reads "Create" and there is no Don't save. When the caller offers it, a
// check box appears while the password typed differs from the archive's: change it in
// every archive of the folder that opens with the old one too.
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
    bool m_bOfferAlsoOthers = false;   // the check box may appear (save form only)
    bool m_bAlsoOthers = false;        // left with Save, the box shown and ticked

protected:
    bool OnInitDialog() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void OnOK() override;     // Save, Enter
    void OnCancel() override; // Don't save, Esc, the close box

private:
    void OnAbort();
    bool IsTakenName(const QString &name) const;
    void ShowAlsoOthers(bool show); // the check box, with room made for it
    bool m_bAlsoOthersShown = false;

    CArchiveApp *m_pApp = nullptr;
};
