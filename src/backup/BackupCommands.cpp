#include "app/CArchiveDlg.h"

// Backup of the working folder's archives into one ZIP file, and restore from it.
void CArchiveDlg::OnBackup()
{
}

void CArchiveDlg::OnRestore()
{
}
