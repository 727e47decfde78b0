#pragma once
#include <QString>

#include <functional>

// Where the searches of the main window stand: the word last looked for and where its next
// step starts, whether find in all archives is running and opened the archive shown now,
// and the Find Next question while it waits (only a way to end it as No).
class SearchState
{
public:
    SearchState() = default;
    SearchState(const SearchState &) = delete;
    SearchState &operator=(const SearchState &) = delete;
    ~SearchState() { Forget(); }

    // One step over `text`: the next occurrence of `word` from the search start, or -1. A
    // word other than the last one starts at the top; after a hit the next step starts one
    // character on, so overlapping occurrences are found too.
    qsizetype Next(QStringView text, const QString &word);
    const QString &LastWord() const { return m_lastWord; }
    // The next step starts at the top.
    void Restart() { m_start = 0; }
    // The word is wiped (it can be a secret of its own) and the next step starts at the top.
    void Forget();

    bool FindAllRunning() const { return m_findAllRunning; }
    void SetFindAllRunning(bool running) { m_findAllRunning = running; }
    // The archive open now was opened by the running find in all archives.
    bool OpenedBySearch() const { return m_openedBySearch; }
    void SetOpenedBySearch(bool opened) { m_openedBySearch = opened; }

    // The Find Next question that waits: `endAsNo` answers it No. Cleared when it is answered.
    void QuestionWaits(std::function<void()> endAsNo) { m_endQuestion = std::move(endAsNo); }
    void QuestionAnswered() { m_endQuestion = nullptr; }
    bool QuestionWaiting() const { return bool(m_endQuestion); }
    void EndQuestion() const
    {
        if (m_endQuestion)
            m_endQuestion();
    }

private:
    QString m_lastWord;
    qsizetype m_start = 0;
    bool m_findAllRunning = false;
    bool m_openedBySearch = false;
    std::function<void()> m_endQuestion;
};
