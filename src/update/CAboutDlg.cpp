/*
 * Fills the About box from the language file when it opens, and passes its donation command on to
 * the main window. OnInitDialog stores the application pointer that OnDonate uses later, so it has
 * to run first.
 */
#include "update/CAboutDlg.h"

#include "app/CArchiveApp.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

#include <QLabel>

CAboutDlg::CAboutDlg(QWidget *parent)
    : CDialog(DialogTemplates::About(), parent)
{
    MapCommand(Ctl::About::Donate, &CAboutDlg::OnDonate);
}

bool CAboutDlg::OnInitDialog()
{
    m_pApp = theApp();
    m_pApp->m_language.TranslateWindow(this);
    SetDlgItemText(Ctl::About::Version, m_pApp->GetVersionText());
    const QString page = m_pApp->m_language.LoadText(Str::HomePage);
    if (auto *link = Item<QLabel>(Ctl::About::Link)) {
        link->setTextFormat(Qt::RichText);
        // The address is escaped because it goes into rich text, where & or < would be read as
        // markup.
        link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(page.toHtmlEscaped()));
        link->setOpenExternalLinks(true);
    }
    if (auto *request = Item<QLabel>(Ctl::About::DonationText)) {
        request->setWordWrap(true);
        request->setText(m_pApp->m_language.LoadText(Str::DonationRequest));
    }
    return true;
}

void CAboutDlg::OnDonate()
{
    // The donation is the main window's command; the About box only asks for it.
    if (CDialog *mainWindow = m_pApp->GetMainWnd())
        mainWindow->SendCommand(Ctl::Donate);
}
