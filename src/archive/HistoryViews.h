#pragma once
#include <QAbstractTableModel>
#include <QListView>
#include <QSize>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <functional>

// The History window's tables. Both give their views only what is painted: a view over
// them lays out the visible rows and nothing else, however long the text or the list.

// A text as rows of its lines (split at '\n'), each line optionally marked as added or
// removed. It holds the text once; Clear() wipes it.
class HistoryLines : public QAbstractListModel
{
public:
    enum Kind : quint8 { Same, Added, Removed };

    explicit HistoryLines(QObject *parent = nullptr);
    ~HistoryLines() override;

    // Shows `text` (taken, left empty); `kinds`: the kind of each line, none: all Same.
    void SetText(QString &text, QList<Kind> kinds = {});
    void Clear();
    // The text as given, lines joined with '\n'.
    const QString &Text() const { return m_text; }
    // The lines of these rows joined with '\n', in the text's order.
    QString LinesOf(QList<int> rows) const;
    // The characters of the longest line.
    int WidestLine() const { return m_nWidest; }
    // Every row is as high as a line and as wide as the longest in characters this wide
    // (views take all rows as large as one).
    void SetLineMetrics(int characterWidth, int lineHeight);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QString m_text;
    QList<int> m_starts; // where each line starts in m_text
    QList<Kind> m_kinds;
    int m_nWidest = 0;
    QSize m_rowSize;
    int m_nCharacterWidth = 0;
    int m_nLineHeight = 0;
};

// A read-only view of a HistoryLines: one row per line, in the given font, unwrapped;
// rows are selected with keyboard and mouse, the copy key copies them (marked as a secret
// for clipboard managers).
class HistoryLineView : public QListView
{
public:
    explicit HistoryLineView(const QFont &font, QWidget *parent = nullptr);
    HistoryLines &Lines() { return m_lines; }
    // Shows `text` (taken) from its top, as SetText takes it.
    void Show(QString &text, QList<HistoryLines::Kind> kinds = {});
    void Clear();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void CopySelected();

    HistoryLines m_lines;
};

// Rows of texts given by a function, asked for only when shown.
class HistoryTable : public QAbstractTableModel
{
public:
    using Text = std::function<QString(int row, int column)>;
    HistoryTable(QStringList headers, Text text, QObject *parent = nullptr);

    void SetRowCount(int rows);
    void RowChanged(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Columns aligned to the right.
    QList<int> m_rightAligned;

private:
    QStringList m_headers;
    Text m_textOf;
    int m_nRows = 0;
};
