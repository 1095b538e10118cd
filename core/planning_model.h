#pragma once
// The meal planning of two days, today and the school's next working day, without its
// widgets: each day's stored order and the snapshot of it, the choice the user made over it,
// which days are locked, and what a confirmation writes and tells. The main window shows
// this state in its boxes and forwards what the user picks; every rule is decided here.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "core/school/balance_warning.h"
#include "core/school/records.h"
#include "core/session.h"

namespace px {

class PlanningModel {
public:
    static constexpr int kDays = 2;   // day 0: today; day 1: the next working day

    // The statuses a day's list offers, in their order; only the canteen serves an order.
    static QStringList statuses();
    static QString waiting();
    static QString served();
    // The set meals a day's list offers: "Комплекс №N" for each N from 1 to 9 the school
    // enables (flag N of `enabled`).
    static QStringList setMeals(const Session& session);

    // A day's set meal and status, as texts.
    struct Choice {
        QString setMeal, status;
        bool operator==(const Choice&) const = default;
    };
    struct Day {
        QDate date;   // the day the snapshot belongs to; null before the first
        QString order;   // the row number of the day's stored order; empty when none was listed
        Choice stored;   // the snapshot: what the stored order was when last read or written
        Choice chosen;   // what the day's boxes show
        bool open = false;   // can be planned: there is an account and the day is not served

        bool changed() const { return chosen != stored; }
    };

    const Day& day(int d) const { return days_[size_t(d)]; }
    // The last snapshot was taken for an existing account.
    bool hasAccount() const { return account_; }

    // ---- reading what is stored ----

    // The write-offs just read (newest first; nullopt when the statement failed) give each
    // day its stored order, the last row of its date, and the boxes show it; a day without
    // one shows nothing. The snapshot is not touched.
    void showStored(const school::Read<QList<school::WriteOff>>& writeOffs, const QDate& today, const QDate& nextDay);
    // After a write: the stored orders shown and the snapshot taken again (each day's
    // snapshot becomes what it shows, for these days); a served day is locked, and without an
    // account both are. A choice not confirmed is dropped.
    void reload(const school::Read<QList<school::WriteOff>>& writeOffs, const QDate& today, const QDate& nextDay,
                bool accountPresent);
    // What the return to the main window does: the stored orders shown and the snapshot
    // taken, while a choice not yet confirmed survives as long as its day's stored order is
    // what it was when the choice was made. Gives the status line's sentence for the choices
    // that could not be kept, or nothing.
    QString prepare(const school::Read<QList<school::WriteOff>>& writeOffs, const QDate& today, const QDate& nextDay,
                    bool accountPresent);
    // Another pupil: nothing of the previous one is kept, nothing can be confirmed.
    void clear();

    // ---- the user's choices ----

    void choose(int d, const Choice& c);
    // A status picked from a day's list: "Выполнен" goes back to the snapshot's status, and
    // the message to show says why (empty when the pick stays).
    QString statusPicked(int d);
    // The focus left a day's status box: "Выполнен" goes back to the snapshot's status,
    // without a word.
    void statusLeft(int d);

    // ---- "Подтвердить изменения" ----

    struct Confirmation {
        QStringList messages;   // to show, each in a box of its own, in this order
        bool reload = false;   // the stored orders may have changed: read the write-offs again
        // Once every changed day is stored: what was done, as one sentence for the status line.
        QString done;
    };
    // Writes each changed day, today first, through school::replace_day_order, and stops at
    // the first day that is not stored; the day's boxes then show the snapshot or keep the
    // choice as the outcome says. A balance that is not a number throws its conversion
    // error before anything is sent.
    Confirmation confirm(const QString& account, const QString& balance);

    // ---- money ----

    // The live orders of the planning days as the last write-offs listed them.
    const QList<school::DayOrder>& dayOrders() const { return dayOrders_; }
    // What the waiting orders of the two days cost beyond the balance (school::shortfall);
    // nullopt when nothing can be said. Only an order stored without a charge makes it read
    // the days' orders with their prices.
    std::optional<qint64> shortfall(const QString& account, const QString& balance) const;

private:
    // Writes one day; false when the confirmation stops here.
    bool confirmDay(int d, const QString& account, Confirmation& c);

    std::array<Day, kDays> days_;
    bool account_ = false;
    QList<school::DayOrder> dayOrders_;
};

}   // namespace px
