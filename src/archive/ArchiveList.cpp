#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"

// Placeholder bodies until the archive list lands.
void CArchiveDlg::InitWorkingFolder() {}
void CArchiveDlg::RefreshArchiveList() {}
void CArchiveDlg::OnNew() {}
void CArchiveDlg::OnDelete() {}
void CArchiveDlg::OnRename() {}
void CArchiveDlg::OnChangeFolder() {}
void CArchiveDlg::OnRememberFolder() {}
