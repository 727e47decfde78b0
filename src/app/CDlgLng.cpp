#include "app/CDlgLng.h"

#include "app/CArchiveApp.h"
#include "framework/controls/CButtonST.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLocale>

#include <filesystem>
#include <system_error>

namespace {

// Whether the stored choice names the file just loaded. Where file names ignore case
// (Windows), spellings that differ in case name one file. Elsewhere Language=deutsch.lng
// does not name Deutsch.lng: taking them as one would end the dialog as if the user had
// aborted, and at start-up that ends the program. Two names of one file (a folder that
// ignores case) still count as one.
bool sameLanguageFile(const QString &stored, const QString &loaded)
{
#ifdef Q_OS_WIN
    if (stored.compare(loaded, Qt::CaseInsensitive) == 0)
        return true;
#else
    if (stored == loaded)
        return true;
#endif
    std::error_code error;
    return std::filesystem::equivalent(QFileInfo(stored).filesystemFilePath(), QFileInfo(loaded).filesystemFilePath(),
                                       error);
}

} // namespace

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

    m_pApp->Language().FillLanguageCombo(m_pApp->ProgramFolderPath(), m_cbLanguage);
    m_btnOk->SetIcons(Ico::Ok);
    m_btnOk->SetTipText(m_pApp->Language().LoadText(Str::Accept));
    m_btnAbort->SetIcons(Ico::Abort);
    m_btnAbort->SetTipText(m_pApp->Language().LoadText(Str::Abort));
    const int preferred = m_pApp->Language().PreferredLanguageFile(QLocale::system().name().section(QLatin1Char('_'), 0, 0));
    const int row = m_cbLanguage->findData(preferred);
    m_cbLanguage->setCurrentIndex(row >= 0 ? row : (m_cbLanguage->count() > 0 ? 0 : -1));
    return true;
}

void CDlgLng::OnButtonOk()
{
    CLanguage &language = m_pApp->Language();
    const int selected = m_cbLanguage->currentIndex();
    const QString path = selected < 0 ? QString() : language.GetLanguageFile(m_cbLanguage->itemData(selected).toInt());
    if (language.Load(path) != 0) {
        m_pApp->MessageBox(QStringLiteral("Error in the language file.\n\nPlease retray."), Box::Ok | Box::IconError);
        return;
    }
    m_pApp->UseLoadedLanguage();
    const QString stored = m_pApp->ProgramFolderPath() + m_pApp->Ini().ReadText(Setting::Language);
    if (sameLanguageFile(stored, language.GetFileName())) {
        EndDialog(IDCANCEL);
        return;
    }
    const QString fileName = language.GetFileName().isEmpty() ? QString() : QFileInfo(language.GetFileName()).fileName();
    m_pApp->Ini().WriteText(Setting::Language, fileName);
    EndDialog(IDOK);
}

void CDlgLng::OnButtonAbort()
{
    EndDialog(IDCANCEL);
}
