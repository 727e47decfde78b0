#pragma once
#include "core/store/ArchiveFile.h"
#include "core/history/TextDiff.h"
#include "core/store/ArchiveHistory.h"

#include <QByteArray>
#include <QDialog>
#include <QFont>
#include <QList>

#include <future>

class CArchiveApp;
class HistoryLineView;
class HistoryTable;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeView;

// History...: the versions the history keeps of the open archive, newest first, with the
// time each was replaced, its size and the lines it adds and removes against the open
// text. Selecting one shows its text, read-only; Compare shows the differences to the open
// text line by line; "Use this version" ends the window with that version's text for the
// editor. A version under another password asks for it. Every text the window deciphers
// stays in memory and is wiped when it closes (a lock ends it as its Close would).
class CHistoryDlg : public QDialog
{
    Q_OBJECT
public:
    // archivePath: the archive's file; key: its key;
    // openText: the open text as the archive would hold it; font: the editor's.
    CHistoryDlg(const QString &archivePath, const QString &archiveName, const ArchiveKey &key,
                const QByteArray &openText, const QFont &font, QWidget *parent = nullptr);
    ~CHistoryDlg() override;

    int DoModal(); // QDialog::Accepted when a version is to be used
    // The text of the version chosen with "Use this version" (the caller wipes it).
    QByteArray TakeChosenText();

    // For tests: the rows as shown and the text shown.
    int VersionCount() const;
    QString RowText(int row, int column) const;
    QString ShownText() const;
    void SelectRow(int row);
    bool Comparing() const { return m_bComparing; }
    // Fills in the lines of every row now (the window does it bit by bit while it is open).
    void FillAllCounts();

protected:
    void done(int result) override;

private:
    struct Row
    {
        ArchiveHistory::Version version;
        int added = -1;
        int removed = -1;
        ArchiveKey key; // another password, once given for this version
        bool ownKey = false;
        bool otherPassword = false;
        // Its time and size as shown, made when first painted.
        mutable QString timeText;
        mutable QString sizeText;
    };

    void ReadList();
    void FillList();
    void FillNextCount();
    // Deciphers the row's version into `text`: 0, or the archive code. `ask`: a version
    // under another password asks for it.
    ArchiveFile::Code ReadVersion(int row, QByteArray &text, bool ask);
    void ShowLines(int row);
    void OnSelectionChanged();
    void OnCompare();
    void OnUse();
    void ShowSelected();
    void ShowDiff(int row, const QByteArray &versionText);
    // The differences of the version shown to the open text, worked out beside the window
    // as soon as it is read: they give its row's lines, and Compare shows them at once.
    void StartDiff(int row);
    bool TakeDiff(int row, TextDiff::Result &diff);
    bool TakeDecoded(int row, QString &text); // the version's text for its view, from there too
    void DropDecoded();
    void StopDiff();
    void ShowMessage(HistoryLineView *view, QString text);
    int CurrentRow() const;
    QString CellText(int row, int column) const;
    void WipeShown();

    CArchiveApp *m_pApp = nullptr;
    QString m_strArchivePath;
    QString m_strArchiveName;
    ArchiveKey m_key;
    QByteArray m_openText;
    QByteArray m_chosen;
    QByteArray m_shownText; // the version chosen now, deciphered
    int m_nShownRow = -1;   // its row; -1: none
    QList<Row> m_rows;
    std::future<QString> m_decoding;
    std::future<TextDiff::Result> m_diffing;
    int m_nDiffingRow = -1;
    TextDiff::Result m_diff; // taken from m_diffing, for m_nDiffRowReady
    int m_nDiffRowReady = -1;
    int m_nNextCount = 0;
    bool m_bComparing = false;
    bool m_bAsk = true; // a version under another password asks for it when shown

    QLabel *m_listLabel = nullptr;
    HistoryTable *m_table = nullptr; // the rows' texts, made when shown
    QTreeView *m_list = nullptr;
    QLabel *m_viewLabel = nullptr;
    QStackedWidget *m_views = nullptr;
    HistoryLineView *m_view = nullptr;     // the text of the version chosen
    HistoryLineView *m_diffView = nullptr; // its differences to the open text
    int m_nTextRow = -1;                  // the row each view shows; -1: none
    int m_nDiffRow = -1;
    QPushButton *m_compare = nullptr;
    QPushButton *m_use = nullptr;
    QTimer *m_countTimer = nullptr;
};
