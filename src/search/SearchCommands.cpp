#include "app/CArchiveDlg.h"

// Find in the open archive and in all archives.
void CArchiveDlg::OnFind()
{
}

void CArchiveDlg::OnFindAll()
{
}
