#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "resources/ResourceIds.h"
#include "lang/CDlgLng.h"

// The Language button: a new choice takes effect at the next start.
void CArchiveDlg::OnLanguage()
{
    CDlgLng dialog;
    if (dialog.DoModal() == IDCANCEL)
        return;
    m_pApp->m_language.ShowMessage(Str::RestartNeeded, Box::Ok | Box::IconWarning, 0);
    if (ConfirmCloseArchive())
        EndDialog(IDOK);
}
