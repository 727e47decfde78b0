#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The order of the archive list: names without regard to case (letter by letter, not by
// the locale's rules), and names that differ only in case by their characters' codes
// ("ABC" before "Abc" before "abc"). The list keeps it from one refill to the next.
namespace ListOrder {

// True when a goes before b in the list.
bool Before(const QString &a, const QString &b);

// Sorts names into the list's order, in one sort.
void Sort(QStringList &names);

// One change of a list: at `row` of the list as it was, `removed` rows go and `inserted`
// take their place.
struct Change
{
    qsizetype row = 0;
    qsizetype removed = 0;
    QStringList inserted;
};

// The changes that turn one sorted list into another, runs of neighbouring rows together,
// the last row first (so that each row still counts in the list as it was). Rows in both
// are left as they are.
QList<Change> Changes(const QStringList &from, const QStringList &to);

} // namespace ListOrder
