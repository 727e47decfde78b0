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
    m_pApp->m_language.TranslateWindow(this);
    auto *ok = Item<CButtonST>(Ctl::PasswordOnly::Ok);
    ok->SetIcons(Ico::Ok);
    ok->SetTipText(m_pApp->m_language.LoadText(Str::Accept));
    if (!m_strNotice.isEmpty()) {
        SetDlgItemText(Ctl::PasswordOnly::Notice, m_strNotice);
        GetDlgItem(Ctl::PasswordOnly::Notice)->show();
    }
    return true;
}

void CPwdOnly::OnButtonOk()
{
    m_strPassword = GetDlgItemText(Ctl::PasswordOnly::Password);
    EndDialog(IDOK);
}
