/*
 * Runs three commands of the main window. The update check blocks until the updater returns;
 * m_bUpdateCheckRunning is set around it, and UpdateControls is called after each change of the
 * flag. The result picks the text, and a newer version also leads to a question whether to open
 * the download page.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "framework/CWaitCursor.h"
#include "framework/OpenUrl.h"
#include "resources/ResourceIds.h"
#include "app/CAboutDlg.h"
#include "update/CAutoUpdater.h"

// The update check, the donation page and the About box.
void CArchiveDlg::OnCheckUpdate()
{
    const CLanguage &language = m_pApp->Language();
    CAutoUpdater updater;
    QWidget *button = GetDlgItem(Ctl::CheckUpdate);
    // Read before UpdateControls, because a button that gets disabled loses the focus. It is true
    // only for a button that exists, so setFocus below needs no null check.
    const bool hadFocus = button && button->hasFocus();
    m_bUpdateCheckRunning = true;
    UpdateControls();
    CAutoUpdater::Result result;
    {
        // The block destroys the wait cursor object before a message box opens.
        CWaitCursor wait;
        result = updater.CheckForUpdate(language.LoadText(Str::VersionFolder), QStringLiteral("Tessaveldrimoor.txt"));
    }

    QString version;
    QString message;
    if (result == CAutoUpdater::NotNewer) {
        version = updater.GetLocalVersion();
        message = language.LoadText(Str::LatestVersion);
    } else if (result == CAutoUpdater::NewerAvailable) {
        version = updater.GetLocalVersion();
        message = language.FormatText(Str::NewVersion, {updater.GetRemoteVersion()});
    } else {
        message = language.LoadText(Str::UpdateCheckFailed);
    }
    // After a failed check version is still empty, so the line holds the name, the arrow and the
    // failure text.
    const QString line = QStringLiteral("Tessaveldrimoor ") + version + QStringLiteral(" --> ") + message;
    m_bUpdateCheckRunning = false;
    UpdateControls();
    if (hadFocus)
        button->setFocus();

    if (result == CAutoUpdater::NewerAvailable) {
        const QString page = language.LoadText(Str::DownloadPage);
        const QString question = language.LoadText(Str::DownloadNow);
        const QString text = line + QStringLiteral("\n\n") + question + QStringLiteral("\n");
        if (m_pApp->MessageBox(text, Box::YesNo | Box::IconInformation) == Box::IdYes)
            OpenUrlForUser(page, ShowMode::Normal);
    } else {
        m_pApp->MessageBox(line, Box::Ok | Box::IconInformation);
    }
}

void CArchiveDlg::OnDonate()
{
    const CLanguage &language = m_pApp->Language();
    OpenUrlForUser(language.LoadText(Str::DonationAddress) + m_pApp->DonationRecipient() +
                language.LoadText(Str::DonationArguments),
            ShowMode::Normal);
}

void CArchiveDlg::OnAbout()
{
    CAboutDlg about;
    about.DoModal();
}
