#include "core/planning_model.h"

#include <algorithm>

#include "core/calendar.h"
#include "core/gateway.h"
#include "core/numbers.h"
#include "core/school/school.h"

namespace px {

namespace {

const QString kServedOnly = QStringLiteral("Статус ВЫПОЛНЕН могут поставить только сотрудники столовой!");

}   // namespace

QString PlanningModel::waiting() { return QStringLiteral("Ожидает"); }

QString PlanningModel::served() { return QStringLiteral("Выполнен"); }

QStringList PlanningModel::statuses()
{
    return {waiting(), served(), QStringLiteral("Отменен")};
}

QStringList PlanningModel::setMeals(const Session& session)
{
    QStringList meals;
    for (int n = 1; n <= kMealCount; ++n)
        if (session.offersMeal(n))
            meals << QStringLiteral("Комплекс №%1").arg(n);
    return meals;
}

void PlanningModel::showStored(const school::Read<QList<school::WriteOff>>& writeOffs, const QDate& today, const QDate& nextDay)
{
    for (Day& day : days_) {
        day.order.clear();
        day.chosen = Choice{};
    }
    if (!writeOffs.ok())
        return;   // the orders listed before stay for the balance; the boxes show nothing
    const QString dates[kDays] = {sql_date(today), sql_date(nextDay)};
    QList<school::DayOrder> orders;
    for (const school::WriteOff& w : *writeOffs) {
        // Exact text: a NULL date (empty) never matches. The last row of a date wins.
        const auto at = std::find(std::begin(dates), std::end(dates), w.date);
        if (w.date.isEmpty() || at == std::end(dates))
            continue;
        Day& day = days_[size_t(at - std::begin(dates))];
        day.chosen = Choice{w.setMeal, w.status};
        day.order = w.id;
        orders.append(school::DayOrder{w.status, w.amount, w.menuPrice});
    }
    dayOrders_ = orders;
}

void PlanningModel::reload(const school::Read<QList<school::WriteOff>>& writeOffs, const QDate& today, const QDate& nextDay,
                           bool accountPresent)
{
    showStored(writeOffs, today, nextDay);
    days_[0].date = today;
    days_[1].date = nextDay;
    account_ = accountPresent;
    // Without the account nothing can be planned; a served day is locked.
    for (Day& day : days_) {
        day.open = accountPresent && day.chosen.status != served();
        day.stored = day.chosen;
    }
}

QString PlanningModel::prepare(const school::Read<QList<school::WriteOff>>& writeOffs, const QDate& today, const QDate& nextDay,
                               bool accountPresent)
{
    // A day's choice changed on screen but not yet confirmed, and the stored order it was
    // made over.
    std::array<std::optional<Day>, kDays> unconfirmed;
    for (size_t d = 0; d < days_.size(); ++d)
        if (days_[d].date.isValid() && days_[d].changed())
            unconfirmed[d] = days_[d];

    reload(writeOffs, today, nextDay, accountPresent);

    QStringList replaced;
    for (size_t d = 0; d < days_.size(); ++d) {
        if (!unconfirmed[d])
            continue;
        const Day& before = *unconfirmed[d];
        Day& now = days_[d];
        if (before.date == now.date && now.open && before.stored == now.stored)
            now.chosen = before.chosen;
        else
            replaced << short_date(before.date);
    }
    if (replaced.isEmpty())
        return QString();
    return QStringLiteral("Заказ на %1 изменился, пока Вы его выбирали: показан сохранённый заказ, неподтверждённый выбор отменён.")
        .arg(replaced.join(QStringLiteral(" и ")));
}

void PlanningModel::clear()
{
    days_ = {};
    account_ = false;
    dayOrders_.clear();
}

void PlanningModel::choose(int d, const Choice& c)
{
    days_[size_t(d)].chosen = c;
}

QString PlanningModel::statusPicked(int d)
{
    Day& day = days_[size_t(d)];
    if (day.chosen.status != served())
        return QString();
    day.chosen.status = day.stored.status;
    return kServedOnly;
}

void PlanningModel::statusLeft(int d)
{
    Day& day = days_[size_t(d)];
    if (day.chosen.status == served())
        day.chosen.status = day.stored.status;
}

PlanningModel::Confirmation PlanningModel::confirm(const QString& account, const QString& balance)
{
    Confirmation c;
    if (!account_)
        return c;   // there is no account to write for
    if (std::none_of(days_.cbegin(), days_.cend(), [](const Day& day) { return day.changed(); })) {
        c.messages << QStringLiteral("Вы ничего не изменили!");
        return c;
    }
    // A new order needs money on the account.
    for (const Day& day : days_)
        if (day.chosen.status != day.stored.status && day.chosen.status == waiting() && to_number(balance) <= 0) {
            c.messages << QStringLiteral("Недостаточно средств!");
            return c;
        }
    // Today before the next working day; a stop leaves the write-offs as they were, unless
    // the stop's day had something written.
    QStringList stored;
    for (int d = 0; d < kDays; ++d) {
        const Day& day = days_[size_t(d)];
        const bool changed = day.changed();
        if (!confirmDay(d, account, c))
            return c;
        if (changed)
            stored << short_date(day.date) + QStringLiteral(" — ") + day.stored.setMeal
                    + (day.stored.status.isEmpty() ? QString() : QStringLiteral(", ") + day.stored.status);
    }
    c.reload = true;
    c.done = QStringLiteral("Изменения сохранены: ") + stored.join(QStringLiteral("; ")) + QLatin1Char('.');
    return c;
}

bool PlanningModel::confirmDay(int d, const QString& account, Confirmation& c)
{
    Day& day = days_[size_t(d)];
    if (!day.changed())
        return true;
    // Only the canteen serves an order.
    if (day.chosen.status == served()) {
        c.messages << kServedOnly;
        day.chosen.status = day.stored.status;
        return false;
    }
    const QString dayText = short_date(day.date);
    const school::DayOrderOutcome o = school::replace_day_order(account, day.date, day.chosen.setMeal, day.chosen.status);
    switch (o.status) {
    case school::DayOrderOutcome::Stored:
        day.stored = day.chosen;
        return true;
    case school::DayOrderOutcome::NoMenuItem:
        c.messages << QStringLiteral("В центральной базе отсутствуют планы питания! Возможно не выполнена синхронизация!")
                   << QStringLiteral("Либо проблемы со связью в школе. Повторите попытку позже.(обычное время синхронизации 15ч.-16ч.)");
        day.chosen = day.stored;
        return false;
    case school::DayOrderOutcome::CheckFailed:
        // A look-up that failed is not a look-up that found nothing: the choice stays, and
        // the next press tries again on a fresh connection.
        c.messages << QStringLiteral("Изменения на %1 не сохранены: сервер школы не ответил. Проверьте подключение и нажмите \"Подтвердить изменения\" ещё раз.")
                          .arg(dayText);
        return false;
    case school::DayOrderOutcome::HeldBack:
        // Nothing of the day was sent: the choice stays for another try.
        c.messages << QStringLiteral("Изменения на %1 не сохранены: нет связи с сервером журнала изменений! Повторите попытку позже.%2")
                          .arg(dayText, journal_left_note(o.write));
        return false;
    case school::DayOrderOutcome::NotSaved:
        c.messages << QStringLiteral("Изменения на %1 не сохранены: %2 Повторите попытку позже.%3")
                          .arg(dayText, write_failure_cause(o.write), journal_left_note(o.write));
        c.reload = true;
        return false;
    case school::DayOrderOutcome::WithdrawnOnly:
        c.messages << QStringLiteral("Заказ на %1 не сохранён: прежний заказ этого дня снят, а новый не записан, потому что %2 Повторите попытку позже.%3")
                          .arg(dayText,
                               o.write.status == QueryOutcome::HeldBack ? QStringLiteral("пропала связь с сервером журнала изменений!")
                                                                        : write_failure_cause(o.write),
                               journal_left_note(o.write));
        c.reload = true;
        return false;
    }
    return false;
}

std::optional<qint64> PlanningModel::shortfall(const QString& account, const QString& balance) const
{
    if (!account_)
        return std::nullopt;
    // The write-offs hold the two days' orders with what they charge and their menu item's
    // price; the prices are read apart only where the ledger has none.
    if (std::none_of(dayOrders_.cbegin(), dayOrders_.cend(), [](const school::DayOrder& o) { return school::needs_price(o) && o.price.isEmpty(); }))
        return school::shortfall(balance, dayOrders_);
    if (const auto orders = school::day_orders(account, {days_[0].date, days_[1].date}); orders.ok())
        return school::shortfall(balance, *orders);
    return std::nullopt;
}

}   // namespace px
