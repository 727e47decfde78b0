/*
 * Fills and reads the list while keeping its rows in one order without regard to case. Names enter
 * through AddString, which finds one name's place among rows already sorted, or through Refill,
 * which turns the rows shown into a whole new set. GetCurSel reads the selection and Refill the
 * current row, so SetCurSel keeps the two together.
 */
#include "app/CMyListBox.h"

#include "core/archive/ListOrder.h"
#include "framework/EnterKeyFilter.h"

CMyListBox::CMyListBox(QWidget *parent)
    : QListWidget(parent)
{
    EnterKeyFilter::Install(this);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own sorting would move rows away from the positions AddString and Refill insert them
    // at.
    setSortingEnabled(false);
    setUniformItemSizes(true);
}

int CMyListBox::AddString(const QString &text)
{
    // After every entry that equals it without regard to case, found by halves.
    int row = 0;
    int end = count();
    // Needs sorted rows. Adding "b" to a, B, c: middle 1 (B) compares equal, so row is 2; middle 2
    // (c) is greater, so end is 2 and "b" goes in at 2.
    while (row < end) {
        const int middle = row + (end - row) / 2;
        if (item(middle)->text().compare(text, Qt::CaseInsensitive) <= 0)
            row = middle + 1;
        else
            end = middle;
    }
    insertItem(row, text);
    return row;
}

void CMyListBox::Refill(QStringList names)
{
    ListOrder::Sort(names);
    if (count() == 0) {
        addItems(names);
        return;
    }
    const QList<ListOrder::Change> changes = ListOrder::Changes(Texts(), names);
    if (changes.isEmpty())
        return;
    // When most rows change (another folder) one fill is quicker than changes row by row.
    if (changes.size() > 64 && changes.size() > names.size() / 4) {
        clear();
        addItems(names);
        return;
    }
    // This row is from before the changes, while removeRows works on the list as it stands, so
    // both fit only when changes come from the bottom up.
    const int current = currentRow();
    bool currentRemoved = false;
    for (const ListOrder::Change &change : changes) {
        if (change.removed > 0) {
            currentRemoved = currentRemoved || (current >= change.row && current < change.row + change.removed);
            model()->removeRows(int(change.row), int(change.removed));
        }
        if (!change.inserted.isEmpty())
            insertItems(int(change.row), change.inserted);
    }
    // As after a fill anew: an entry that is gone leaves nothing selected.
    if (currentRemoved)
        SetCurSel(-1);
}

QStringList CMyListBox::Texts() const
{
    QStringList texts;
    texts.reserve(count());
    for (int row = 0; row < count(); ++row)
        texts.append(item(row)->text());
    return texts;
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
    // A row outside the list has no item and gives an empty string.
    const QListWidgetItem *entry = item(index);
    return entry ? entry->text() : QString();
}

int CMyListBox::FindPrefix(const QString &prefix) const
{
    for (int row = 0; row < count(); ++row) {
        if (item(row)->text().startsWith(prefix, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}
