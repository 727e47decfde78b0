#include "app/CArchiveDlg.h"

#include "app/CArchiveApp.h"
#include "resources/DialogTemplates.h"

CArchiveDlg::CArchiveDlg(QWidget *parent)
    : CDialog(DialogTemplates::Main(), parent)
{
    MapCommand(1003, &CArchiveDlg::OnExit);
}

CArchiveDlg::~CArchiveDlg() = default;

bool CArchiveDlg::OnInitDialog()
{
    m_pApp = theApp();
    m_pApp->m_language.TranslateWindow(this);
    SetWindowText(QStringLiteral("Tessaveldrimoor - ") + m_pApp->GetVersionText() + QStringLiteral(" - ")
                  + m_pApp->m_strTitleSuffix);
    return true;
}

void CArchiveDlg::OnExit()
{
    EndDialog(IDOK);
}
