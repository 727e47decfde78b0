#pragma once
#include "framework/CDialog.h"

class CArchiveApp;
class CButtonST;
class QComboBox;

// The language dialog: lists the language files of the program folder, loads the
// chosen one and stores the choice. Its own texts stay English.
class CDlgLng : public CDialog
{
    Q_OBJECT
public:
    explicit CDlgLng(QWidget *parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void OnButtonOk();
    void OnButtonAbort();

    QComboBox *m_cbLanguage = nullptr;
    CButtonST *m_btnOk = nullptr;
    CButtonST *m_btnAbort = nullptr;
    CArchiveApp *m_pApp = nullptr;
};
