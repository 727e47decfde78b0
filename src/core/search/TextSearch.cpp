#include "core/search/TextSearch.h"

namespace {

// A position between the halves of a surrogate pair is inside one character.
bool splitsCharacter(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate()
        && text[position].isLowSurrogate();
}

} // namespace

namespace TextSearch {

qsizetype FindNext(QStringView text, QStringView needle, qsizetype start)
{
    if (needle.isEmpty())
        return -1;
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

} // namespace TextSearch
