/*
 * Presents the hits of a search as a table for Qt views, cutting long lines to a stretch around
 * the hit. SetResult takes a result over, builds the rows from it and leaves it emptied; the rows'
 * text is wiped when it is replaced, cleared or destroyed. Rows know their archive by its index
 * into m_names, so names and rows are exchanged together within one model reset.
 */
#include "core/search/SearchResults.h"

#include "core/store/SecureWipe.h"

#include <QSet>

namespace {

// A position that does not fall between the halves of a surrogate pair.
qsizetype wholeCharacter(const QString &text, qsizetype position)
{
    // Steps back, never forward: with a pair at 4 and 5, position 5 becomes 4. Used as a beginning
    // this takes the whole character in, used as an end it leaves it out.
    if (position > 0 && position < text.size() && text[position].isLowSurrogate() && text[position - 1].isHighSurrogate())
        return position - 1;
    return position;
}

// Overwrites the buffer itself, so every string that shares it loses its text as well. Call it
// only when none of them is needed any more.
void wipeInPlace(const QString &text)
{
    if (!text.isEmpty())
        SecureWipe(const_cast<QChar *>(text.constData()), size_t(text.size()) * sizeof(QChar));
}

} // namespace

SearchResults::SearchResults(QObject *parent)
    : QAbstractTableModel(parent)
{
}

SearchResults::~SearchResults()
{
    WipeRows();
}

// Changes the row count without telling the views, so outside the destructor it must run between
// beginResetModel and endResetModel.
void SearchResults::WipeRows()
{
    for (const Row &row : std::as_const(m_rows))
        wipeInPlace(row.shown);
    m_rows.clear();
}

// The archives must be the list that was searched, in the same order, because the result names
// them by index.
void SearchResults::SetResult(const QList<ArchiveSearch::Archive> &archives, ArchiveSearch::Result &result)
{
    beginResetModel();
    WipeRows();
    m_names.clear();
    for (const ArchiveSearch::Archive &archive : archives)
        m_names << archive.name;
    m_notSearched.clear();
    for (const ArchiveSearch::NotSearched &skipped : std::as_const(result.notSearched))
        m_notSearched.append({m_names.value(skipped.archive), skipped.skip, skipped.errorText});
    m_nArchivesWithHits = result.archivesWithHits;
    m_rows.reserve(result.hits.size());
    constexpr int kBefore = 40; // characters shown before the hit of a long line
    const QString ellipsis(QChar(0x2026));
    for (const ArchiveSearch::Found &found : std::as_const(result.hits)) {
        const ArchiveSearch::Hit &hit = found.hit;
        // Starts as a row that shows the whole line, sharing its buffer, with the hit at its own
        // column. The last three values are replaced below when the line is cut.
        Row row{found.archive, hit.line, int(hit.column), int(hit.length), hit.lineText, int(hit.column), int(hit.length)};
        const QString &line = hit.lineText;
        if (line.size() > kShownCharacters) {
            // A hit at column 100 gives begin 60, one at column 10 gives 0. The end is at least
            // the hit's own end, so a hit longer than the usual stretch widens it.
            const qsizetype begin = wholeCharacter(line, qMax<qsizetype>(0, hit.column - kBefore));
            qsizetype end = qMax(begin + kShownCharacters, hit.column + hit.length);
            end = wholeCharacter(line, qMin(end, line.size()));
            QString shown;
            // Two more for the ellipses. With the room reserved the appends do not move the
            // buffer, and a move could leave an unwiped piece of the line behind.
            shown.reserve(end - begin + 2);
            if (begin > 0)
                shown += ellipsis;
            shown += QStringView(line).sliced(begin, end - begin);
            if (end < line.size())
                shown += ellipsis;
            row.shown = shown;
            // Column 100 with begin 60 gives 41, the leading ellipsis counting as one character.
            // The length is held to end because wholeCharacter may have moved end back into the
            // hit.
            row.shownStart = int(hit.column - begin) + (begin > 0 ? 1 : 0);
            row.shownLength = int(qMin(hit.length, end - hit.column));
        }
        m_rows.append(row);
    }
    // The lines are held here now; what the search gave is wiped (the rows that show a
    // whole line share it, so those are wiped with the rows).
    for (const ArchiveSearch::Found &found : std::as_const(result.hits)) {
        // Needs its own loop: hits in one line share its text, so wiping during the first loop
        // would blank the line for the next hit.
        if (found.hit.lineText.size() > kShownCharacters)
            wipeInPlace(found.hit.lineText);
    }
    result.hits.clear();
    result.notSearched.clear();
    endResetModel();
}

void SearchResults::Clear()
{
    beginResetModel();
    WipeRows();
    m_names.clear();
    m_notSearched.clear();
    m_nArchivesWithHits = 0;
    endResetModel();
}

// Counts distinct names among the top-level rows of whichever model is given: rows named a, a and
// b give 2. Archives of the same name count as one.
int SearchResults::ArchivesOf(const QAbstractItemModel &model, int nameRole)
{
    QSet<QString> names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.insert(model.index(row, 0).data(nameRole).toString());
    return int(names.size());
}

// A table's cells have no children, so a valid parent gets 0.
int SearchResults::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SearchResults::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SearchResults::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (index.column() == ArchiveColumn)
            return m_names.value(row.archive);
        if (index.column() == LineColumn)
            return row.line;
        return row.shown;
    case Qt::TextAlignmentRole:
        if (index.column() == LineColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    // This role and those below answer alike in every column. Start and length here count within
    // the shown text, ellipsis included, while ColumnRole and LengthRole refer to the full line:
    // 41 against 100 in the case of a cut at 60.
    case HitStartRole:
        return row.shownStart;
    case HitLengthRole:
        return row.shownLength;
    case ArchiveNameRole:
        return m_names.value(row.archive);
    case LineRole:
        return row.line;
    case ColumnRole:
        return row.column;
    case LengthRole:
        return row.length;
    default:
        return QVariant();
    }
}

QVariant SearchResults::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QVariant();
    return m_headers.value(section);
}

// The rows are left alone, so no reset is needed. A section beyond the end of the list gets an
// empty title.
void SearchResults::SetHeaders(const QStringList &headers)
{
    m_headers = headers;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}
