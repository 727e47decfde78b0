#include "app/CArchiveDlg.h"

// Printing of the open archive.
void CArchiveDlg::OnPrint()
{
}
