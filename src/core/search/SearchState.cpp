/*
 * Steps through a text one hit per call, keeping the word and start position between calls.
 */
#include "core/search/SearchState.h"
#include "core/search/TextSearch.h"
#include "core/store/SecureWipe.h"

qsizetype SearchState::Next(QStringView text, const QString &word)
{
    if (word != m_lastWord) {
        SecureWipe(m_lastWord);
        m_lastWord = word;
        m_start = 0;
    }
    const qsizetype hit = TextSearch::FindNext(text, m_lastWord, m_start);
    // A miss leaves m_start alone, so the same step misses again.
    if (hit >= 0)
        m_start = hit + 1;
    return hit;
}

void SearchState::Forget()
{
    SecureWipe(m_lastWord);
    m_lastWord.clear();
    m_start = 0;
}
