// The canteen menu window: the menu of a date, its dishes, the date buttons, reactivation
// and a failed load, through the real widgets against the test server.
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/calendar.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "tests/harness/controls.h"
#include "tests/harness/keys.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "windows/common/text_grid.h"
#include "windows/common/ui_support.h"
#include "windows/menu/menu_window.h"

using namespace px;
using namespace pxtest;

namespace {
const QDate kThu(2026, 12, 10);
const QDate kFri(2026, 12, 11);
const QDate kSat(2026, 12, 12);
const QDate kSun(2026, 12, 13);
const QDate kMon(2026, 12, 14);
const QDate kTue(2026, 12, 15);
const QDate kWedEmpty(2026, 12, 16);   // no menu items at all
const QDate kThuDeleted(2026, 12, 17);   // only items marked deleted

const QString kSync = QStringLiteral("2026-12-11 15:00:00");

// Friday's live items in ascending nomer_dm: name|cena|nm1|..|nm5.
const QStringList kFridayRows = {
    QStringLiteral("Комплекс №1|80.50|1|3|2||4"),
    QStringLiteral("Комплекс №2|95.00|1|2|||"),
    QStringLiteral("Булочка|15.00|||||"),
    QStringLiteral("Двойной|120.00|2|99|2|6|1"),
};
const QStringList kFridayNames = {QStringLiteral("Комплекс №1"), QStringLiteral("Комплекс №2"),
                                  QStringLiteral("Булочка"), QStringLiteral("Двойной")};
const QStringList kMondayNames = {QStringLiteral("Понедельничный"), QStringLiteral("Комплекс №1")};

QStringList header()
{
    return {QStringLiteral("Название"), QStringLiteral("Цена"), QStringLiteral("nm1"), QStringLiteral("nm2"),
            QStringLiteral("nm3"), QStringLiteral("nm4"), QStringLiteral("nm5")};
}

QStringList menuRows(const TextGrid* g) { return rowsOf(g, 7); }
QStringList menuNames(const TextGrid* g) { return rowsOf(g, 1); }
QStringList dishes(const TextGrid* g) { return rowsOf(g, 1); }

int rowOf(const TextGrid* g, const QString& name)
{
    for (int r = 0; r < g->dataRowCount(); ++r)
        if (g->cell(r, 0) == name)
            return r;
    return -1;
}
}   // namespace

