#include "archive/CSalva.h"

#include "app/CArchiveApp.h"
#include "archive/PathRules.h"
#include "controls/CButtonST.h"
#include "framework/Paths.h"
#include "resources/DialogTemplates.h"

#include <QFileInfo>

namespace {
constexpr int kNewFileHelpId = 176;
}

CSalva::CSalva(QWidget *parent)
    : CDialog(DialogTemplates::SaveChanges(), parent)
{
    MapCommand(3, &CSalva::OnAbort);
}

bool CSalva::OnInitDialog()
{
    m_pApp = theApp();
    CLanguage &language = m_pApp->m_language;
    // Translated before the fields are filled: a password or a name is never a text to
    // translate.
    language.TranslateWindow(this);

    auto *save = Item<CButtonST>(1);
    save->SetIcons(171);
    save->SetTipText(language.LoadText(134));
    auto *dontSave = Item<CButtonST>(2);
    dontSave->SetIcons(172);
    dontSave->SetTipText(language.LoadText(135));
    auto *abort = Item<CButtonST>(3);
    abort->SetIcons(170);
    abort->SetTipText(language.LoadText(110));

    SetDlgItemText(1001, m_strPassword);
    SetDlgItemText(1008, m_strPassword);

    m_bNewFile = m_strFileName.isEmpty();
    if (m_bNewFile) {
        SetWindowText(language.LoadText(144));
        save->setText(language.LoadText(145));
        save->SetTipText(language.LoadText(143));
        dontSave->hide();
        SetHelpId(kNewFileHelpId);
    } else {
        SetDlgItemText(1002, m_strFileName);
        EnableDlgItem(1002, false);
    }
    return true;
}

bool CSalva::IsTakenName(const QString &name) const
{
    const QString folder = m_strFolder.isEmpty() ? QStringLiteral(".") : m_strFolder;
    return QFileInfo::exists(PathRules::ArchiveFilePath(WithTrailingSeparator(folder), name));
}

void CSalva::OnOK()
{
    const QString fileName = GetDlgItemText(1002);
    const QString password = GetDlgItemText(1001);
    const QString repeat = GetDlgItemText(1008);
    CLanguage &language = m_pApp->m_language;

    // The name of an archive being saved is not typed here: it is the file's own, and
    // refusing it would leave its changes no way to be saved.
    if (m_bNewFile) {
        if (!PathRules::IsValidArchiveName(fileName)) {
            language.ShowMessage(146, Box::Ok | Box::IconError, 0);
            GetDlgItem(1002)->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (IsTakenName(fileName)) {
            language.ShowMessage(163, Box::Ok | Box::IconError, 0);
            GetDlgItem(1002)->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (password != repeat) {
        language.ShowMessage(103, Box::Ok | Box::IconError, 0);
        GetDlgItem(1008)->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_strFileName = fileName;
    m_strPassword = password;
    m_strRepeat = repeat;
    m_bAbort = false;
    EndDialog(IDOK);
}

void CSalva::OnCancel()
{
    if (m_pApp->m_language.ShowMessage(104, Box::YesNo | Box::IconQuestion | Box::DefButton2, 0) != Box::IdYes)
        return;
    m_bAbort = false;
    EndDialog(IDCANCEL);
}

void CSalva::OnAbort()
{
    m_bAbort = true;
    EndDialog(IDCANCEL);
}
