#include "archive/CRename.h"

#include "app/CArchiveApp.h"
#include "archive/PathRules.h"
#include "controls/CButtonST.h"
#include "resources/DialogTemplates.h"

CRename::CRename(QWidget *parent)
    : CDialog(DialogTemplates::Rename(), parent)
{
    MapCommand(1014, &CRename::OnButtonOk);
}

bool CRename::OnInitDialog()
{
    m_pApp = theApp();
    // Translated before the names go in: a name is never a text to translate.
    m_pApp->m_language.TranslateWindow(this);
    auto *ok = Item<CButtonST>(1014);
    ok->SetIcons(166);
    ok->SetTipText(m_pApp->m_language.LoadText(109));
    SetDlgItemText(1017, m_strActualName);
    SetDlgItemText(1016, m_strNewName);
    // The new name is what the user came to type.
    GetDlgItem(1016)->setFocus(Qt::OtherFocusReason);
    return false;
}

void CRename::OnButtonOk()
{
    const QString name = GetDlgItemText(1016);
    if (!PathRules::IsValidArchiveName(name)) {
        m_pApp->m_language.ShowMessage(146, Box::Ok | Box::IconError, 0);
        GetDlgItem(1016)->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_strNewName = name;
    EndDialog(IDOK);
}
