// The school data layer's operations against the test server: what each returns, what it
// writes and journals, and how a failed statement is told apart from an empty answer.
#include <QtTest>

#include "core/main_loop.h"
#include "core/school/school.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/testdb.h"

using namespace px;
using namespace pxtest;

namespace {
// The same date is written out as '2026-12-14' in the SQL of init() and of the order rows, so the
// two must change together.
const QDate kDay(2026, 12, 14);
}   // namespace

// Rows are prepared and checked through admin, while the calls under test go through the client
// session, so an expectation never rests on the layer's own report alone.
class TstSchool : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;

    // Replaces the session with a fresh, connected one. QVERIFY returns only from this helper, so
    // after a failed connection the calling test still runs on, already marked as failed.
    void connect(bool hosted = false)
    {
        pxtest::new_session();
        use_test_settings();
        // Copies central_host, so it has to follow use_test_settings() and precede the connection.
        if (hosted)
            settings().central_host_default = settings().central_host;
        QVERIFY(connect_client());
    }
    // Orders not marked deleted, as "dish-set number|status" in id order, for example
    // "102|Выполнен" and then "101|Отменен".
    QStringList live() { return admin->column(QStringLiteral("SELECT CONCAT(nomer_dm,'|',status) FROM school_t.ds WHERE NOT del ORDER BY id_ds")); }
    // Adds up both places a change can be journaled, so one expected number serves hosted and
    // ordinary rows alike; it does not tell which table took the entry.
    int journalRows() { return admin->value(QStringLiteral("SELECT (SELECT COUNT(*) FROM school_t.ex) + (SELECT COUNT(*) FROM serverpx.db_changes)")).toInt(); }

