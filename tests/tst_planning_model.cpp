// The meal planning's rules without a window: what the stored orders make of the two days
// (snapshot, locks), the status guard, a choice kept or replaced across the return to the
// main window, and what a confirmation writes and tells, against the test server.
#include <QtTest>

#include "core/main_loop.h"
#include "core/numbers.h"
#include "core/planning_model.h"
#include "core/school/school.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/testdb.h"

using namespace px;
using namespace pxtest;

namespace {
// Fixed dates are passed to the model as its two planning days, so the results don't depend on the
// day the tests run.
const QDate kDay0(2026, 12, 14);   // a Monday
const QDate kDay1(2026, 12, 15);
// The same number stands spelled out in the SQL of liveOrders(), confirm_data() and shortfall(),
// so a change here has to be made there too.
const QString kAccount = QStringLiteral("7001");
// The tests compare these sentences letter by letter with what the model returns, so a change of
// wording in the model has to be repeated here.
const QString kNothing = QStringLiteral("Вы ничего не изменили!");
const QString kNoMoney = QStringLiteral("Недостаточно средств!");
const QString kServedOnly = QStringLiteral("Статус ВЫПОЛНЕН могут поставить только сотрудники столовой!");
// Two separate messages, expected one after the other in this order.
const QString kNoPlan1 = QStringLiteral("В центральной базе отсутствуют планы питания! Возможно не выполнена синхронизация!");
const QString kNoPlan2 = QStringLiteral("Либо проблемы со связью в школе. Повторите попытку позже.(обычное время синхронизации 15ч.-16ч.)");

// Write-offs as the ledger lists them, one "date|set meal|amount|status|comment|id" text each.
school::Read<QList<school::WriteOff>> writeOffs(const QStringList& rows)
{
    // An empty list of rows gives a read that succeeded and found nothing, which the model must
    // tell apart from failedRead().
    school::Read<QList<school::WriteOff>> out;
    for (const QString& r : rows) {
        const QStringList f = r.split(QLatin1Char('|'));
        // value() gives an empty string past the end of the list, so a row of six parts leaves the
        // seventh member empty. In "2026-12-14|Комплекс №2|95.00|Ожидает||11" the fifth part, the
        // comment, is empty and the sixth is the id 11.
        out.value.append(school::WriteOff{f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5), f.value(6)});
    }
    return out;
}

// A read of the write-offs that failed.
school::Read<QList<school::WriteOff>> failedRead()
{
    // The list stays empty as well, so the failure mark is what sets this read apart from an
    // account without orders.
    school::Read<QList<school::WriteOff>> out;
    out.fail(QStringLiteral("Lost connection to server during query"));
    return out;
}

// A day as "set meal|status|order|open", and its choice as "set meal|status".
QString dayText(const PlanningModel::Day& d)
{
    // A day showing order 11 reads "Комплекс №2|Отменен|11|open"; an open day without an order
    // reads "|||open".
    return QStringList{d.chosen.setMeal, d.chosen.status, d.order, d.open ? "open" : "locked"}.join(QLatin1Char('|'));
}
// Serves both the chosen and the stored side of a day; with neither set meal nor status it gives
// "|".
QString choiceText(const PlanningModel::Choice& c) { return c.setMeal + QLatin1Char('|') + c.status; }

// Choices as "day|set meal|status" texts.
void choose(PlanningModel& m, const QStringList& choices)
{
    // split() keeps empty parts, so "1|Комплекс №2|" sets day 1 to that set meal with an empty
    // status. The status guard is not called here, which lets a test bring "Выполнен" as far as
    // confirm().
    for (const QString& c : choices) {
        const QStringList f = c.split(QLatin1Char('|'));
        m.choose(f.value(0).toInt(), {f.value(1), f.value(2)});
    }
}
}   // namespace

// The first tests feed the model hand-made reads and need no client connection. The confirmation
// and shortfall tests load the fixture anew for each run, connect a client session and let the
// model work on it, while the admin connection prepares the tables and looks at the outcome from
// outside.
class TstPlanningModel : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;

    // Live orders of the account as "date|item|status", in id order.
    QStringList liveOrders()
    {
        QStringList out;
        // A withdrawn order stays in the table with del set, so the filter is what makes the list
        // "live". A NULL status and an empty one both come out as an empty last part.
        for (const QStringList& r : admin->rows(QStringLiteral("SELECT ds.date, dm.name, IFNULL(ds.status, '') FROM school_t.ds JOIN school_t.dm USING (nomer_dm) WHERE NOT ds.del AND ds.nomer_ls='7001' ORDER BY id_ds")))
            out << r.join(QLatin1Char('|'));
        return out;
    }
    // The sum covers the school's own journal and the central one, so the same kind of expected
    // number serves rows with and without "hosted".
    int journalRows() { return admin->value(QStringLiteral("SELECT (SELECT COUNT(*) FROM school_t.ex) + (SELECT COUNT(*) FROM serverpx.db_changes)")).toInt(); }

