/*
 * Works out whether the orders still waiting to be served cost more than the account holds. Orders
 * come from day_orders, shortfall weighs them against the balance, and shortfall_sentence words a
 * positive result. Sums are kept in whole kopecks, so adding many orders gathers no rounding
 * error.
 */
#include "core/school/balance_warning.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core/calendar.h"
#include "core/gateway.h"
#include "core/numbers.h"

namespace px::school {

namespace {

// An amount of the database's decimal text in whole kopecks; nullopt when it is not a number.
std::optional<qint64> kopecks(const QString& text)
{
    try {
        const double v = to_number(text);
        if (std::fabs(v) > 1e13)
            return std::nullopt;   // far beyond money: would overflow the count
        // Rounded, not cut: "0.29" times 100 is 28.999999999999996 as a double, and a plain cast
        // would lose a kopeck.
        return qint64(std::llround(v * 100));
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

}   // namespace

Read<QList<DayOrder>> day_orders(const QString& account, const QList<QDate>& days)
{
    Read<QList<DayOrder>> orders;
    // No days would give "IN ()", which MySQL rejects as a syntax error; the answer is an empty
    // list that counts as read.
    if (days.isEmpty())
        return orders;
    QStringList dates;
    for (const QDate& d : days)
        dates << lit(sql_date(d));
    Result res = rows_for(orders, QStringLiteral("SELECT ds.status,ds.summa_ds,dm.cena FROM ds,dm WHERE ds.date=dm.date AND ds.nomer_ls=") + lit(account) + QStringLiteral(" AND ds.nomer_dm=dm.nomer_dm AND NOT ds.del AND NOT dm.del AND ds.date IN (") + dates.join(QLatin1Char(',')) + QLatin1Char(')'));
    while (res.next())
        orders.value << DayOrder{res.value(0), res.value(1), res.value(2)};
    return orders;
}

bool needs_price(const DayOrder& order)
{
    if (order.status != QStringLiteral("Ожидает"))
        return false;
    const std::optional<qint64> charge = kopecks(order.charge);
    // An unreadable charge counts as not set, the same choice shortfall makes before it turns to
    // the price.
    return !charge || *charge <= 0;
}

std::optional<qint64> shortfall(const QString& balance, const QList<DayOrder>& orders)
{
    const std::optional<qint64> have = kopecks(balance);
    if (!have)
        return std::nullopt;
    qint64 due = 0;
    for (const DayOrder& o : orders) {
        if (o.status != QStringLiteral("Ожидает"))
            continue;
        const std::optional<qint64> charge = kopecks(o.charge);
        if (charge && *charge > 0) {
            due += *charge;
            continue;
        }
        const std::optional<qint64> price = kopecks(o.price);
        if (!price)
            return std::nullopt;
        due += std::max<qint64>(*price, 0);
    }
    // Balance "100.00", one order charged "50.00" and one uncharged at price "85.50": 5000 + 8550
    // - 10000 = 3550.
    return std::max<qint64>(due - *have, 0);
}

QString shortfall_sentence(qint64 kopecks)
{
    // The remainder is padded to two digits: 3505 reads "35.05", not "35.5".
    return QStringLiteral("Недостаточно средств на счете для заказанного питания: не хватает %1.%2 руб.")
        .arg(kopecks / 100)
        .arg(kopecks % 100, 2, 10, QLatin1Char('0'));
}

}   // namespace px::school
