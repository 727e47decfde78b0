/*
 * Shows text line by line, with added and removed lines coloured, and tables whose cells are
 * fetched on demand. HistoryLines keeps the whole text as one string with the offset where each
 * line starts, and cuts a row out when it is asked for. HistoryLineView owns such a model, fills
 * it through Show, and copies the selected rows to the clipboard marked as secret. HistoryTable
 * holds only headers and a row count, and asks a callback for each cell. The line model wipes its
 * text before replacing or dropping it.
 */
#include "archive/HistoryViews.h"

#include "core/store/SecureWipe.h"
#include "lock/ClipboardGuard.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

HistoryLines::HistoryLines(QObject *parent)
    : QAbstractListModel(parent)
{
}

HistoryLines::~HistoryLines()
{
    SecureWipe(m_text);
}

// Must come before SetText, which works out the row size from these; rows already there keep their
// old size.
void HistoryLines::SetLineMetrics(int characterWidth, int lineHeight)
{
    m_nCharacterWidth = characterWidth;
    m_nLineHeight = lineHeight;
}

// Takes the text over and leaves the caller's string empty. The kinds run parallel to the lines,
// one for each row from the first.
void HistoryLines::SetText(QString &text, QList<Kind> kinds)
{
    beginResetModel();
    SecureWipe(m_text);
    m_text = std::exchange(text, QString());
    m_kinds = std::move(kinds);
    m_starts.clear();
    m_starts.append(0);
    m_nWidest = 0;
    const QChar *begin = m_text.constData();
    const QChar *end = begin + m_text.size();
    // "ab\n\ncde" gives the starts 0, 3 and 4 and a widest line of 3. A text that ends in a line
    // break gets an empty last row, and an empty text gives one empty row.
    for (const QChar *at = begin;;) {
        const QChar *next = std::find(at, end, QLatin1Char('\n'));
        m_nWidest = std::max(m_nWidest, int(next - at));
        if (next == end)
            break;
        at = next + 1;
        m_starts.append(int(at - begin));
    }
    // Two characters are added to the longest line: 3 characters of 8 pixels make rows 40 wide.
    m_rowSize = QSize((m_nWidest + 2) * m_nCharacterWidth, m_nLineHeight);
    endResetModel();
}

// Leaves no rows at all, where SetText with an empty text leaves one.
void HistoryLines::Clear()
{
    beginResetModel();
    SecureWipe(m_text);
    m_text.clear();
    m_starts.clear();
    m_kinds.clear();
    m_nWidest = 0;
    m_rowSize = QSize();
    endResetModel();
}

QString HistoryLines::LinesOf(QList<int> rows) const
{
    // A selection may list its rows in another order; the copy follows the text.
    std::sort(rows.begin(), rows.end());
    QString lines;
    for (int row : std::as_const(rows)) {
        // The second test is for leading empty lines: when the first row is empty, the result is
        // still empty at the second row, yet a line break is due.
        if (!lines.isEmpty() || row != rows.first())
            lines += QLatin1Char('\n');
        lines += data(index(row), Qt::DisplayRole).toString();
    }
    return lines;
}

int HistoryLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_starts.size());
}

QVariant HistoryLines::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row >= m_starts.size())
        return {};
    // A row beyond the end of the kinds counts as Same.
    const Kind kind = row < m_kinds.size() ? m_kinds.at(row) : Same;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const int start = m_starts.at(row);
        // Stops before the line break: with starts 0, 3 and 4, row 0 runs from 0 to 2. The last
        // row has no next start and runs to the end of the text.
        const int end = row + 1 < m_starts.size() ? m_starts.at(row + 1) - 1 : int(m_text.size());
        return m_text.mid(start, end - start);
    }
    case Qt::SizeHintRole:
        return m_rowSize;
    case Qt::BackgroundRole:
        if (kind == Added)
            return QColor(0xd7, 0xf5, 0xd7);
        if (kind == Removed)
            return QColor(0xf8, 0xd8, 0xd8);
        return {};
    // Coloured rows set their text colour along with the background, so a dark theme's light text
    // does not land on a pale row.
    case Qt::ForegroundRole:
        if (kind == Added)
            return QColor(0x10, 0x40, 0x10);
        if (kind == Removed)
            return QColor(0x60, 0x10, 0x10);
        return {};
    default:
        return {};
    }
}

HistoryLineView::HistoryLineView(const QFont &font, QWidget *parent)
    : QListView(parent)
    , m_lines(this)
{
    setFont(font);
    // Lets the view measure one row for all of them, which holds because the model gives every row
    // the same size.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setModel(&m_lines);
    // A fixed font: the longest line's characters give the width of every row.
    const QFontMetrics metrics(font);
    m_lines.SetLineMetrics(metrics.horizontalAdvance(QLatin1Char('M')), metrics.lineSpacing() + 1);
}

void HistoryLineView::Show(QString &text, QList<HistoryLines::Kind> kinds)
{
    m_lines.SetText(text, std::move(kinds));
    // The keys move from the first line; nothing is selected until the user selects.
    if (m_lines.rowCount() > 0)
        selectionModel()->setCurrentIndex(m_lines.index(0), QItemSelectionModel::NoUpdate);
    scrollToTop();
}

void HistoryLineView::Clear()
{
    m_lines.Clear();
}

void HistoryLineView::keyPressEvent(QKeyEvent *event)
{
    // Caught before the base class, whose own copy would put only the current row on the
    // clipboard, without the secret mark.
    if (event->matches(QKeySequence::Copy)) {
        CopySelected();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void HistoryLineView::CopySelected()
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    // With nothing selected, the clipboard keeps what it has.
    if (rows.isEmpty())
        return;
    QString lines = m_lines.LinesOf(rows);
    auto *copied = new QMimeData;
    copied->setText(lines);
    SecureWipe(lines);
    ClipboardGuard::MarkSecret(copied);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(copied);
}

// The callback is kept for the model's lifetime and runs whenever a view asks for a cell, so
// whatever it refers to must live as long and cover every row below the count.
HistoryTable::HistoryTable(QStringList headers, Text text, QObject *parent)
    : QAbstractTableModel(parent)
    , m_headers(std::move(headers))
    , m_textOf(std::move(text))
{
}

// The reset makes views drop their selection and current row; RowChanged keeps both when only one
// row's texts differ.
void HistoryTable::SetRowCount(int rows)
{
    beginResetModel();
    m_nRows = rows;
    endResetModel();
}

void HistoryTable::RowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole});
}

int HistoryTable::rowCount(const QModelIndex &parent) const
{
    // A table has no rows beneath its cells, so a valid parent gives 0.
    return parent.isValid() ? 0 : m_nRows;
}

int HistoryTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant HistoryTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_nRows)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_textOf(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && m_rightAligned.contains(index.column()))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant HistoryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
