#pragma once
#include "framework/CDialog.h"

class CArchiveApp;

// The main window: the archive list, the editor and every command of the program.
class CArchiveDlg : public CDialog
{
    Q_OBJECT
public:
    explicit CArchiveDlg(QWidget *parent = nullptr);
    ~CArchiveDlg() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnClose() override { OnExit(); }

private:
    void OnExit();

    CArchiveApp *m_pApp = nullptr;
};
