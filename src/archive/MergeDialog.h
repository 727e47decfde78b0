#pragma once
#include "core/archive/ArchiveText.h"
#include "core/history/TextMerge.h"

#include <QDateTime>
#include <QDialog>

class CLanguage;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The merge window: the conflicts of a merge of this computer's edit with the one made
// elsewhere, one at a time, each with both sides' lines. For each the user takes this
// computer's lines, the other's, both, or edits the lines the archive keeps; Save ends
// the window when no conflict is left open. The choices go into the merge's regions;
// Cancel leaves nothing chosen that the caller uses. The texts are wiped at the end.
class MergeDialog : public QDialog
{
    Q_OBJECT

public:
    // `otherTime`: when the other file was saved. `format`: how the archive's bytes are read.
    MergeDialog(const CLanguage &language, TextMerge::Result &merge, const ArchiveText::Format &format,
                const QDateTime &otherTime, QWidget *parent = nullptr);
    ~MergeDialog() override;

    int CurrentConflict() const { return m_current; } // 0-based, among the conflicts

public slots:
    void TakeOurs();
    void TakeTheirs();
    void TakeBoth();
    void ShowPrevious();
    void ShowNext();

protected:
    void done(int result) override;

private:
    TextMerge::Region &Conflict(int index);
    void Take(TextMerge::Choice choice);
    void ShowConflict(int index);
    void ResultEdited();
    void UpdateState();
    void WipeTexts();
    QString Decoded(const QByteArray &bytes) const;

    const CLanguage &m_language;
    TextMerge::Result &m_merge;
    ArchiveText::Format m_format;
    std::vector<size_t> m_conflicts; // the regions that are conflicts
    int m_current = 0;
    bool m_filling = false;
    QLabel *m_position = nullptr;
    QLabel *m_left = nullptr;
    QPlainTextEdit *m_ours = nullptr;
    QPlainTextEdit *m_theirs = nullptr;
    QPlainTextEdit *m_result = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_save = nullptr;
};
