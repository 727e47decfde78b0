#include "update/CAboutDlg.h"

#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "resources/DialogTemplates.h"

#include <QLabel>

CAboutDlg::CAboutDlg(QWidget *parent)
    : CDialog(DialogTemplates::About(), parent)
{
    MapCommand(1020, &CAboutDlg::OnDonate);
}

bool CAboutDlg::OnInitDialog()
{
    m_pApp = theApp();
    m_pApp->m_language.TranslateWindow(this);
    SetDlgItemText(1009, m_pApp->GetVersionText());
    const QString page = m_pApp->m_language.LoadText(142);
    if (auto *link = Item<QLabel>(1012)) {
        link->setTextFormat(Qt::RichText);
        link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(page.toHtmlEscaped()));
        link->setOpenExternalLinks(true);
    }
    if (auto *request = Item<QLabel>(1011)) {
        request->setWordWrap(true);
        request->setText(m_pApp->m_language.LoadText(140));
    }
    return true;
}

void CAboutDlg::OnDonate()
{
    if (auto *mainWindow = qobject_cast<CArchiveDlg *>(m_pApp->GetMainWnd()))
        mainWindow->OnDonate();
}
