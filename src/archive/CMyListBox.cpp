/*
 * A list widget whose order is kept by its own insertion code, with rows addressed by index and -1
 * standing for no row. Selection is set and read through the same index, so an index is good only
 * until the next insert or reset.
 */
#include "archive/CMyListBox.h"

#include "framework/EnterKeyFilter.h"

CMyListBox::CMyListBox(QWidget *parent)
    : QListWidget(parent)
{
    EnterKeyFilter::Install(this);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
}

int CMyListBox::AddString(const QString &text)
{
    int row = 0;
    // Passing over equal names as well puts a duplicate after the ones already there: "b" added to
    // "a", "B", "c" lands at row 2.
    while (row < count() && item(row)->text().compare(text, Qt::CaseInsensitive) <= 0)
        ++row;
    insertItem(row, text);
    return row;
}

void CMyListBox::ResetContent()
{
    clear();
}

int CMyListBox::GetCurSel() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void CMyListBox::SetCurSel(int index)
{
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1, QItemSelectionModel::Clear);
        return;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(index));
}

QString CMyListBox::GetText(int index) const
{
    const QListWidgetItem *entry = item(index);
    return entry ? entry->text() : QString();
}

int CMyListBox::FindPrefix(const QString &prefix) const
{
    for (int row = 0; row < count(); ++row) {
        // An empty prefix matches the first row, so -1 then means an empty list.
        if (item(row)->text().startsWith(prefix, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}
