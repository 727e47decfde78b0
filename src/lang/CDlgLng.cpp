/*
 * Lets the user pick a language file and loads it into the application's one catalogue straight
 * away. OnInitDialog fills the control pointers and m_pApp, which the OK handler reads, so it has
 * to run first. IDOK tells the caller that a different language was written to the settings, while
 * IDCANCEL stands both for Abort and for choosing the language already stored there.
 */
#include "lang/CDlgLng.h"

#include "app/CArchiveApp.h"
#include "controls/CButtonST.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

#include <QComboBox>
#include <QFileInfo>

CDlgLng::CDlgLng(QWidget *parent)
    : CDialog(DialogTemplates::SelectLanguage(), parent)
{
    MapCommand(Ctl::SelectLanguage::Ok, &CDlgLng::OnButtonOk);
    MapCommand(Ctl::SelectLanguage::Abort, &CDlgLng::OnButtonAbort);
}

bool CDlgLng::OnInitDialog()
{
    m_cbLanguage = Item<QComboBox>(Ctl::SelectLanguage::Languages);
    m_btnOk = Item<CButtonST>(Ctl::SelectLanguage::Ok);
    m_btnAbort = Item<CButtonST>(Ctl::SelectLanguage::Abort);
    m_pApp = theApp();

    m_pApp->m_language.FillLanguageCombo(m_pApp->m_strProgramFolder, m_cbLanguage);
    m_btnOk->SetIcons(Ico::Ok);
    m_btnOk->SetTipText(m_pApp->m_language.LoadText(Str::Accept));
    m_btnAbort->SetIcons(Ico::Abort);
    m_btnAbort->SetTipText(m_pApp->m_language.LoadText(Str::Abort));
    m_cbLanguage->setCurrentIndex(m_cbLanguage->count() > 0 ? 0 : -1);
    return true;
}

void CDlgLng::OnButtonOk()
{
    CLanguage &language = m_pApp->m_language;
    const int selected = m_cbLanguage->currentIndex();
    // The item data, not the row, holds the position GetLanguageFile expects. No selection gives
    // an empty path.
    const QString path = selected < 0 ? QString() : language.GetLanguageFile(m_cbLanguage->itemData(selected).toInt());
    if (language.Load(path, true) != 0) {
        m_pApp->MessageBox(QStringLiteral("Error in the language file.\n\nPlease retray."), Box::Ok | Box::IconError);
        // The dialog stays open after a failed load, so another language can be chosen.
        return;
    }
    const QString stored = m_pApp->m_strProgramFolder + m_pApp->m_ini.ReadText(SettingsKeys::Setup, SettingsKeys::Language);
    if (stored.compare(language.GetFileName(), Qt::CaseInsensitive) == 0) {
        EndDialog(IDCANCEL);
        return;
    }
    // Stored without its folder, because the comparison above puts m_strProgramFolder in front
    // again: folder + "x.lng" is kept as "x.lng".
    const QString fileName = language.GetFileName().isEmpty() ? QString() : QFileInfo(language.GetFileName()).fileName();
    m_pApp->m_ini.WriteText(SettingsKeys::Setup, SettingsKeys::Language, fileName);
    EndDialog(IDOK);
}

void CDlgLng::OnButtonAbort()
{
    EndDialog(IDCANCEL);
}
