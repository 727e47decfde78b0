/*
 * Finds a plain text or a regular expression in UTF-16 text, ignoring case and refusing hits that
 * cut a surrogate pair. The free FindNext does the plain search and wraps an out-of-range start to
 * the top. Matcher::FindFrom builds on it, or on the compiled expression, and filters the
 * candidates until one passes; Matcher::FindNext adds the wrap. A caller collecting hits feeds
 * NextStart's result back into FindFrom, which ends the walk by returning an empty Match.
 */
#include "core/search/TextSearch.h"

namespace {

// A position between the halves of a surrogate pair is inside one character.
bool splitsCharacter(QStringView text, qsizetype position)
{
    // Both ends of the text are whole-character boundaries; testing them first keeps the two index
    // reads in range.
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate()
        && text[position].isLowSurrogate();
}

bool isWordCharacter(char32_t c)
{
    if (c == U'_' || QChar::isLetterOrNumber(c))
        return true;
    // A combining mark continues the letter before it, so "cafe" followed by U+0301 is no
    // whole-word hit for "cafe".
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The character that ends just before `position`, and the one that starts at it.
char32_t characterBefore(QStringView text, qsizetype position)
{
    // Needs position >= 1; an unpaired surrogate is returned as its own code unit.
    const QChar last = text[position - 1];
    if (last.isLowSurrogate() && position >= 2 && text[position - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[position - 2], last);
    return last.unicode();
}

char32_t characterAt(QStringView text, qsizetype position)
{
    const QChar first = text[position];
    if (first.isHighSurrogate() && position + 1 < text.size() && text[position + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[position + 1]);
    return first.unicode();
}

} // namespace

namespace TextSearch {

qsizetype FindNext(QStringView text, QStringView needle, qsizetype start)
{
    if (needle.isEmpty())
        return -1;
    // Done once, before the loop, so a retry after a rejected hit can't wrap and run forever.
    if (start < 0 || start >= text.size())
        start = 0;
    for (;;) {
        const qsizetype hit = text.indexOf(needle, start, Qt::CaseInsensitive);
        if (hit < 0)
            return -1;
        if (!splitsCharacter(text, hit) && !splitsCharacter(text, hit + needle.size()))
            return hit;
        start = hit + 1;
    }
}

Matcher::Matcher(const QString &text, Options options)
    : m_text(text)
    , m_options(options)
{
    if (m_options.regularExpression) {
        m_expression.setPattern(m_text);
        m_expression.setPatternOptions(QRegularExpression::CaseInsensitiveOption
                                       | QRegularExpression::UseUnicodePropertiesOption
                                       | QRegularExpression::MultilineOption);
        // Compiled (and made ready for its just-in-time code) once, here.
        m_expression.optimize();
        // The pattern isn't inspected: even \s can match a line end.
        m_spansLines = true;
    } else {
        m_spansLines = m_text.contains(QLatin1Char('\n')) || m_text.contains(QLatin1Char('\r'));
    }
}

bool Matcher::IsValid() const
{
    if (m_text.isEmpty())
        return false;
    return !m_options.regularExpression || m_expression.isValid();
}

QString Matcher::ErrorText() const
{
    // An empty text gives no error text, although IsValid() is false for it.
    if (!m_options.regularExpression || m_text.isEmpty() || m_expression.isValid())
        return QString();
    return QStringLiteral("%1 at %2").arg(m_expression.errorString()).arg(m_expression.patternErrorOffset());
}

QString Matcher::ErrorReason() const
{
    return ErrorText().isEmpty() ? QString() : m_expression.errorString();
}

qsizetype Matcher::ErrorOffset() const
{
    return ErrorText().isEmpty() ? -1 : m_expression.patternErrorOffset();
}

bool Matcher::IsWholeWord(QStringView text, const Match &hit) const
{
    if (hit.position > 0 && isWordCharacter(characterBefore(text, hit.position)))
        return false;
    return hit.End() >= text.size() || !isWordCharacter(characterAt(text, hit.End()));
}

Match Matcher::FindFrom(QStringView text, qsizetype from) const
{
    if (!IsValid() || from < 0 || from > text.size())
        return Match();
    while (from <= text.size()) {
        Match hit;
        if (m_options.regularExpression) {
            const QRegularExpressionMatch found = m_expression.match(text, from);
            if (!found.hasMatch())
                return Match();
            hit = {found.capturedStart(), found.capturedLength()};
            // An empty match is stepped over: a* on "baa" matches nothing at 0, then "aa" at 1.
            if (hit.length == 0 || splitsCharacter(text, hit.position) || splitsCharacter(text, hit.End())) {
                from = hit.position + 1;
                continue;
            }
        } else {
            // A miss gives -1, which is also below `from`, so one test covers both cases.
            const qsizetype at = TextSearch::FindNext(text, m_text, from);
            // FindNext begins again at the top from the end; a hit before `from` is none.
            if (at < from)
                return Match();
            hit = {at, m_text.size()};
        }
        if (!m_options.wholeWords || IsWholeWord(text, hit))
            return hit;
        // Looking for the whole word "cat" in "concat cat", the hit at 3 is rejected and the
        // search from 4 finds 7.
        from = hit.position + 1;
    }
    return Match();
}

Match Matcher::FindNext(QStringView text, qsizetype start) const
{
    if (start < 0 || start >= text.size())
        start = 0;
    return FindFrom(text, start);
}

qsizetype Matcher::NextStart(const Match &hit) const
{
    // In "aaa", plain "aa" hits at 0 and 1; as an expression it hits at 0 only, going on from 2.
    return m_options.regularExpression ? hit.End() : hit.position + 1;
}

} // namespace TextSearch
