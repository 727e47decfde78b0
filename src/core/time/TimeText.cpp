/*
 * Formats moments and days with fixed numeric patterns, moments in local time.
 */
#include "core/time/TimeText.h"

namespace TimeText {

QString Of(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString OfDay(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace TimeText
