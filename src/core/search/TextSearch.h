#pragma once
#include <QStringView>

// The search core: where a text occurs next in another, without regard to letter case.
// Positions are the editor's own character units (UTF-16 code units of its text).
namespace TextSearch {

// The first occurrence of needle in text at or after start, or -1 when there is none.
// Case is ignored as QString's case-insensitive comparison ignores it (simple Unicode
// case folding: À finds à, Σ finds σ and ς, ẞ finds ß). A start at or past the end of
// the text begins again at the top. A hit always covers whole characters: it never
// starts or ends between the two halves of a surrogate pair. An empty needle is found
// nowhere.
qsizetype FindNext(QStringView text, QStringView needle, qsizetype start);

} // namespace TextSearch