private slots:
    // Qt Test runs this once before the first test. The fixture is not loaded here, because the
    // tests that write need a fresh one for each data row.
    void initTestCase() { admin = std::make_unique<Admin>(); }

    // ---- the stored orders, the snapshot and the locks (no server) ----

    void storedOrders_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("day0");
        QTest::addColumn<QString>("day1");
        // Counts the write-offs dated on one of the two days, including several on the same date.
        QTest::addColumn<int>("dayOrders");
        QTest::newRow("no orders") << QStringList{} << true << "|||open"
                                   << "|||open" << 0;
        // The rows stand newest first. The order of 1 December belongs to neither day, so two of
        // the three are counted.
        QTest::newRow("an order each day, older ones left aside")
            << QStringList{"2026-12-15|Комплекс №1|95.00|Ожидает||12", "2026-12-14|Комплекс №2|95.00|Отменен||11", "2026-12-01|Комплекс №1|80.00|Выполнен||3"}
            << true << "Комплекс №2|Отменен|11|open"
            << "Комплекс №1|Ожидает|12|open" << 2;
        // Id 21 comes first and id 20 last, and the day shows 20: the position in the list
        // decides, not the higher id. Both rows still count as orders of the days.
        QTest::newRow("the last row of a date wins")
            << QStringList{"2026-12-14|Комплекс №1|0.00|Отменен||21", "2026-12-14|Комплекс №2|95.00|Ожидает||20"}
            << true << "Комплекс №2|Ожидает|20|open"
            << "|||open" << 2;
        // The status "Выполнен" alone locks the day, and the lock does not spread to the other
        // one.
        QTest::newRow("a served day is locked, the other stays open")
            << QStringList{"2026-12-15|Комплекс №1|80.00|Выполнен||12"} << true << "|||open"
            << "Комплекс №1|Выполнен|12|locked" << 1;
        // An empty date text stands for the NULL; it must neither match a day nor be counted.
        QTest::newRow("a NULL date is no planning day") << QStringList{"|Комплекс №1|80.00|Ожидает||5"} << true << "|||open"
                                                        << "|||open" << 0;
        // The date has to match as a whole text, so a time part after the right date is enough to
        // leave the row out.
        QTest::newRow("a date with a time is not the day") << QStringList{"2026-12-14 00:00:00|Комплекс №1|80.00|Ожидает||5"} << true << "|||open"
                                                           << "|||open" << 0;
        // The stored order is still shown and counted; the missing account locks the days, even
        // day 1, which has no order.
        QTest::newRow("without an account both days are locked")
            << QStringList{"2026-12-14|Комплекс №2|95.00|Ожидает||11"} << false << "Комплекс №2|Ожидает|11|locked"
            << "|||locked" << 1;
    }
    void storedOrders()
    {
        QFETCH(QStringList, rows);
        QFETCH(bool, account);
        QFETCH(QString, day0);
        QFETCH(QString, day1);
        QFETCH(int, dayOrders);
        PlanningModel m;
        // reload() takes the read, both dates and whether there is an account, and sets choice,
        // snapshot and lock of the two days in one go.
        m.reload(writeOffs(rows), kDay0, kDay1, account);
        QCOMPARE(dayText(m.day(0)), day0);
        QCOMPARE(dayText(m.day(1)), day1);
        QCOMPARE(m.day(0).date, kDay0);
        QCOMPARE(m.day(1).date, kDay1);
        QCOMPARE(m.hasAccount(), account);
        QCOMPARE(m.dayOrders().size(), dayOrders);
        // The snapshot is what the boxes show.
        for (int d = 0; d < PlanningModel::kDays; ++d)
            QVERIFY(!m.day(d).changed());

        // A failed read shows no order and keeps the orders listed before for the balance;
        // the snapshot stays as it was.
        m.choose(0, {QStringLiteral("Комплекс №5"), QStringLiteral("Ожидает")});
        // A copy taken before the failed read, so that the comparison below is with the old
        // snapshot and not with the day itself.
        const PlanningModel::Choice before = m.day(0).stored;
        m.showStored(failedRead(), kDay0, kDay1);
        // The last part is taken from the day itself, so the line holds for locked and open rows
        // alike and checks that set meal, status and order number are empty.
        QCOMPARE(dayText(m.day(0)), QStringLiteral("|||") + (m.day(0).open ? "open" : "locked"));
        QCOMPARE(m.day(0).stored, before);
        // The failed read came with an empty list; an unchanged count shows that it did not
        // replace the earlier orders.
        QCOMPARE(m.dayOrders().size(), dayOrders);
    }

    // "Выполнен" is the canteen's: picked from the list it goes back with a message, left in
    // the box it goes back silently; any other status stays.
    void statusGuard_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("byList");   // picked from the list, else the focus left the box
        // Compared only where byList is true, because statusLeft() is called without looking at a
        // result.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");   // what the day shows afterwards
        QTest::newRow("served picked") << "Выполнен" << true << kServedOnly << "Ожидает";
        QTest::newRow("served left in the box") << "Выполнен" << false << ""
                                                << "Ожидает";
        QTest::newRow("cancelled picked") << "Отменен" << true << ""
                                          << "Отменен";
        QTest::newRow("cancelled left") << "Отменен" << false << ""
                                        << "Отменен";
    }
    void statusGuard()
    {
        QFETCH(QString, picked);
        QFETCH(bool, byList);
        QFETCH(QString, message);
        QFETCH(QString, status);
        PlanningModel m;
        // The order belongs to day 1, whose stored status "Ожидает" is what the guard has to
        // return to.
        m.reload(writeOffs({"2026-12-15|Комплекс №1|80.00|Ожидает||12"}), kDay0, kDay1, true);
        // The set meal is changed along with the status to show that the guard takes back the
        // status alone: "Комплекс №2|Выполнен" becomes "Комплекс №2|Ожидает", not the stored
        // "Комплекс №1|Ожидает".
        m.choose(1, {QStringLiteral("Комплекс №2"), picked});
        if (byList)
            QCOMPARE(m.statusPicked(1), message);
        else
            m.statusLeft(1);
        QCOMPARE(choiceText(m.day(1).chosen), QStringLiteral("Комплекс №2|") + status);
        // Neither the choice nor the guard may touch the snapshot, or a change would no longer be
        // seen as one.
        QCOMPARE(m.day(1).stored.status, QStringLiteral("Ожидает"));
    }

    // A choice not confirmed survives the return to the main window while its day's stored
    // order is what it was; otherwise the stored order is shown and the sentence names the day.
    void choiceAcrossReturn_data()
    {
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QStringList>("after");   // the write-offs read on the return
        QTest::addColumn<QDate>("today");   // today on the return
        QTest::addColumn<QString>("day0");   // day 0's choice afterwards
        QTest::addColumn<QString>("day1");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("changed");   // per day: the day holds a change to confirm ("y"/"n")
        // Has to stay equal to the rows of the first prepare() in choiceAcrossReturn(), otherwise
        // the rows meant as unchanged would count as replaced.
        const QStringList before{"2026-12-15|Комплекс №1|80.00|Ожидает||12", "2026-12-14|Комплекс №2|95.00|Ожидает||11"};
        // One sentence serves both cases: %1 takes a single date or two joined by " и ".
        const QString replaced = QStringLiteral("Заказ на %1 изменился, пока Вы его выбирали: показан сохранённый заказ, неподтверждённый выбор отменён.");
        QTest::newRow("nothing chosen") << QStringList{} << before << kDay0 << "Комплекс №2|Ожидает"
                                        << "Комплекс №1|Ожидает"
                                        << ""
                                        << "nn";
        // The choice stays in view while the snapshot still holds "Комплекс №2|Ожидает", so day 0
        // is left with a change to confirm.
        QTest::newRow("stored order unchanged") << QStringList{"0|Комплекс №1|Отменен"} << before << kDay0 << "Комплекс №1|Отменен"
                                                << "Комплекс №1|Ожидает"
                                                << ""
                                                << "yn";
        // Only the comment differs, "x" instead of nothing. It is not part of what makes a stored
        // order the same, so the choice is kept without a note.
        QTest::newRow("another comment on the stored order")
            << QStringList{"0|Комплекс №1|Отменен"}
            << QStringList{"2026-12-15|Комплекс №1|80.00|Ожидает||12", "2026-12-14|Комплекс №2|95.00|Ожидает|x|11"} << kDay0
            << "Комплекс №1|Отменен"
            << "Комплекс №1|Ожидает"
            << ""
            << "yn";
        // Another set meal under a new id: the choice gives way to the stored order, and as the
        // snapshot is that same order, no change is left to confirm.
        QTest::newRow("stored order replaced") << QStringList{"0|Комплекс №1|Отменен"}
                                               << QStringList{"2026-12-15|Комплекс №1|80.00|Ожидает||12", "2026-12-14|Комплекс №5|120.00|Ожидает||13"}
                                               << kDay0 << "Комплекс №5|Ожидает"
                                               << "Комплекс №1|Ожидает" << replaced.arg("14.12.2026") << "nn";
        // The id is still 11 and the set meal the same; the new status alone is enough to drop the
        // choice.
        QTest::newRow("stored order served") << QStringList{"0|Комплекс №1|Отменен"}
                                             << QStringList{"2026-12-15|Комплекс №1|80.00|Ожидает||12", "2026-12-14|Комплекс №2|95.00|Выполнен||11"}
                                             << kDay0 << "Комплекс №2|Выполнен"
                                             << "Комплекс №1|Ожидает" << replaced.arg("14.12.2026") << "nn";
        // The date has no row any more, so the day falls back to an empty choice, "|", and the
        // loss is still reported.
        QTest::newRow("stored order withdrawn") << QStringList{"0|Комплекс №1|Отменен"} << QStringList{"2026-12-15|Комплекс №1|80.00|Ожидает||12"}
                                                << kDay0 << "|"
                                                << "Комплекс №1|Ожидает" << replaced.arg("14.12.2026") << "nn";
        // Two lost choices make one sentence with both dates, not two messages.
        QTest::newRow("both days replaced") << QStringList{"0|Комплекс №1|Отменен", "1|Комплекс №2|Отменен"} << QStringList{}
                                            << kDay0 << "|"
                                            << "|" << replaced.arg("14.12.2026 и 15.12.2026") << "nn";
        // The days are judged separately: day 0 keeps its choice and stays changed, and the
        // sentence names day 1 alone.
        QTest::newRow("one day kept, the other replaced")
            << QStringList{"0|Комплекс №1|Отменен", "1|Комплекс №2|Отменен"} << QStringList{"2026-12-14|Комплекс №2|95.00|Ожидает||11"}
            << kDay0 << "Комплекс №1|Отменен"
            << "|" << replaced.arg("15.12.2026") << "yn";
        // The same stored order under another date is another day's order.
        QTest::newRow("a new day") << QStringList{"0|Комплекс №1|Отменен"} << before << kDay1 << "Комплекс №1|Ожидает"
                                   << "|" << replaced.arg("14.12.2026") << "nn";
    }
    void choiceAcrossReturn()
    {
        QFETCH(QStringList, choices);
        QFETCH(QStringList, after);
        QFETCH(QDate, today);
        QFETCH(QString, day0);
        QFETCH(QString, day1);
        QFETCH(QString, note);
        QFETCH(QString, changed);
        PlanningModel m;
        // The first prepare() has no earlier choice to lose, so its note must be empty.
        QCOMPARE(m.prepare(writeOffs({"2026-12-15|Комплекс №1|80.00|Ожидает||12", "2026-12-14|Комплекс №2|95.00|Ожидает||11"}), kDay0, kDay1, true),
                 QString());
        choose(m, choices);
        // The second day is derived from today. In "a new day" the model moves to 15 and 16
        // December: the order of the 15th becomes day 0's, the 16th has none, and the note names
        // the 14th, the date the lost choice was made for.
        QCOMPARE(m.prepare(writeOffs(after), today, today.addDays(1), true), note);
        QCOMPARE(choiceText(m.day(0).chosen), day0);
        QCOMPARE(choiceText(m.day(1).chosen), day1);
        // The snapshot is the stored order: a kept choice is still a change to confirm.
        QCOMPARE(QString(QLatin1Char(m.day(0).changed() ? 'y' : 'n')) + QLatin1Char(m.day(1).changed() ? 'y' : 'n'), changed);
    }

    // After a write the stored orders are shown again: a choice not confirmed goes.
    void reloadDropsChoice()
    {
        PlanningModel m;
        m.prepare(writeOffs({"2026-12-14|Комплекс №2|95.00|Ожидает||11"}), kDay0, kDay1, true);
        // Day 1 has no stored order in either read, so nothing about that day changes in between.
        // What drops the choice is reload() itself, which, unlike prepare(), does not carry
        // choices over.
        m.choose(1, {QStringLiteral("Комплекс №1"), QStringLiteral("Ожидает")});
        m.reload(writeOffs({"2026-12-14|Комплекс №2|95.00|Отменен||14"}), kDay0, kDay1, true);
        QCOMPARE(dayText(m.day(0)), QStringLiteral("Комплекс №2|Отменен|14|open"));
        QCOMPARE(dayText(m.day(1)), QStringLiteral("|||open"));
        QVERIFY(!m.day(1).changed());
    }

    // ---- confirmation, against the server ----

    void confirm_data()
    {
        QTest::addColumn<QString>("setup");   // SQL in school_t before the days are read
        // The test turns this into a setting before it connects.
        QTest::addColumn<bool>("hosted");   // the journal is the central one
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("balance");
        // Takes effect after the days are read and the choices made, so the fault meets the
        // confirmation and not the reading.
        QTest::addColumn<QString>("meanwhile");   // SQL in school_t, or "close school" / "close central"
        QTest::addColumn<QStringList>("messages");
        // Whether the caller is told to read the stored orders again; the test itself does not
        // reload, so the "shown" and "stored" columns are what confirm() left behind.
        QTest::addColumn<bool>("reload");
        QTest::addColumn<QStringList>("live");   // the account's live orders afterwards
        QTest::addColumn<QStringList>("shown");   // each day's choice afterwards
        QTest::addColumn<QStringList>("stored");   // each day's snapshot afterwards
        QTest::addColumn<int>("journal");

        // Item 102 is "Комплекс №2" of 14 December. The admin's insert leaves no journal row, so
        // the counts below come from the confirmation alone.
        const QString waiting0 = QStringLiteral("INSERT INTO ds SET nomer_ls='7001', nomer_dm=102, date='2026-12-14', summa_ds=95.00, status='Ожидает'");
        const QString served1 = QStringLiteral("INSERT INTO ds SET nomer_ls='7001', nomer_dm=201, date='2026-12-15', summa_ds=80.00, status='Выполнен'");
        // %1 is the statement to refuse: UPDATE hits the withdrawal of the old order, INSERT the
        // writing of the new one. The text "closed" must turn up in the message.
        const QString refuse = QStringLiteral("CREATE TRIGGER ds_closed BEFORE %1 ON ds FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='closed'");
        // Lets the first journal row in and refuses the second. The withdrawal is journalled first
        // and takes that place, so the refusal falls on the new order.
        const QString journalFull = QStringLiteral(
            "CREATE TRIGGER ex_full BEFORE INSERT ON ex FOR EACH ROW BEGIN"
            " IF (SELECT COUNT(*) FROM ex) >= 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='journal full'; END IF; END");
        const QString order0 = QStringLiteral("2026-12-14|Комплекс №2|Ожидает");
        const QString stored0 = QStringLiteral("Комплекс №2|Ожидает");

        QTest::newRow("nothing changed") << waiting0 << false << QStringList{} << "100.00"
                                         << "" << QStringList{kNothing} << false << QStringList{order0} << QStringList{stored0, "|"}
                                         << QStringList{stored0, "|"} << 0;
        // A change is a withdrawal and a new order, hence two journal rows but one live order. The
        // snapshot follows the choice.
        QTest::newRow("one day changed") << waiting0 << false << QStringList{"0|Комплекс №2|Отменен"} << "100.00"
                                         << "" << QStringList{} << true << QStringList{"2026-12-14|Комплекс №2|Отменен"}
                                         << QStringList{"Комплекс №2|Отменен", "|"} << QStringList{"Комплекс №2|Отменен", "|"} << 2;
        // Day 0 gives two journal rows, withdrawal and new order; day 1 had nothing to withdraw
        // and gives one, three together. An empty status is accepted as a choice.
        QTest::newRow("both days, a day without an order gets no withdrawal")
            << waiting0 << true << QStringList{"0|Комплекс №1|Ожидает", "1|Комплекс №2|"} << "100.00"
            << "" << QStringList{} << true << QStringList{"2026-12-14|Комплекс №1|Ожидает", "2026-12-15|Комплекс №2|"}
            << QStringList{"Комплекс №1|Ожидает", "Комплекс №2|"} << QStringList{"Комплекс №1|Ожидает", "Комплекс №2|"} << 3;
        QTest::newRow("a served day stays as it is") << served1 << false << QStringList{"0|Комплекс №1|Ожидает"} << "100.00"
                                                     << "" << QStringList{} << true
                                                     << QStringList{"2026-12-15|Комплекс №1|Выполнен", "2026-12-14|Комплекс №1|Ожидает"}
                                                     << QStringList{"Комплекс №1|Ожидает", "Комплекс №1|Выполнен"}
                                                     << QStringList{"Комплекс №1|Ожидает", "Комплекс №1|Выполнен"} << 1;
        // The money check stops the confirmation before a write. The choice is left in place while
        // the snapshot stays empty, so the day still counts as changed.
        QTest::newRow("no money for a new waiting order")
            << waiting0 << false << QStringList{"1|Комплекс №1|Ожидает"} << "0.00"
            << "" << QStringList{kNoMoney} << false << QStringList{order0} << QStringList{stored0, "Комплекс №1|Ожидает"}
            << QStringList{stored0, "|"} << 0;
        // The same zero balance as in the row before; the status "Отменен" is what lets this one
        // through.
        QTest::newRow("a cancellation needs no money") << waiting0 << false << QStringList{"0|Комплекс №2|Отменен"} << "0.00"
                                                       << "" << QStringList{} << true << QStringList{"2026-12-14|Комплекс №2|Отменен"}
                                                       << QStringList{"Комплекс №2|Отменен", "|"} << QStringList{"Комплекс №2|Отменен", "|"} << 2;
        // choose() went round statusPicked(), so confirm() has to apply the rule itself: the
        // message comes, the status goes back to the stored one and nothing is written.
        QTest::newRow("served past the guard") << waiting0 << false << QStringList{"0|Комплекс №2|Выполнен"} << "100.00"
                                               << "" << QStringList{kServedOnly} << false << QStringList{order0}
                                               << QStringList{stored0, "|"} << QStringList{stored0, "|"} << 0;
        // Day 0 fails and returns to its stored order, and the confirmation ends there: day 1
        // keeps its choice untouched, though its set meal would be on the menu.
        QTest::newRow("today's set meal not on the menu: the next day is not looked at")
            << waiting0 << false << QStringList{"0|Комплекс №3|Отменен", "1|Комплекс №1|Ожидает"} << "100.00"
            << "" << QStringList{kNoPlan1, kNoPlan2} << false << QStringList{order0} << QStringList{stored0, "Комплекс №1|Ожидает"}
            << QStringList{stored0, "|"} << 0;
        // The days are written one after the other, not as a whole: day 0 stays stored with its
        // two journal rows and a new snapshot when day 1 fails. Day 1 goes back to its empty
        // stored order.
        QTest::newRow("the next day's set meal not on the menu, today's stored")
            << waiting0 << false << QStringList{"0|Комплекс №1|Отменен", "1|Комплекс №5|Ожидает"} << "100.00"
            << "" << QStringList{kNoPlan1, kNoPlan2} << false << QStringList{"2026-12-14|Комплекс №1|Отменен"}
            << QStringList{"Комплекс №1|Отменен", "|"} << QStringList{"Комплекс №1|Отменен", "|"} << 2;
        // Unlike a set meal missing from the menu, a failed look-up leaves the choice in place, so
        // that the user can confirm it again as the message asks.
        QTest::newRow("a look-up failed") << waiting0 << false << QStringList{"0|Комплекс №1|Ожидает"} << "100.00"
                                          << "close school"
                                          << QStringList{"Изменения на 14.12.2026 не сохранены: сервер школы не ответил. Проверьте подключение и нажмите \"Подтвердить изменения\" ещё раз."}
                                          << false << QStringList{order0} << QStringList{"Комплекс №1|Ожидает", "|"} << QStringList{stored0, "|"} << 0;
        // Without the journal not even the withdrawal is made: the old order stays live, and both
        // choices wait for another try.
        QTest::newRow("the journal is out of reach") << waiting0 << true << QStringList{"0|Комплекс №2|Отменен", "1|Комплекс №1|Ожидает"} << "100.00"
                                                     << "close central"
                                                     << QStringList{"Изменения на 14.12.2026 не сохранены: нет связи с сервером журнала изменений! Повторите попытку позже."}
                                                     << false << QStringList{order0} << QStringList{"Комплекс №2|Отменен", "Комплекс №1|Ожидает"}
                                                     << QStringList{stored0, "|"} << 0;
        // The old order is still live and nothing is journalled, so no new order was written
        // beside it. The stored orders are to be read again all the same.
        QTest::newRow("the withdrawal refused") << waiting0 << false << QStringList{"0|Комплекс №1|Ожидает"} << "100.00"
                                                << refuse.arg("UPDATE")
                                                << QStringList{"Изменения на 14.12.2026 не сохранены: сервер базы данных отказал в записи (closed). Повторите попытку позже."}
                                                << true << QStringList{order0} << QStringList{"Комплекс №1|Ожидает", "|"} << QStringList{stored0, "|"} << 0;
        // The withdrawal is not taken back when the insert fails: no live order is left and its
        // one journal row stands. The model's snapshot still names the old order, which is why the
        // reload is asked for.
        QTest::newRow("the new order refused after the withdrawal")
            << waiting0 << false << QStringList{"0|Комплекс №1|Ожидает"} << "100.00"
            << refuse.arg("INSERT")
            << QStringList{"Заказ на 14.12.2026 не сохранён: прежний заказ этого дня снят, а новый не записан, потому что сервер базы данных отказал в записи (closed). Повторите попытку позже."}
            << true << QStringList{} << QStringList{"Комплекс №1|Ожидает", "|"} << QStringList{stored0, "|"} << 1;
        // An order whose journal row is refused must not remain live. The confirmation also stops
        // there, so day 1's choice is kept but not written.
        QTest::newRow("the journal refuses the new order's row")
            << waiting0 << false << QStringList{"0|Комплекс №1|Ожидает", "1|Комплекс №1|Ожидает"} << "100.00"
            << journalFull
            << QStringList{"Заказ на 14.12.2026 не сохранён: прежний заказ этого дня снят, а новый не записан, потому что пропала связь с сервером журнала изменений! Повторите попытку позже."}
            << true << QStringList{} << QStringList{"Комплекс №1|Ожидает", "Комплекс №1|Ожидает"} << QStringList{stored0, "|"} << 1;
    }
    void confirm()
    {
        QFETCH(QString, setup);
        QFETCH(bool, hosted);
        QFETCH(QStringList, choices);
        QFETCH(QString, balance);
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, messages);
        QFETCH(bool, reload);
        QFETCH(QStringList, live);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stored);
        QFETCH(int, journal);
        // The order matters: the menu goes on top of the fixture, and the setup's orders refer to
        // the menu's items by number.
        standard_fixture(*admin);
        load_into(*admin, QStringLiteral("school_t"), QStringLiteral("planning_menu.sql"));
        admin->exec(QStringLiteral("USE school_t; ") + setup);
        pxtest::new_session();
        use_test_settings();
        // Making the two hosts equal is what turns the journal into the central one for this row;
        // it is done before the client connects.
        if (hosted)
            settings().central_host_default = settings().central_host;
        QVERIFY(connect_client());

        PlanningModel m;
        // This read comes from the server, so the model starts from the orders that the setup
        // inserted.
        m.prepare(school::write_offs(kAccount), kDay0, kDay1, true);
        choose(m, choices);
        if (meanwhile == QLatin1String("close school"))
            pxtest::session().schoolConnection().close();
        else if (meanwhile == QLatin1String("close central"))
            pxtest::session().centralConnection().close();
        else if (!meanwhile.isEmpty())
            admin->exec(QStringLiteral("USE school_t; ") + meanwhile);
        const PlanningModel::Confirmation c = m.confirm(kAccount, balance);
        // Stands before the checks because a failed QCOMPARE leaves the function at once, and a
        // trigger left behind would refuse writes in the rows that follow.
        admin->exec(QStringLiteral("DROP TRIGGER IF EXISTS school_t.ds_closed; DROP TRIGGER IF EXISTS school_t.ex_full"));

        QCOMPARE(c.messages, messages);
        QCOMPARE(c.reload, reload);
        // Read over the admin's own connection, so it works even where the client's connections
        // were closed.
        QCOMPARE(liveOrders(), live);
        QCOMPARE(journalRows(), journal);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of the macro's arguments.
        QCOMPARE((QStringList{choiceText(m.day(0).chosen), choiceText(m.day(1).chosen)}), shown);
        QCOMPARE((QStringList{choiceText(m.day(0).stored), choiceText(m.day(1).stored)}), stored);
    }

    // A balance that is not a number stops the confirmation with its conversion error
    // before anything is sent; without an account nothing is confirmed at all.
    void confirmStopsBeforeSending()
    {
        standard_fixture(*admin);
        load_into(*admin, QStringLiteral("school_t"), QStringLiteral("planning_menu.sql"));
        pxtest::new_session();
        use_test_settings();
        QVERIFY(connect_client());
        PlanningModel m;
        m.prepare(school::write_offs(kAccount), kDay0, kDay1, true);
        // Nothing is stored for the account, so this choice is a real change that would be written
        // if the balance could be read.
        m.choose(0, {QStringLiteral("Комплекс №1"), QStringLiteral("Ожидает")});
        QVERIFY_THROWS_EXCEPTION(ConversionError, m.confirm(kAccount, QStringLiteral("abc")));
        // The exception must come before the first write, not halfway through a day.
        QCOMPARE(liveOrders(), QStringList{});

        // The same model is prepared again without an account, which locks both days. The valid
        // balance below then rules out the number as the reason for stopping.
        m.prepare(school::write_offs(kAccount), kDay0, kDay1, false);
        m.choose(0, {QStringLiteral("Комплекс №1"), QStringLiteral("Ожидает")});
        const PlanningModel::Confirmation c = m.confirm(kAccount, QStringLiteral("100.00"));
        // Neither a message nor a reload: the call ends silently, even without the sentence for
        // "nothing changed".
        QCOMPARE(c.messages, QStringList{});
        QVERIFY(!c.reload);
        QCOMPARE(liveOrders(), QStringList{});
        // Covers both attempts, since the fixture was loaded once at the start.
        QCOMPARE(journalRows(), 0);
    }

    // The balance against the waiting orders of the two days: charges as listed, and the menu
    // item's price for an order stored without one (read from the server).
    void shortfall_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("balance");
        // In hundredths of the currency unit, so 4950 stands for 49.50; a covered balance gives 0,
        // not a negative number.
        QTest::addColumn<qint64>("lacking");
        QTest::newRow("covered") << QStringList{"2026-12-14|Комплекс №2|95.00|Ожидает||11"} << "125.50" << qint64(0);
        // 80.00 + 95.00 = 175.00 for the two days, less 125.50 leaves 49.50 lacking.
        QTest::newRow("two waiting days") << QStringList{"2026-12-15|Комплекс №1|80.00|Ожидает||12", "2026-12-14|Комплекс №2|95.00|Ожидает||11"}
                                          << "125.50" << qint64(4950);
        // Together the two charges would exceed the balance of 10.00, so the 0 shows that the
        // status is looked at before the amount.
        QTest::newRow("served and cancelled cost nothing")
            << QStringList{"2026-12-15|Комплекс №1|80.00|Выполнен||12", "2026-12-14|Комплекс №2|95.00|Отменен||11"} << "10.00" << qint64(0);
        // The listed charge is 0.00, so the item's price of 120.00 counts instead: 120.00 - 100.00
        // = 20.00, or 2000.
        QTest::newRow("stored without a charge costs the price") << QStringList{"2026-12-14|Комплекс №5|0.00|Ожидает||11"} << "100.00" << qint64(2000);
    }
    void shortfall()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, balance);
        QFETCH(qint64, lacking);
        standard_fixture(*admin);
        load_into(*admin, QStringLiteral("school_t"), QStringLiteral("planning_menu.sql"));
        // What the server holds for the order without a charge.
        admin->exec(QStringLiteral("INSERT INTO school_t.ds SET nomer_ls='7001', nomer_dm=103, date='2026-12-14', summa_ds=0.00, status='Ожидает'"));
        pxtest::new_session();
        use_test_settings();
        QVERIFY(connect_client());
        PlanningModel m;
        // Before a first read the answer is "unknown", an empty optional, which must not be
        // mistaken for 0, meaning enough money.
        QCOMPARE(m.shortfall(kAccount, balance), std::optional<qint64>());   // nothing read yet
        // The rows are hand-made even here; the server is needed for the price of an order listed
        // without a charge.
        m.reload(writeOffs(rows), kDay0, kDay1, true);
        QCOMPARE(m.shortfall(kAccount, balance), std::optional<qint64>(lacking));
    }
};

// Supplies main() and runs the private slots as tests. The moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstPlanningModel)
#include "tst_planning_model.moc"
