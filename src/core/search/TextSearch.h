#pragma once
#include <QRegularExpression>
#include <QString>
#include <QStringView>

// The search core: where a text occurs next in another, without regard to letter case.
// Positions are the editor's own character units (UTF-16 code units of its text). The
// window's find, its find in all archives, the results list and kvn grep all look with it.
namespace TextSearch {

// The first occurrence of needle in text at or after start, or -1 when there is none.
// Case is ignored as QString's case-insensitive comparison ignores it (simple Unicode
// case folding: À finds à, Σ finds σ and ς, ẞ finds ß). A start at or past the end of
// the text begins again at the top. A hit always covers whole characters: it never
// starts or ends between the two halves of a surrogate pair. An empty needle is found
// nowhere.
qsizetype FindNext(QStringView text, QStringView needle, qsizetype start);

// How a search text is read.
struct Options
{
    // Only hits with no letter, digit, combining mark or underscore just before or just
    // after them.
    bool wholeWords = false;
    // The search text is a regular expression (Perl's syntax, as QRegularExpression
    // reads it), without regard to case, with Unicode's classes (\w, \b, \d) and with
    // ^ and $ at the start and end of every line.
    bool regularExpression = false;
    bool operator==(const Options &other) const
    {
        return wholeWords == other.wholeWords && regularExpression == other.regularExpression;
    }
};

struct Match
{
    qsizetype position = -1;
    qsizetype length = 0;
    explicit operator bool() const { return position >= 0; }
    qsizetype End() const { return position + length; }
};

// A search text with its options, made once for a whole search. A plain text is looked
// for as FindNext looks for it; with wholeWords only its whole-word occurrences count.
// A regular expression's matches of no length are never hits.
class Matcher
{
public:
    Matcher() = default;
    explicit Matcher(const QString &text, Options options = Options());

    const QString &Text() const { return m_text; }
    const Options &GetOptions() const { return m_options; }
    // False for an empty text and for a regular expression that cannot be read.
    bool IsValid() const;
    // Why a regular expression cannot be read, with the place in it ("missing ) at 4");
    // empty when it can.
    QString ErrorText() const;
    // The same in its two parts, for a window that words it in its language: the reason
    // (the toolkit's own text) and how many characters of the expression came before it.
    QString ErrorReason() const;
    qsizetype ErrorOffset() const;
    // Whether a hit may hold a line end: the plain text holds one, or it is an expression.
    bool MaySpanLines() const { return m_spansLines; }

    // The first hit at or after `from` (no wrap to the top); none when from is past the end.
    Match FindFrom(QStringView text, qsizetype from) const;
    // As FindNext: a start at or past the end begins again at the top.
    Match FindNext(QStringView text, qsizetype start) const;
    // Where the search goes on after `hit` so that no hit is passed over: one character
    // on for a plain text (occurrences that overlap are found too, as the window's Find
    // steps through them), after its end for an expression.
    qsizetype NextStart(const Match &hit) const;

private:
    bool IsWholeWord(QStringView text, const Match &hit) const;

    QString m_text;
    Options m_options;
    QRegularExpression m_expression;
    bool m_spansLines = false;
};

} // namespace TextSearch
