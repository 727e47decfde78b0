#pragma once
#include "framework/CDialog.h"

class CArchiveApp;
class CHyperLink;

// The About box: the program's icon, name and version, its web page and the donation request.
class CAboutDlg : public CDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);

    CHyperLink *m_link = nullptr; // the web page, control 1012

protected:
    bool OnInitDialog() override;
    QWidget *CreateControl(const ControlTemplate &control) override;

private:
    void OnDonate();

    CArchiveApp *m_pApp = nullptr;
};
