#include "app/CArchiveDlg.h"
#include "update/CAboutDlg.h"

// The update check, the donation page and the About box.
void CArchiveDlg::OnCheckUpdate()
{
}

void CArchiveDlg::OnDonate()
{
}

void CArchiveDlg::OnAbout()
{
    CAboutDlg about;
    about.DoModal();
}
