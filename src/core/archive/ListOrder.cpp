#include "core/archive/ListOrder.h"

#include <algorithm>
#include <array>
#include <memory>

namespace ListOrder {

bool Before(const QString &a, const QString &b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.compare(b, Qt::CaseSensitive) < 0;
}

namespace {

// A sort key: eight characters of a name from `depth` on, folded as the comparison without
// regard to case folds them, one byte each, the first in the highest byte, so that keys
// compare as numbers in the order of the names. A folded character of 0xFF or above counts
// as 0xFF and ends the key (the characters after it no longer tell the order), and a name
// that has ended reads 0, so two names with equal keys are in order only by a comparison of
// their own; one key holds all eight characters exactly when none of its bytes is either.
struct Entry
{
    quint64 key;
    qsizetype index;
};

constexpr int kKeyUnits = 8;

// A character folded as QString::compare(Qt::CaseInsensitive) folds it: a character outside
// the first plane by its second half (the first stays as it is).
inline char16_t foldedUnit(const QChar *units, qsizetype at)
{
    const char16_t unit = units[at].unicode();
    if (unit < 0x80)
        return unit >= 'A' && unit <= 'Z' ? char16_t(unit + ('a' - 'A')) : unit;
    if (QChar::isLowSurrogate(unit)) {
        if (at > 0 && units[at - 1].isHighSurrogate())
            return QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(units[at - 1], units[at])));
        return unit;
    }
    if (QChar::isHighSurrogate(unit))
        return unit;
    return char16_t(QChar::toCaseFolded(char32_t(unit)));
}

quint64 keyOf(const QString &name, qsizetype depth)
{
    const QChar *units = name.constData();
    const qsizetype end = std::min(name.size(), depth + kKeyUnits);
    quint64 key = 0;
    int shift = 8 * (kKeyUnits - 1);
    for (qsizetype at = depth; at < end; ++at, shift -= 8) {
        const char16_t folded = foldedUnit(units, at);
        if (folded >= 0xff)
            return key | quint64(0xff) << shift; // what follows it no longer tells the order
        key |= quint64(folded) << shift;
    }
    return key;
}

// Whether equal keys mean equal folded characters: no byte ended a name or stood for more.
bool exactKey(quint64 key)
{
    for (int byte = 0; byte < kKeyUnits; ++byte, key >>= 8) {
        const unsigned value = unsigned(key & 0xff);
        if (value == 0 || value == 0xff)
            return false;
    }
    return true;
}

// Sorts entries by their keys, lowest byte first, a byte at a time (each pass keeps the
// order of the ones before it); a byte that all of them share takes no pass.
void radixSort(Entry *begin, Entry *end, Entry *spare)
{
    const size_t total = size_t(end - begin);
    std::array<std::array<quint32, 256>, kKeyUnits> counts{};
    for (const Entry *entry = begin; entry != end; ++entry) {
        quint64 key = entry->key;
        for (int byte = 0; byte < kKeyUnits; ++byte, key >>= 8)
            ++counts[size_t(byte)][key & 0xff];
    }
    Entry *from = begin;
    Entry *to = spare;
    for (int byte = 0; byte < kKeyUnits; ++byte) {
        auto &count = counts[size_t(byte)];
        const int shift = 8 * byte;
        if (count[(from->key >> shift) & 0xff] == total)
            continue;
        quint32 start = 0;
        for (quint32 &slot : count) {
            const quint32 here = slot;
            slot = start;
            start += here;
        }
        for (const Entry *entry = from; entry != from + total; ++entry)
            to[count[(entry->key >> shift) & 0xff]++] = *entry;
        std::swap(from, to);
    }
    if (from != begin)
        std::copy(from, from + total, begin);
}

// Sorts the entries of names whose first `depth` characters fold alike by their keys (from
// `depth` on), then each run of equal keys by what follows: the next keys, taken from
// the keys of `nextKeys` (by index) when given.
void sortFrom(const QStringList &names, Entry *begin, Entry *end, qsizetype depth, const Entry *nextKeys,
              Entry *spare)
{
    // Few entries sort quicker by comparison than in passes over every byte.
    if (end - begin > 64)
        radixSort(begin, end, spare);
    else
        std::sort(begin, end, [](const Entry &a, const Entry &b) { return a.key < b.key; });
    for (Entry *run = begin; run != end;) {
        Entry *next = run + 1;
        while (next != end && next->key == run->key)
            ++next;
        if (next - run > 1) {
            if (exactKey(run->key)) {
                for (Entry *entry = run; entry != next; ++entry)
                    entry->key = nextKeys ? nextKeys[entry->index].key : keyOf(names.at(entry->index), depth + kKeyUnits);
                sortFrom(names, run, next, depth + kKeyUnits, nullptr, spare);
            } else {
                std::sort(run, next, [&names](const Entry &a, const Entry &b) {
                    return Before(names.at(a.index), names.at(b.index));
                });
            }
        }
        run = next;
    }
}

} // namespace

void Sort(QStringList &names)
{
    const size_t total = size_t(names.size());
    if (total < 2)
        return;
    // One allocation for the entries, the radix passes' second buffer and every name's
    // second key (an entry's key each). Both first keys are taken in one look at each name
    // (the second lies in memory beside the first), as many names of a large folder need it.
    const std::unique_ptr<Entry[]> buffer(new Entry[3 * total]); // not cleared: each is set before it is read
    Entry *entries = buffer.get();
    Entry *spare = entries + total;
    Entry *second = spare + total;
    const QString *given = names.constData();
    for (size_t n = 0; n < total; ++n) {
        entries[n] = {keyOf(given[n], 0), qsizetype(n)};
        second[n].key = given[n].size() > kKeyUnits ? keyOf(given[n], kKeyUnits) : 0;
    }
    sortFrom(names, entries, entries + total, 0, second, spare);

    // A list shared with the caller is copied in order (the caller's stays as it was);
    // otherwise each name moves to its place in the list itself, a cycle of places at a
    // time, a place done marked by an index of -1.
    if (!names.isDetached()) {
        QStringList sorted;
        sorted.reserve(qsizetype(total));
        for (size_t n = 0; n < total; ++n)
            sorted.append(given[entries[n].index]);
        names = std::move(sorted);
        return;
    }
    QString *places = names.data();
    for (size_t start = 0; start < total; ++start) {
        if (entries[start].index < 0 || entries[start].index == qsizetype(start))
            continue;
        QString held = std::move(places[start]);
        size_t at = start;
        while (size_t(entries[at].index) != start) {
            const size_t from = size_t(entries[at].index);
            places[at] = std::move(places[from]);
            entries[at].index = -1;
            at = from;
        }
        places[at] = std::move(held);
        entries[at].index = -1;
    }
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
