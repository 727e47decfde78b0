#include "archive/CPwdOnly.h"

#include "app/CArchiveApp.h"
#include "controls/CButtonST.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

CPwdOnly::CPwdOnly(QWidget *parent)
    : CDialog(DialogTemplates::PasswordOnly(), parent)
{
    MapCommand(Ctl::PasswordOnly::Ok, &CPwdOnly::OnButtonOk);
}

bool CPwdOnly::OnInitDialog()
{
    m_pApp = theApp();
    m_pApp->Language().TranslateWindow(this);
    auto *ok = Item<CButtonST>(Ctl::PasswordOnly::Ok);
    ok->SetIcons(Ico::Ok);
    ok->SetTipText(m_pApp->Language().LoadText(Str::Accept));
    return true;
}

void CPwdOnly::OnButtonOk()
{
    m_strPassword = GetDlgItemText(Ctl::PasswordOnly::Password);
    EndDialog(IDOK);
}