class TstMenu : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    std::unique_ptr<MessageCatcher> messages;

    // Shows the window with `today` set and waits for its activation to load the menu.
    void open(MenuWindow& menu, const QDate& today)
    {
        px::SessionAccess::setToday(pxtest::session(), today);
        px::SessionAccess::lastSync(pxtest::session()) = kSync;
        activate(&menu);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(controls(menu).syncLabel->text(), kSync);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(controls(menu).dateEdit->date(), today);
    }
    void click(MenuWindow& menu, const char* button)
    {
        auto* b = menu.findChild<QPushButton*>(QString::fromLatin1(button));
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
    }
    // A user's choice of a row: a mouse click on it.
    void select(TextGrid* g, int row)
    {
        QVERIFY(row >= 0 && row < g->dataRowCount());
        g->scrollTo(g->model()->index(row, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(g->selectedRow(), row);
    }

private slots:
    void initTestCase() { admin = std::make_unique<Admin>(); }
    void init()
    {
        standard_fixture(*admin);
        admin->exec(QStringLiteral(
            "USE school_t;"
            "INSERT INTO nm (nomer_nm, name, del) VALUES (1,'Суп',0),(2,'Котлета',0),(3,'Компот',1),(4,'Хлеб',0),"
            " (6,NULL,0),(7,'Каша',0),(8,'Чай',0);"
            // Inserted out of nomer_dm order; the names sort differently from the numbers.
            "INSERT INTO dm (nomer_dm, date, name, cena, nm1, nm2, nm3, nm4, nm5, del) VALUES"
            " (24,'2026-12-11','Двойной',120.00,2,99,2,6,1,0),"
            " (21,'2026-12-11','Комплекс №2',95.00,1,2,NULL,NULL,NULL,0),"
            " (23,'2026-12-11','Булочка',15.00,NULL,NULL,NULL,NULL,NULL,0),"
            " (20,'2026-12-11','Комплекс №1',80.50,1,3,2,NULL,4,0),"
            " (22,'2026-12-11','Снятый',50.00,1,NULL,NULL,NULL,NULL,1),"
            " (19,'2026-12-10','Четверговый',70.00,7,8,NULL,NULL,NULL,0),"
            " (30,'2026-12-12','Субботний',60.00,7,NULL,NULL,NULL,NULL,0),"
            " (31,'2026-12-13','Воскресный',65.00,8,NULL,NULL,NULL,NULL,0),"
            " (41,'2026-12-14','Комплекс №1',85.00,2,NULL,NULL,NULL,NULL,0),"
            " (40,'2026-12-14','Понедельничный',90.00,1,7,NULL,NULL,NULL,0),"
            " (50,'2026-12-15','Вторничный',75.00,4,NULL,NULL,NULL,NULL,0),"
            " (60,'2026-12-17','Отмененный А',10.00,1,NULL,NULL,NULL,NULL,1),"
            " (61,'2026-12-17','Отмененный Б',11.00,2,NULL,NULL,NULL,NULL,1)"));
        pxtest::new_session();
        use_test_settings();
        QVERIFY(connect_client());
        messages = std::make_unique<MessageCatcher>();
    }
    void cleanup()
    {
        // No handler of the window reports anything to the user.
        QCOMPARE(messages->texts, QStringList{});
        messages.reset();
    }

    // The menu of one date: live items in ascending nomer_dm, every column as the server
    // returns it, and the header rewritten by the load.
    void menuOfDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("items, deleted one left out") << kFri << kFridayRows;
        QTest::newRow("two items") << kMon << QStringList{QStringLiteral("Понедельничный|90.00|1|7|||"), QStringLiteral("Комплекс №1|85.00|2||||")};
        QTest::newRow("no items") << kWedEmpty << QStringList{};
        QTest::newRow("only deleted items") << kThuDeleted << QStringList{};
    }
    void menuOfDate()
    {
        QFETCH(QDate, date);
        QFETCH(QStringList, rows);
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kThu);
        QCOMPARE(menuRows(ui.itemsGrid), QStringList{QStringLiteral("Четверговый|70.00|7|8|||")});
        QCOMPARE(ui.itemsGrid->headerTexts(), header());

        ui.itemsGrid->setHeaderTexts({QStringLiteral("x"), QStringLiteral("y")});
        px::SessionAccess::setToday(pxtest::session(), date);
        click(menu, "todayButton");
        QCOMPARE(ui.dateEdit->date(), date);
        QCOMPARE(menuRows(ui.itemsGrid), rows);
        QCOMPARE(ui.itemsGrid->dataRowCount(), int(rows.size()));
        QCOMPARE(ui.itemsGrid->headerTexts(), header());
    }

    // Dishes of the selected item in nm1..nm5 order: empty columns skipped, a missing or
    // deleted dish leaves no gap, a dish named twice is listed twice.
    void composition_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("nm1 and nm2 only") << QStringLiteral("Комплекс №2")
                                          << QStringList{QStringLiteral("Суп"), QStringLiteral("Котлета")};
        QTest::newRow("deleted dish in nm2, empty nm4")
            << QStringLiteral("Комплекс №1")
            << QStringList{QStringLiteral("Суп"), QStringLiteral("Котлета"), QStringLiteral("Хлеб")};
        QTest::newRow("missing dish, same dish twice, unnamed dish")
            << QStringLiteral("Двойной")
            << QStringList{QStringLiteral("Котлета"), QStringLiteral("Котлета"), QString(), QStringLiteral("Суп")};
        QTest::newRow("no dishes") << QStringLiteral("Булочка") << QStringList{};
    }
    void composition()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, names);
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kFri);
        QCOMPARE(menuNames(ui.itemsGrid), kFridayNames);
        // Another item first, so that the list holds lines to be replaced.
        const QString previous = item == QStringLiteral("Двойной") ? QStringLiteral("Комплекс №1") : QStringLiteral("Двойной");
        select(ui.itemsGrid, rowOf(ui.itemsGrid, previous));
        QCOMPARE(ui.dishesGrid->dataRowCount(), previous == QStringLiteral("Двойной") ? 4 : 3);

        select(ui.itemsGrid, rowOf(ui.itemsGrid, item));
        QCOMPARE(dishes(ui.dishesGrid), names);
        QCOMPARE(ui.dishesGrid->dataRowCount(), int(names.size()));
    }

    // A mouse click (also on the row already selected) and the keyboard both look up.
    void selectionByMouseAndKeyboard()
    {
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kFri);
        TextGrid* g = ui.itemsGrid;
        const auto clickRow = [g](int row) {
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
            QVERIFY(pxtest::wait_idle());
        };

        clickRow(0);
        QCOMPARE(g->selectedRow(), 0);
        QCOMPARE(dishes(ui.dishesGrid), (QStringList{QStringLiteral("Суп"), QStringLiteral("Котлета"), QStringLiteral("Хлеб")}));

        g->setFocus();
        QTest::keyClick(g, Qt::Key_Down);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(g->selectedRow(), 1);
        QCOMPARE(dishes(ui.dishesGrid), (QStringList{QStringLiteral("Суп"), QStringLiteral("Котлета")}));

        // The row already selected, clicked again, is looked up again.
        admin->exec(QStringLiteral("UPDATE school_t.nm SET name='Борщ' WHERE nomer_nm=1"));
        clickRow(1);
        QCOMPARE(dishes(ui.dishesGrid), (QStringList{QStringLiteral("Борщ"), QStringLiteral("Котлета")}));

        QTest::keyClick(g, Qt::Key_Up);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(g->selectedRow(), 0);
        QCOMPARE(dishes(ui.dishesGrid), (QStringList{QStringLiteral("Борщ"), QStringLiteral("Котлета"), QStringLiteral("Хлеб")}));
    }

    // The date buttons, from whatever date the picker shows; the picker alone loads nothing.
    void dateButtons_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("calendar");   // rd rows
        QTest::addColumn<QDate>("picker");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QDate>("shown");
        QTest::addColumn<QStringList>("names");
        const QString none;
        QTest::newRow("Завтра over the weekend") << kFri << none << QDate(2026, 12, 20) << "tomorrowButton" << kMon << kMondayNames;
        QTest::newRow("Завтра over a holiday")
            << kFri << QStringLiteral("INSERT INTO rd SET date='2026-12-14', work='Отдыхаем'") << kThu << "tomorrowButton" << kTue
            << QStringList{QStringLiteral("Вторничный")};
        QTest::newRow("Завтра to a working Saturday")
            << kFri << QStringLiteral("INSERT INTO rd SET date='2026-12-12', work='Работаем'") << kMon << "tomorrowButton" << kSat
            << QStringList{QStringLiteral("Субботний")};
        QTest::newRow("Завтра on a weekday") << kMon << none << kFri << "tomorrowButton" << kTue << QStringList{QStringLiteral("Вторничный")};
        QTest::newRow("< on a Monday") << kFri << none << kMon << "previousDayButton" << kSun << QStringList{QStringLiteral("Воскресный")};
        QTest::newRow("< from a picked date") << kMon << none << kFri << "previousDayButton" << kThu << QStringList{QStringLiteral("Четверговый")};
        QTest::newRow("> from a picked date") << kMon << none << kThu << "nextDayButton" << kFri << kFridayNames;
        QTest::newRow("> from Saturday") << kFri << none << kSat << "nextDayButton" << kSun << QStringList{QStringLiteral("Воскресный")};
        QTest::newRow("Сегодня") << kMon << none << kThu << "todayButton" << kMon << kMondayNames;
    }
    void dateButtons()
    {
        QFETCH(QDate, today);
        QFETCH(QString, calendar);
        QFETCH(QDate, picker);
        QFETCH(QString, button);
        QFETCH(QDate, shown);
        QFETCH(QStringList, names);
        if (!calendar.isEmpty())
            admin->exec(QStringLiteral("USE school_t; ") + calendar);
        px::SessionAccess::setToday(pxtest::session(), today);
        px::SessionAccess::setNextWorkDay(pxtest::session(), px::next_work_day(pxtest::session().today()));
        if (button == QStringLiteral("tomorrowButton"))
            QCOMPARE(pxtest::session().nextWorkDay(), shown);   // the calendar's answer this case relies on

        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, today);
        const QStringList before = menuRows(ui.itemsGrid);
        QVERIFY(!before.isEmpty());

        ui.dateEdit->setDate(picker);
        QTest::qWait(20);
        QCOMPARE(menuRows(ui.itemsGrid), before);

        click(menu, button.toLatin1().constData());
        QCOMPARE(ui.dateEdit->date(), shown);
        QCOMPARE(menuNames(ui.itemsGrid), names);
        QCOMPARE(ui.itemsGrid->headerTexts(), header());
    }

    // Every load empties the composition list and leaves no row selected, so the list never
    // shows the dishes of another date's item.
    void compositionEmptiedByDateChange()
    {
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kFri);
        select(ui.itemsGrid, 3);   // Двойной
        QCOMPARE(dishes(ui.dishesGrid).size(), 4);

        click(menu, "nextDayButton");
        QCOMPARE(ui.dateEdit->date(), kSat);
        QCOMPARE(menuNames(ui.itemsGrid), QStringList{QStringLiteral("Субботний")});
        QCOMPARE(ui.itemsGrid->selectedRow(), -1);
        QVERIFY(ui.itemsGrid->selectionModel()->selectedRows().isEmpty());
        QCOMPARE(ui.dishesGrid->dataRowCount(), 0);

        px::SessionAccess::setNextWorkDay(pxtest::session(), kMon);
        click(menu, "tomorrowButton");
        QCOMPARE(menuNames(ui.itemsGrid), kMondayNames);
        QCOMPARE(ui.dishesGrid->dataRowCount(), 0);

        select(ui.itemsGrid, 1);
        QCOMPARE(dishes(ui.dishesGrid), QStringList{QStringLiteral("Котлета")});
    }

    // One choice of a row, by mouse or keys, sends each dish's lookup exactly once; moving
    // the focus into the grid with Tab chooses nothing.
    void oneChoiceOneLookup()
    {
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kFri);
        QueryLog log(*admin);
        const unsigned long school = pxtest::session().schoolConnection().threadId();
        const QString lookups = QStringLiteral("select name from nm");

        ui.tomorrowButton->setFocus();
        QTest::keyClick(ui.tomorrowButton, Qt::Key_Tab);   // on to the grid
        QTRY_VERIFY(ui.itemsGrid->hasFocus());
        QCOMPARE(log.queries(school, lookups), QStringList{});
        QCOMPARE(ui.dishesGrid->dataRowCount(), 0);

        select(ui.itemsGrid, 1);   // Комплекс №2: dishes 1 and 2
        QCOMPARE(log.queries(school, lookups),
                 (QStringList{"select name from nm WHERE nomer_nm=\"1\" AND NOT del", "select name from nm WHERE nomer_nm=\"2\" AND NOT del"}));

        QTest::keyClick(ui.itemsGrid, Qt::Key_Down);   // Булочка: no dishes, no statement
        QVERIFY(pxtest::wait_idle());
        QTest::keyClick(ui.itemsGrid, Qt::Key_Up);   // Комплекс №2 again
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(log.queries(school, lookups).size(), 4);
        QCOMPARE(dishes(ui.dishesGrid), (QStringList{QStringLiteral("Суп"), QStringLiteral("Котлета")}));
    }

    // A date chosen in the picker loads that date's menu once: a day clicked in the
    // calendar, or a typed date confirmed with Enter.
    void pickerChoosesDate_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("calendar") << false;
        QTest::newRow("typed") << true;
    }
    void pickerChoosesDate()
    {
        QFETCH(bool, typed);
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kFri);
        select(ui.itemsGrid, 0);
        QVERIFY(ui.dishesGrid->dataRowCount() > 0);
        QueryLog log(*admin);
        if (typed) {
            ui.dateEdit->setFocus();
            ui.dateEdit->setSelectedSection(QDateTimeEdit::DaySection);
            QTest::keyClicks(ui.dateEdit, QStringLiteral("14"));
            QCOMPARE(log.queries(0, QStringLiteral("SELECT name,cena")), QStringList{});   // not yet confirmed
            QTest::keyClick(ui.dateEdit, Qt::Key_Return);
        } else {
            // The calendar opens as the user opens it, by a click on the field's arrow; a day is
            // clicked in it.
            const QRect r = ui.dateEdit->rect();
            QTest::mouseClick(ui.dateEdit, Qt::LeftButton, {}, QPoint(r.right() - 4, r.center().y()));
            QTRY_VERIFY(ui.dateEdit->calendarWidget()->isVisible());
            emit ui.dateEdit->calendarWidget()->clicked(kMon);
        }
        QTRY_COMPARE(ui.dateEdit->date(), kMon);
        QTRY_COMPARE(menuNames(ui.itemsGrid), kMondayNames);
        QCOMPARE(log.queries(0, QStringLiteral("SELECT name,cena")),
                 QStringList{"SELECT name,cena,nm1,nm2,nm3,nm4,nm5 from dm WHERE  date =\"2026-12-14\" AND NOT del ORDER BY date DESC, nomer_dm"});
        QCOMPARE(ui.dishesGrid->dataRowCount(), 0);
        QCOMPARE(ui.itemsGrid->selectedRow(), -1);
        // Leaving the field afterwards loads nothing more.
        ui.todayButton->setFocus();
        QTest::qWait(20);
        QCOMPARE(log.queries(0, QStringLiteral("SELECT name,cena")).size(), 1);
    }

    // Coming back from another program window: the date returns to today, the label takes
    // the synchronisation time of that moment, and the menu is reloaded.
    void reactivationResetsDate()
    {
        QWidget other;
        int otherRuns = 0;
        ActivationRule::instance().watch(&other, [&] { ++otherRuns; });
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kFri);
        click(menu, "nextDayButton");
        click(menu, "nextDayButton");
        QCOMPARE(ui.dateEdit->date(), kSun);
        select(ui.itemsGrid, 0);
        const QStringList sunday = {QStringLiteral("Чай")};
        QCOMPARE(dishes(ui.dishesGrid), sunday);

        // The label is not refreshed while the window stays active.
        px::SessionAccess::lastSync(pxtest::session()) = QStringLiteral("2026-12-14 15:42:07");
        px::SessionAccess::setToday(pxtest::session(), kMon);
        click(menu, "previousDayButton");
        QCOMPARE(ui.syncLabel->text(), kSync);

        admin->exec(QStringLiteral("UPDATE school_t.dm SET cena=99.90 WHERE nomer_dm=41"));
        activate(&other);
        QTRY_COMPARE(otherRuns, 1);
        activate(&menu);
        QTRY_COMPARE(ui.syncLabel->text(), QStringLiteral("2026-12-14 15:42:07"));
        QCOMPARE(ui.dateEdit->date(), kMon);
        QCOMPARE(menuRows(ui.itemsGrid), (QStringList{QStringLiteral("Понедельничный|90.00|1|7|||"), QStringLiteral("Комплекс №1|99.90|2||||")}));
        QCOMPARE(dishes(ui.dishesGrid), QStringList{});   // the reload empties it
        ActivationRule::instance().unwatch(&other);
    }

    // A failed menu statement: no message, the header rewritten, and no other date's menu
    // left under the new date.
    void failedLoadShowsNoMenu_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("connection closed") << QStringLiteral("close");
        QTest::newRow("menu table gone") << QStringLiteral("RENAME TABLE school_t.dm TO school_t.dm_gone");
    }
    void failedLoadShowsNoMenu()
    {
        QFETCH(QString, failure);
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kFri);
        select(ui.itemsGrid, 3);
        QCOMPARE(dishes(ui.dishesGrid).size(), 4);

        if (failure == QStringLiteral("close"))
            pxtest::session().schoolConnection().close();
        else
            admin->exec(failure);
        ui.itemsGrid->setHeaderTexts({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
        click(menu, "nextDayButton");
        QCOMPARE(ui.dateEdit->date(), kSat);
        QCOMPARE(ui.itemsGrid->headerTexts(), header());
        QCOMPARE(ui.itemsGrid->dataRowCount(), 0);
        QCOMPARE(ui.dishesGrid->dataRowCount(), 0);
        if (failure != QStringLiteral("close"))
            admin->exec(QStringLiteral("RENAME TABLE school_t.dm_gone TO school_t.dm"));
    }

    // The window by keys alone: "<" and ">" by Space, a date typed into the date box, "Сегодня"
    // and "Завтра" by their letters with Alt; Tab into the items, Down chooses a row and the
    // dishes grid shows that item's dishes.
    void menuByKeysOnly()
    {
        px::SessionAccess::setNextWorkDay(pxtest::session(), kMon);
        MenuWindow menu(pxtest::session());
        const MenuControls ui = controls(menu);
        open(menu, kFri);
        // The activation leaves the focus on the first control.
        QVERIFY(holds_focus(ui.previousDayButton));

        press(Qt::Key_Space);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.dateEdit->date(), kThu);
        QCOMPARE(menuNames(ui.itemsGrid), QStringList{QStringLiteral("Четверговый")});

        QVERIFY(tab_to(ui.dateEdit));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("14122026"));
        press(Qt::Key_Return);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.dateEdit->date(), kMon);
        QCOMPARE(menuNames(ui.itemsGrid), kMondayNames);

        QVERIFY(tab_to(ui.nextDayButton));
        press(Qt::Key_Space);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.dateEdit->date(), kTue);
        QCOMPARE(menuNames(ui.itemsGrid), QStringList{QStringLiteral("Вторничный")});

        // A button's letter presses it as a click does, shown pressed for a moment first.
        press_alt(u'с');   // "Сегодня"
        QTRY_COMPARE(ui.dateEdit->date(), kFri);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(menuNames(ui.itemsGrid), kFridayNames);
        press_alt(u'з');   // "Завтра"
        QTRY_COMPARE(ui.dateEdit->date(), kMon);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(menuNames(ui.itemsGrid), kMondayNames);
        QVERIFY(tab_to(ui.todayButton, Qt::Key_Backtab));
        press(Qt::Key_Space);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(menuNames(ui.itemsGrid), kFridayNames);

        QVERIFY(tab_to(ui.itemsGrid));
        QCOMPARE(ui.dishesGrid->dataRowCount(), 0);
        press(Qt::Key_Down);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.itemsGrid->selectedRow(), 0);
        QCOMPARE(dishes(ui.dishesGrid), (QStringList{QStringLiteral("Суп"), QStringLiteral("Котлета"), QStringLiteral("Хлеб")}));
        press(Qt::Key_Down);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.itemsGrid->selectedRow(), 1);
        QCOMPARE(dishes(ui.dishesGrid), (QStringList{QStringLiteral("Суп"), QStringLiteral("Котлета")}));
    }

    // Escape closes the window as its close box does.
    void escapeCloses()
    {
        MenuWindow menu(pxtest::session());
        open(menu, kFri);
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu.isVisible());
    }
};

QTEST_MAIN(TstMenu)
#include "tst_menu.moc"
