#pragma once
#include "framework/CDialog.h"

class CArchiveApp;

// The About box: the program's icon, name and version, its web page and the donation request.
class CAboutDlg : public CDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);

protected:
    bool OnInitDialog() override;

private:
    void OnDonate();

    CArchiveApp *m_pApp = nullptr;
};