private slots:
    void initTestCase() { admin = std::make_unique<Admin>(); }
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // what an earlier one wrote.
    void init()
    {
        standard_fixture(*admin);
        // Item 102 has NULL for its second dish and dish 3 is flagged as deleted; lists() relies
        // on both.
        admin->exec(QStringLiteral("USE school_t;"
                                   "INSERT INTO dm (nomer_dm,date,name,cena,nm1,nm2) VALUES (101,'2026-12-14','Комплекс №1',80.00,1,2),"
                                   " (102,'2026-12-14','Комплекс №2',95.00,2,NULL);"
                                   "INSERT INTO nm VALUES (1,'Суп',0),(2,'Каша',0),(3,'Старое',1);"
                                   "INSERT INTO kladr_g (npunkt, street, sokr, pindex) VALUES ('г. Тверь','Ленина','ул','170000'),"
                                   " ('г. Тверь','Мира','ул','170001'), ('с. Ивановка','Школьная','ул','171000')"));
        connect();
    }

    // Replacing a day's order, each way it can end.
    void replaceDayOrder_data()
    {
        QTest::addColumn<QString>("setup");   // SQL in school_t before the call
        QTest::addColumn<bool>("hosted");
        QTest::addColumn<bool>("centralClosed");
        QTest::addColumn<QString>("meal");
        QTest::addColumn<int>("status");
        // The outcome travels as an int and is cast back for comparison, which spares registering
        // the enum as a metatype.
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<int>("journal");
        const QString order = QStringLiteral("INSERT INTO ds SET nomer_ls='7001', nomer_dm=102, date='2026-12-14', status='Ожидает'");
        // The trigger fires on inserts only, so an earlier order can still be withdrawn while the
        // new one is refused with the text "closed".
        const QString closed = QStringLiteral("CREATE TRIGGER ds_closed BEFORE INSERT ON ds FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='closed'");
        using O = school::DayOrderOutcome;
        QTest::newRow("new order") << "" << false << false << "Комплекс №1" << int(O::Stored) << QStringList{"101|Отменен"} << 1;
        // Two journal entries: one for the withdrawal, one for the new order. The setup's own
        // insert goes through admin and is not counted.
        QTest::newRow("replaces the live one") << order << false << false << "Комплекс №1" << int(O::Stored) << QStringList{"101|Отменен"} << 2;
        // An order already served is not withdrawn, so both stay live and only the insert is
        // journaled.
        QTest::newRow("served order stays") << "INSERT INTO ds SET nomer_ls='7001', nomer_dm=102, date='2026-12-14', status='Выполнен'" << false << false
                                            << "Комплекс №1" << int(O::Stored) << QStringList{"102|Выполнен", "101|Отменен"} << 1;
        // An unknown meal must be noticed before the withdrawal, or the pupil would lose the order
        // already placed.
        QTest::newRow("not on the menu") << order << false << false << "Комплекс №5" << int(O::NoMenuItem) << QStringList{"102|Ожидает"} << 0;
        // With the journal out of reach nothing may change: the old order stays live.
        QTest::newRow("journal unreachable") << order << true << true << "Комплекс №1" << int(O::HeldBack) << QStringList{"102|Ожидает"} << 0;
        QTest::newRow("refused, nothing withdrawn") << closed << false << false << "Комплекс №1" << int(O::NotSaved) << QStringList{} << 0;
        // The order is inserted before the trigger is created, otherwise the setup itself would be
        // refused. The withdrawal stands with its one entry, leaving no live order.
        QTest::newRow("refused after the withdrawal") << order + ";" + closed << true << false << "Комплекс №1" << int(O::WithdrawnOnly) << QStringList{} << 1;
    }
    void replaceDayOrder()
    {
        QFETCH(QString, setup);
        QFETCH(bool, hosted);
        QFETCH(bool, centralClosed);
        QFETCH(QString, meal);
        QFETCH(int, status);
        QFETCH(QStringList, live);
        QFETCH(int, journal);
        if (!setup.isEmpty())
            admin->exec(QStringLiteral("USE school_t; ") + setup);
        // init() has already connected; this starts over in the mode the row asks for.
        connect(hosted);
        if (centralClosed)
            pxtest::session().centralConnection().close();
        const school::DayOrderOutcome o = school::replace_day_order(QStringLiteral("7001"), kDay, meal, QStringLiteral("Отменен"));
        // Dropped before the first check, because a failing QCOMPARE returns at once and would
        // leave the trigger on the table.
        admin->exec(QStringLiteral("DROP TRIGGER IF EXISTS school_t.ds_closed"));
        QCOMPARE(int(o.status), status);
        if (status == school::DayOrderOutcome::NotSaved || status == school::DayOrderOutcome::WithdrawnOnly) {
            QCOMPARE(o.write.status, QueryOutcome::Refused);
            QCOMPARE(o.write.reason, QStringLiteral("closed"));
        }
        // this-> is needed: the fetched list named live hides the method.
        QCOMPARE(this->live(), live);
        QCOMPARE(journalRows(), journal);
    }

    // A look-up whose statement cannot run has failed, with the server's reason: it is never
    // "not found". The reads of lists fail the same way, never as an empty list.
    void lookupFailedIsNotNotFound()
    {
        // A look-up answers in two layers: ok() says whether the statement ran, and the optional
        // inside says whether a row was found.
        const school::Lookup cls = school::class_number(QStringLiteral("5А"));
        QVERIFY(cls.ok());
        QCOMPARE(*cls, std::optional<QString>(QStringLiteral("3")));
        QVERIFY(school::class_number(QStringLiteral("7Я")).ok());
        QVERIFY(!school::class_number(QStringLiteral("7Я"))->has_value());
        QVERIFY(school::address_known(QStringLiteral("г. Тверь"), QStringLiteral("Мира"))->has_value());
        QVERIFY(!school::other_account_with_card(QStringLiteral("12345678"), QStringLiteral("7001"))->has_value());
        QCOMPARE(*school::account_column_length(QStringLiteral("adr_flat")), std::optional<QString>(QStringLiteral("16")));
        QVERIFY(!school::account_column_length(QStringLiteral("nomer_em"))->has_value());   // a number

        // The dishes' table gone: the read fails and says why.
        admin->exec(QStringLiteral("RENAME TABLE school_t.nm TO school_t.nm_gone"));
        const school::Read<QList<school::Dish>> dishes = school::dishes({QStringLiteral("2")});
        // The name is restored before the checks, since a failed one would leave the function with
        // the table still renamed.
        admin->exec(QStringLiteral("RENAME TABLE school_t.nm_gone TO school_t.nm"));
        QVERIFY(!dishes.ok());
        QVERIFY2(dishes.reason.contains(QStringLiteral("school_t.nm")), qPrintable(dishes.reason));

        // Everything below runs on a closed connection, so checks that need a working one belong
        // above.
        pxtest::session().schoolConnection().close();
        const school::Lookup failed = school::class_number(QStringLiteral("5А"));
        QVERIFY(!failed.ok());
        // A failed look-up also holds no value, so a caller testing has_value() without ok() would
        // take a failure for "not found".
        QVERIFY(!failed->has_value());
        QVERIFY(!failed.reason.isEmpty());
        // The meal is on the menu, so the answer must be CheckFailed and not NoMenuItem.
        QCOMPARE(school::replace_day_order(QStringLiteral("7001"), kDay, QStringLiteral("Комплекс №1"), QStringLiteral("Ожидает")).status,
                 school::DayOrderOutcome::CheckFailed);
        QVERIFY(!school::class_names().ok());
        QVERIFY(!school::menu_of(kDay).ok());
    }

    // The pupil's record: written as given and journaled; a row that is gone is NoMatch.
    void savePupil()
    {
        Account p;
        p.number = QStringLiteral("7001");
        // The quotes inside the name must reach the table unchanged.
        p.name = QStringLiteral("Петров \"Пётр\"");
        p.cardNumber = QStringLiteral("12345678");
        p.user = QStringLiteral("Ученик");
        p.classNumber = QStringLiteral("3");
        p.defaultMeal = QStringLiteral("Комплекс №1");
        p.privileged = QStringLiteral("0");
        p.street = QStringLiteral("Мира");
        p.house = QStringLiteral("1");
        p.flat = QStringLiteral("2");
        p.settlement = QStringLiteral("г. Тверь");
        p.phone = QStringLiteral("9160000000");
        p.smsLevel = QStringLiteral("1");
        QVERIFY(school::save_pupil(p).ok());
        QCOMPARE(admin->value(QStringLiteral("SELECT CONCAT(name,'|',adr_street,'|',mob_phone) FROM school_t.ls WHERE nomer_ls='7001'")),
                 QStringLiteral("Петров \"Пётр\"|Мира|9160000000"));
        QCOMPARE(journalRows(), 1);
        // The same values again: matched, not changed, a good save.
        QVERIFY(school::save_pupil(p).ok());
        admin->exec(QStringLiteral("UPDATE school_t.ls SET del=1 WHERE nomer_ls='7001'"));
        // The row still exists with del=1, so a save must pass over deleted accounts to give
        // NoMatch.
        QCOMPARE(school::save_pupil(p).status, QueryOutcome::NoMatch);
        // The repeated save and the unmatched one together add just one entry.
        QCOMPARE(journalRows(), 2);
    }

    // Lists: the menu of a date, the dishes of an item, the classifier's search.
    void lists()
    {
        const school::Read<QList<school::MenuItem>> menu = school::menu_of(kDay);
        QVERIFY(menu.ok());
        QCOMPARE(menu->size(), 2);
        QCOMPARE(menu->at(0).name, QStringLiteral("Комплекс №1"));
        // The empty place is kept, so a dish's index still tells which column it came from.
        QCOMPARE(menu->at(1).dishNumbers[1], QString());   // NULL dish
        const school::Read<QList<school::Dish>> read = school::dishes({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("1")});
        QVERIFY(read.ok());
        const QList<school::Dish>& dishes = *read;
        QCOMPARE(dishes.size(), 2);   // a deleted and a missing dish give no row
        // Dish 2 comes before dish 1, as in the request and not by number.
        QCOMPARE(dishes.at(0).name, QStringLiteral("Каша"));
        QCOMPARE(dishes.at(0).number, QStringLiteral("2"));
        QCOMPARE(dishes.at(1).name, QStringLiteral("Суп"));
        // The empty street sets no condition, and the others match on part of the value: "Тверь"
        // finds "г. Тверь", and "1700" finds 170000 and 170001 but not 171000.
        const school::Read<QList<school::Address>> found = school::search_addresses({QStringLiteral("Тверь"), QString(), QStringLiteral("ул"), QStringLiteral("1700")});
        QVERIFY(found.ok());
        QCOMPARE(found->size(), 2);
        QCOMPARE(found->at(0).street, QStringLiteral("Ленина"));
        QCOMPARE(found->at(1).postcode, QStringLiteral("170001"));
        QCOMPARE(school::search_addresses({QStringLiteral("Нет"), {}, {}, {}})->size(), 0);
    }
};

// Supplies main() with a QApplication and runs the slots; the .moc include below is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstSchool)
#include "tst_school.moc"
