#pragma once
#include "core/search/ArchiveSearch.h"
#include "core/search/SearchResults.h"

#include <QDialog>
#include <QSortFilterProxyModel>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;

// Every hit of every archive in one window: Archive | Line | Text with the hit marked,
// how many hits in how many archives, a filter over them, and the archives that could not
// be searched with the reason. The search text and its options (whole words, a regular
// expression) can be changed and searched again. Enter or a double click on a hit asks
// the main window to open its archive there; the window stays, so the next hit is one
// key away. It holds the lines of the hits and the search's password until it is wiped
// (at Lock, or when it closes). The keys derived for a search are wiped when it ends.
class CFindResults : public QDialog
{
    Q_OBJECT
public:
    using HitPlace = SearchResults::HitPlace;
    using ArchiveLister = std::function<QList<ArchiveSearch::Archive>()>;
    using HitOpener = std::function<void(const HitPlace &)>;

    // archives: the archives to search, in the list's order, asked at every search.
    CFindResults(ArchiveLister archives, HitOpener opener, QWidget *parent = nullptr);
    ~CFindResults() override;

    // Searches for `text` with `options` under `password` and shows what it found. An
    // expression that cannot be read is refused with its error before any archive is
    // read: false then, and nothing changed.
    bool Search(const QString &text, TextSearch::Options options, const QString &password);
    // The password of the last search (the hits' archives open with it).
    const QString &Password() const { return m_password; }

    // Wipes the hits, the search text and the password, and closes the window.
    void Wipe();

    const SearchResults &Results() const { return m_results; }
    // The rows shown, after the filter.
    const QAbstractItemModel &ShownRows() const { return m_shown; }
    QTreeView *View() const { return m_view; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void OnSearch();
    void OnFilter(const QString &text);
    void OpenCurrent();
    void ShowCounts();
    void ShowNotSearched();
    void WipeContents();
    QString ReasonText(const SearchResults::NotSearched &archive) const;

    ArchiveLister m_archives;
    HitOpener m_opener;
    SearchResults m_results;
    QSortFilterProxyModel m_shown;
    QString m_password;

    QLineEdit *m_text = nullptr;
    QCheckBox *m_wholeWords = nullptr;
    QCheckBox *m_expression = nullptr;
    QPushButton *m_search = nullptr;
    QLabel *m_count = nullptr;
    QLineEdit *m_filter = nullptr;
    QTreeView *m_view = nullptr;
    QLabel *m_notSearchedLabel = nullptr;
    QListWidget *m_notSearched = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_close = nullptr;
    bool m_bPlaced = false;
};
