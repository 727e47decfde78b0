#pragma once
#include "framework/CDialog.h"

class CArchiveApp;

// The password prompt: one masked field. Ok or Enter accepts, Esc cancels.
class CPwdOnly : public CDialog
{
    Q_OBJECT
public:
    explicit CPwdOnly(QWidget *parent = nullptr);

    QString m_strPassword; // the typed password once accepted
    QString m_strNotice;   // shown under the field when not empty ("Wrong password — ...")

protected:
    bool OnInitDialog() override;

private:
    void OnButtonOk();

    CArchiveApp *m_pApp = nullptr;
};
