#pragma once
#include <QDate>
#include <QString>

namespace px {

// A date as year-month-day text ("2011-09-03"), whatever the regional format.
QString sql_date(const QDate& d);

// How the program shows a date to the user: the Russian short form, whatever the system's
// locale ("03.09.2011").
inline constexpr const char* kShortDateFormat = "dd.MM.yyyy";
QString short_date(const QDate& d);

// Working day by the school's calendar of exceptions (table rd). A failed statement
// makes the date a day off.
bool is_work_day(const QDate& d);

// The first working day after `today` among the next ten dates, or today + 10 when none is.
QDate next_work_day(const QDate& today);

}   // namespace px
