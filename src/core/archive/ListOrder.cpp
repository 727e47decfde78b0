#include "core/archive/ListOrder.h"

#include <algorithm>
#include <vector>

namespace ListOrder {

bool Before(const QString &a, const QString &b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.compare(b, Qt::CaseSensitive) < 0;
}

namespace {

// The first characters of a name, folded as the comparison without regard to case folds
// them (a character outside the first plane: its first half as it is, the second of the
// folded character), four to a number, so that most comparisons of a sort compare numbers.
// A name shorter than the prefix ends in zeros, which no name holds.
constexpr int kPrefixNumbers = 3;

struct Entry
{
    quint64 prefix[kPrefixNumbers];
    qsizetype index;
};

Entry entryOf(const QString &name, qsizetype index)
{
    Entry entry{{0, 0, 0}, index};
    const QChar *units = name.constData();
    const qsizetype size = name.size();
    for (qsizetype at = 0; at < size && at < 4 * kPrefixNumbers; ++at) {
        char16_t unit = units[at].unicode();
        if (unit < 0x80) {
            if (unit >= 'A' && unit <= 'Z')
                unit = char16_t(unit + ('a' - 'A'));
        } else if (QChar::isLowSurrogate(unit)) {
            if (at > 0 && units[at - 1].isHighSurrogate())
                unit = QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(units[at - 1], units[at])));
        } else if (!QChar::isHighSurrogate(unit)) {
            unit = char16_t(QChar::toCaseFolded(char32_t(unit)));
        }
        entry.prefix[at / 4] |= quint64(unit) << (16 * (3 - at % 4));
    }
    return entry;
}

} // namespace

void Sort(QStringList &names)
{
    std::vector<Entry> entries;
    entries.reserve(size_t(names.size()));
    for (qsizetype n = 0; n < names.size(); ++n)
        entries.push_back(entryOf(names.at(n), n));
    std::sort(entries.begin(), entries.end(), [&names](const Entry &a, const Entry &b) {
        for (int n = 0; n < kPrefixNumbers; ++n) {
            if (a.prefix[n] != b.prefix[n])
                return a.prefix[n] < b.prefix[n];
        }
        return Before(names.at(a.index), names.at(b.index));
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const Entry &entry : entries)
        sorted.append(std::move(names[entry.index]));
    names = std::move(sorted);
}

QList<Change> Changes(const QStringList &from, const QStringList &to)
{
    QList<Change> changes;
    Change run;
    auto close = [&changes, &run](qsizetype next) {
        if (run.removed > 0 || !run.inserted.isEmpty())
            changes.append(std::move(run));
        run = Change();
        run.row = next;
    };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < from.size() || j < to.size()) {
        if (i < from.size() && j < to.size() && from.at(i) == to.at(j)) {
            ++i;
            ++j;
            close(i);
        } else if (j == to.size() || (i < from.size() && Before(from.at(i), to.at(j)))) {
            ++run.removed;
            ++i;
        } else {
            run.inserted.append(to.at(j));
            ++j;
        }
    }
    close(i);
    std::reverse(changes.begin(), changes.end());
    return changes;
}

} // namespace ListOrder
