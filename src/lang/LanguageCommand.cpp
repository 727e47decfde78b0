#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CDlgLng.h"
#include "resources/ResourceIds.h"

// The Language button: a new choice takes effect at the next start, so the program ends
// as Exit ends it. Choosing the language in use changes nothing.
void CArchiveDlg::OnLanguage()
{
    CDlgLng dialog;
    if (dialog.DoModal() == IDCANCEL)
        return;
    // The new language is loaded already: the message comes in it.
    m_pApp->Language().ShowMessage(Str::RestartNeeded, Box::Ok | Box::IconWarning, 0);
    OnExit();
}
