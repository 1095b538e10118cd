#pragma once
// Whether the balance covers the meals ordered for the two planning days. Only a warning:
// nothing is refused for it.
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "core/school/read.h"

namespace px::school {

// A live order of a planning day, as stored.
struct DayOrder {
    QString status;   // ds.status
    QString charge;   // ds.summa_ds: what the canteen charged or will charge ("0.00" when not set)
    QString price;   // dm.cena: the menu item's price
};

// The account's live orders dated on the given days whose menu item is live (the orders the
// write-offs ledger shows).
Read<QList<DayOrder>> day_orders(const QString& account, const QList<QDate>& days);

// A waiting order whose charge is not set (the program's own orders are stored with "0.00"):
// what it costs is its menu item's price, which the write-offs ledger does not show.
bool needs_price(const DayOrder& order);

// What the waiting orders ("Ожидает") cost beyond the balance, in kopecks. An order costs its
// charge when one is set (above zero), otherwise its menu item's price; served orders are
// already off the balance and cancelled ones cost nothing. 0 when the balance covers them;
// nullopt when the balance or an amount that counts is not a number (nothing can be said).
std::optional<qint64> shortfall(const QString& balance, const QList<DayOrder>& orders);

// The status line's sentence for a shortfall above zero ("… не хватает 35.50 руб.").
QString shortfall_sentence(qint64 kopecks);

}   // namespace px::school
