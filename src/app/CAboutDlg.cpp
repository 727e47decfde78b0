#include "app/CAboutDlg.h"

#include "app/CArchiveApp.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CHyperLink.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

CAboutDlg::CAboutDlg(QWidget *parent)
    : CDialog(DialogTemplates::About(), parent)
{
    MapCommand(Ctl::About::Donate, &CAboutDlg::OnDonate);
}

QWidget *CAboutDlg::CreateControl(const ControlTemplate &control)
{
    if (control.id != Ctl::About::Link)
        return nullptr;
    m_link = new CHyperLink(this);
    return m_link;
}

bool CAboutDlg::OnInitDialog()
{
    m_pApp = theApp();
    m_pApp->Language().TranslateWindow(this);
    SetDlgItemText(Ctl::About::Version, m_pApp->GetVersionText());
    const QString page = m_pApp->Language().LoadText(Str::HomePage);
    m_link->setText(page);
    m_link->SetUrl(page);
    m_link->SetUnderline(CHyperLink::UnderlineAlways);
    SetDlgItemText(Ctl::About::DonationText, m_pApp->Language().LoadText(Str::DonationRequest));
    // The heart of the main window's donation button: the same command, the same look.
    if (auto *donate = Item<CButtonST>(Ctl::About::Donate))
        donate->SetIcons(Ico::Donate);
    return true;
}

// The main window's donation command does the work, wherever the box was opened from.
void CAboutDlg::OnDonate()
{
    if (CDialog *mainWindow = m_pApp->GetMainWnd())
        mainWindow->SendCommand(Ctl::Donate);
}
