#pragma once
#include "framework/CDialog.h"

class CArchiveApp;

// The save question (dialog 131). In its save form it offers the open archive's password
// twice and saves, drops the changes after a confirmation, or aborts the command that
// asked. With an empty file name it is the new-file form of New: the name is typed, the
// Save button reads "Create" and there is no Don't save. When the caller offers it, a
// check box appears while the password typed differs from the archive's: change it in
// every archive of the folder that opens with the old one too. Under the password fields
// a bar shows the strength of the password typed and how long guessing it takes with the
// protection the "Modern protection" box chooses; a line under the box says, while it is
// unticked, what version 2 leaves open.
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
    // The "Modern protection (version 3)" box: ticked on entry when the archive is saved as
    // version 3, and what the user chose. m_bWasModern: the archive is version 3 now, so
    // unticking the box asks first.
    bool m_bModern = false;
    bool m_bWasModern = false;

    // Ended from outside (the archive is being locked): as Abort, which loses nothing.
    void EndAsCancelled() override { OnAbort(); }

protected:
    QWidget *CreateControl(const ControlTemplate &control) override;
    bool OnInitDialog() override;
    void OnOK() override;     // Save, Enter
    void OnCancel() override; // Don't save, Esc, the close box

private:
    void OnAbort();
    bool ConfirmOlderProtection(); // before the box is unticked, however that comes about
    void OnModernChanged();
    void UpdateStrength();
    QString GuessTimeText(double seconds) const;
    bool IsTakenName(const QString &name) const;
    void ShowAlsoOthers(bool show); // the check box, with room made for it
    bool m_bAlsoOthersShown = false;

    CArchiveApp *m_pApp = nullptr;
    bool m_bOlderConfirmed = false; // the user said Yes to the older protection
    double m_dVersion3Rate = 0;     // guesses per second against version 3, once asked for
};
