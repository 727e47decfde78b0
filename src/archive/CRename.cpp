#include "archive/CRename.h"

#include "app/CArchiveApp.h"
#include "framework/controls/CButtonST.h"
#include "core/archive/PathRules.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

CRename::CRename(QWidget *parent)
    : CDialog(DialogTemplates::Rename(), parent)
{
    MapCommand(Ctl::RenameArchive::Ok, &CRename::OnButtonOk);
}

bool CRename::OnInitDialog()
{
    m_pApp = theApp();
    // Translated before the names go in: a name is never a text to translate.
    m_pApp->Language().TranslateWindow(this);
    auto *ok = Item<CButtonST>(Ctl::RenameArchive::Ok);
    ok->SetIcons(Ico::Ok);
    ok->SetTipText(m_pApp->Language().LoadText(Str::Accept));
    SetDlgItemText(Ctl::RenameArchive::ActualName, m_strActualName);
    SetDlgItemText(Ctl::RenameArchive::NewName, m_strNewName);
    // The new name is what the user came to type.
    GetDlgItem(Ctl::RenameArchive::NewName)->setFocus(Qt::OtherFocusReason);
    return false;
}

void CRename::OnButtonOk()
{
    const QString name = GetDlgItemText(Ctl::RenameArchive::NewName);
    if (!PathRules::IsValidNewArchiveName(name)) {
        m_pApp->Language().ShowMessage(Str::FileNameNotValid, Box::Ok | Box::IconError, 0);
        GetDlgItem(Ctl::RenameArchive::NewName)->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_strNewName = name;
    EndDialog(IDOK);
}
