#include "core/archive/ListOrder.h"

#include <algorithm>

namespace ListOrder {

bool Before(const QString &a, const QString &b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.compare(b, Qt::CaseSensitive) < 0;
}

void Sort(QStringList &names)
{
    std::sort(names.begin(), names.end(), Before);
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
