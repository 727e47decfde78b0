#pragma once
#include "framework/CDialog.h"

class CArchiveApp;

// The password prompt: the archive it is for, one masked field, Ok and Cancel. Ok or
// Enter accepts, Cancel or Esc cancels.
class CPwdOnly : public CDialog
{
    Q_OBJECT
public:
    explicit CPwdOnly(QWidget *parent = nullptr);

    QString m_strArchiveName; // the archive the password is for; empty: every archive of the list
    QString m_strPassword;    // the typed password once accepted
    QString m_strNotice;      // shown under the field when not empty ("Wrong password — ...")

protected:
    bool OnInitDialog() override;

private:
    void OnButtonOk();
    void ShowArchiveName();

    CArchiveApp *m_pApp = nullptr;
};
