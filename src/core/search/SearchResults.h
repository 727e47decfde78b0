#pragma once
#include "core/search/ArchiveSearch.h"

#include <QAbstractTableModel>
#include <QStringList>

// The hits of a search over archives as a table: Archive | Line | Text, one row per hit,
// in the order searched. The Text column shows the hit's line (a long one cut to the part
// around the hit) and tells where the hit stands in what it shows, so a view can mark it.
// It holds the lines of the hits and nothing else of the texts; Clear() wipes them.
class SearchResults : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ArchiveColumn, LineColumn, TextColumn, ColumnCount };
    enum Role {
        HitStartRole = Qt::UserRole + 1, // the hit's start in the shown text (int)
        HitLengthRole,                   // its length there (int)
        ArchiveNameRole,                 // the archive's name (QString), in every column
        LineRole,                        // the line, from 1 (int)
        ColumnRole,                      // the hit's start in its whole line (int)
        LengthRole,                      // its whole length (int)
    };
    // Where a hit is, as a window opens it.
    struct HitPlace
    {
        QString archive;
        int line = 0;   // from 1
        int column = 0; // in the line's characters
        int length = 0;
    };

    // A longer line is shown as the part of it around its hit.
    static constexpr int kShownCharacters = 160;

    explicit SearchResults(QObject *parent = nullptr);
    ~SearchResults() override;

    // Takes a search's result (wiping it) over the archives it searched.
    void SetResult(const QList<ArchiveSearch::Archive> &archives, ArchiveSearch::Result &result);
    // Wipes the lines it holds and empties the table.
    void Clear();

    int HitCount() const { return int(m_rows.size()); }
    int ArchiveCount() const { return m_nArchivesWithHits; }
    // The archives that could not be searched, by name, with why.
    struct NotSearched
    {
        QString name;
        ArchiveSearch::Skip skip;
        QString errorText;
    };
    const QList<NotSearched> &NotSearchedArchives() const { return m_notSearched; }

    // The hits of the rows given (rows of this model) and how many archives they are in.
    static int ArchivesOf(const QAbstractItemModel &model, int nameRole = ArchiveNameRole);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The column titles, as the window's language has them.
    void SetHeaders(const QStringList &headers);

private:
    struct Row
    {
        int archive;
        int line;
        int column;
        int length;
        QString shown; // the line, or the part of it around the hit
        int shownStart;
        int shownLength;
    };
    void WipeRows();

    QStringList m_names;
    QList<Row> m_rows;
    QList<NotSearched> m_notSearched;
    QStringList m_headers;
    int m_nArchivesWithHits = 0;
};
