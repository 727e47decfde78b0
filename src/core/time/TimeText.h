#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>

// How the program shows a moment to its user: "2027-01-03 10:20:30" in the local time zone,
// a day alone as "2027-01-03". The same in every language of the program and whatever the
// desktop's locale, so that a time reads alike in every window, message and in kvn.
namespace TimeText {

QString Of(const QDateTime &time);
QString OfDay(const QDate &day);

} // namespace TimeText
