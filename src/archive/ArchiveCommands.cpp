#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"

// Placeholder bodies until the archive handling lands.
int CArchiveDlg::ReadArchive() { return 203; }
int CArchiveDlg::WriteArchive() { return 101; }
bool CArchiveDlg::ConfirmCloseArchive() { return true; }
bool CArchiveDlg::AskPassword() { return false; }
int CArchiveDlg::OpenSelectedArchive(bool) { return 0; }
void CArchiveDlg::UpdateControls() {}
void CArchiveDlg::OnOpen() {}
void CArchiveDlg::OnArchiveSelChange() {}
void CArchiveDlg::OnCloseArchive() {}
void CArchiveDlg::OnSaveArchive() {}
void CArchiveDlg::OnExit()
{
    if (ConfirmCloseArchive())
        EndDialog(IDOK);
}
