#include "archive/CPwdOnly.h"

#include "app/CArchiveApp.h"
#include "controls/CButtonST.h"
#include "resources/DialogTemplates.h"

CPwdOnly::CPwdOnly(QWidget *parent)
    : CDialog(DialogTemplates::PasswordOnly(), parent)
{
    MapCommand(1014, &CPwdOnly::OnButtonOk);
}

bool CPwdOnly::OnInitDialog()
{
    m_pApp = theApp();
    m_pApp->m_language.TranslateWindow(this);
    auto *ok = Item<CButtonST>(1014);
    ok->SetIcons(166);
    ok->SetTipText(m_pApp->m_language.LoadText(109));
    return true;
}

void CPwdOnly::OnButtonOk()
{
    m_strPassword = GetDlgItemText(1001);
    EndDialog(IDOK);
}
