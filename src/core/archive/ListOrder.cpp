#include "core/archive/ListOrder.h"

#include <algorithm>
#include <array>
#include <iterator>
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

// Sorts entries by their prefixes, lowest byte first, a byte at a time (each pass keeps the
// order of the ones before it); a byte that all entries share takes no pass.
void sortByPrefix(std::vector<Entry> &entries)
{
    constexpr int kBytes = 8 * kPrefixNumbers;
    std::vector<std::array<qsizetype, 256>> counts(kBytes);
    for (auto &count : counts)
        count.fill(0);
    for (const Entry &entry : entries) {
        for (int byte = 0; byte < kBytes; ++byte)
            ++counts[size_t(byte)][(entry.prefix[byte / 8] >> (8 * (byte % 8))) & 0xff];
    }
    std::vector<Entry> other(entries.size());
    const qsizetype total = qsizetype(entries.size());
    // Byte 0 is the lowest of the last number.
    for (int pass = 0; pass < kBytes; ++pass) {
        const int word = kPrefixNumbers - 1 - pass / 8;
        const int shift = 8 * (pass % 8);
        auto &count = counts[size_t(word * 8 + pass % 8)];
        if (std::find(count.cbegin(), count.cend(), total) != count.cend())
            continue;
        qsizetype start = 0;
        for (qsizetype &slot : count) {
            const qsizetype here = slot;
            slot = start;
            start += here;
        }
        for (const Entry &entry : entries)
            other[size_t(count[(entry.prefix[word] >> shift) & 0xff]++)] = entry;
        entries.swap(other);
    }
}

} // namespace

void Sort(QStringList &names)
{
    std::vector<Entry> entries;
    entries.reserve(size_t(names.size()));
    for (qsizetype n = 0; n < names.size(); ++n)
        entries.push_back(entryOf(names.at(n), n));
    sortByPrefix(entries);
    // Names that share their whole prefix are put in order by the comparison itself.
    const auto samePrefix = [](const Entry &a, const Entry &b) {
        return std::equal(std::begin(a.prefix), std::end(a.prefix), std::begin(b.prefix));
    };
    for (auto run = entries.begin(); run != entries.end();) {
        auto end = run + 1;
        while (end != entries.end() && samePrefix(*run, *end))
            ++end;
        if (end - run > 1)
            std::sort(run, end, [&names](const Entry &a, const Entry &b) {
                return Before(names.at(a.index), names.at(b.index));
            });
        run = end;
    }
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
