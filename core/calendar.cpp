/*
 * Formats dates and decides working days from the weekday and the exceptions in table rd.
 * next_work_day asks is_work_day date by date, at one statement each.
 */
#include "core/calendar.h"

#include "core/gateway.h"

namespace px {

QString short_date(const QDate& d)
{
    return d.toString(QLatin1String(kShortDateFormat));
}

QString sql_date(const QDate& d)
{
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

bool is_work_day(const QDate& d)
{
    const bool weekend = d.dayOfWeek() == Qt::Saturday || d.dayOfWeek() == Qt::Sunday;
    const QString kind = weekend ? QStringLiteral("Работаем") : QStringLiteral("Отдыхаем");
    // Looks only for the exception to the weekday's default: a Saturday needs a "Работаем" row to
    // count as working, a Monday is off with an "Отдыхаем" row.
    Result r = select(QStringLiteral("SELECT id_rd FROM rd WHERE date =") + lit(sql_date(d))
                      + QStringLiteral(" AND NOT del ") + QStringLiteral("AND work=\"") + kind
                      + QStringLiteral("\""));
    if (!r.valid())
        return false;
    return weekend ? r.rowCount() > 0 : r.rowCount() == 0;
}

QDate next_work_day(const QDate& today)
{
    QDate d;
    // When every query fails, all ten are still sent.
    for (int i = 1; i <= 10; ++i) {
        d = today.addDays(i);
        if (is_work_day(d))
            break;
    }
    return d;
}

}   // namespace px
