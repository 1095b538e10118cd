// The main window's ledgers and the meal planning of two days, through the real widgets.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "core/calendar.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/school/school.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/keys.h"
#include "tests/harness/messages.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "windows/common/paged_list.h"
#include "windows/common/text_grid.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_window.h"

using namespace px;
using namespace pxtest;

namespace {
const QDate kDay0(2026, 12, 14);   // a Monday
const QDate kDay1(2026, 12, 15);
const QString kNothing = QStringLiteral("Вы ничего не изменили!");
const QString kNoMoney = QStringLiteral("Недостаточно средств!");
const QString kNoPlan1 = QStringLiteral("В центральной базе отсутствуют планы питания! Возможно не выполнена синхронизация!");
const QString kNoPlan2 = QStringLiteral("Либо проблемы со связью в школе. Повторите попытку позже.(обычное время синхронизации 15ч.-16ч.)");
const QString kComment = QStringLiteral("Изменено/Введено пользователем через ИМП");
}   // namespace

class TstPlanning : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    std::unique_ptr<MainWindow> w;
    MainControls ui;

    // Connects, sets the two planning days and prepares the window. With a proxy, the
    // school server is reached through it, with short time-outs.
    void prepare(bool hosted = false, const TcpProxy* schoolProxy = nullptr)
    {
        if (schoolProxy)
            admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(schoolProxy->host()));
        pxtest::new_session();
        use_test_settings();
        if (hosted)
            settings().central_host_default = settings().central_host;
        if (schoolProxy) {
            settings().read_timeout = 1;
            settings().connect_timeout = 2;
        }
        QVERIFY(connect_client());
        px::SessionAccess::setToday(pxtest::session(), kDay0);
        px::SessionAccess::setNextWorkDay(pxtest::session(), kDay1);
        w = std::make_unique<MainWindow>(pxtest::session());
        ui = controls(*w);
        w->preparePlanning();
        QVERIFY(pxtest::wait_idle());
    }
    void order(const QDate& d, int menuItem, const QString& status, bool del = false)
    {
        admin->exec(QStringLiteral("INSERT INTO school_t.ds SET nomer_ls='7001', nomer_dm=%1, date='%2', summa_ds=95.00, status='%3', comment='заказ', del=%4")
                        .arg(menuItem)
                        .arg(sql_date(d), status)
                        .arg(del ? 1 : 0));
    }
    // Live orders of the account as "date|item|status", in id order.
    QStringList liveOrders()
    {
        QStringList out;
        for (const QStringList& r : admin->rows(QStringLiteral("SELECT ds.date, dm.name, ds.status FROM school_t.ds JOIN school_t.dm USING (nomer_dm) WHERE NOT ds.del AND ds.nomer_ls='7001' ORDER BY id_ds")))
            out << r.join(QLatin1Char('|'));
        return out;
    }
    QStringList journal() { return admin->column(QStringLiteral("SELECT sql_text FROM school_t.ex ORDER BY id_ex")); }
    void pick(QComboBox* box, const QString& text) { box->setEditText(text); }
    QStringList confirm()
    {
        MessageCatcher mc;
        QTest::mouseClick(ui.confirmButton, Qt::LeftButton);
        if (!pxtest::wait_idle())
            return {QStringLiteral("(no answer)")};
        return mc.texts;
    }
    QStringList gridColumn(px::TextGrid* g, int col)
    {
        QStringList out;
        for (int r = 0; r < g->dataRowCount(); ++r)
            out << g->cell(r, col);
        return out;
    }

private slots:
    void initTestCase() { admin = std::make_unique<Admin>(); }
    void init()
    {
        standard_fixture(*admin);
        load_into(*admin, QStringLiteral("school_t"), QStringLiteral("planning_menu.sql"));
        admin->exec(QStringLiteral(
            "USE school_t;"
            "INSERT INTO vp VALUES (1,'Наличные',0),(2,'Банковская карта',0),(3,'Списанный вид',1);"
            "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,comment,del) VALUES"
            " ('7001',1,'2026-11-02',500.00,'Оплата',0),('7001',2,'2026-12-01',750.50,NULL,0),"
            " ('7001',3,'2026-12-03',10.00,'вид удалён',0),('7001',1,'2026-12-04',20.00,'удалена',1),('7002',1,'2026-12-05',30.00,'чужой',0)"));
    }
    void cleanup()
    {
        w.reset();
        ui = {};
    }

    // ---- ledgers ----

    void receipts()
    {
        prepare();
        QCOMPARE(ui.receiptsGrid->headerTexts(), (QStringList{"Дата", "Вид поступления", "Сумма поступления", "Комментарий", "ID"}));
        QCOMPARE(ui.receiptsGrid->dataRowCount(), 2);
        QCOMPARE(gridColumn(ui.receiptsGrid, 0), (QStringList{"2026-12-01", "2026-11-02"}));
        QCOMPARE(gridColumn(ui.receiptsGrid, 1), (QStringList{"Банковская карта", "Наличные"}));
        QCOMPARE(gridColumn(ui.receiptsGrid, 2), (QStringList{"750.50", "500.00"}));
        QCOMPARE(gridColumn(ui.receiptsGrid, 3), (QStringList{"", "Оплата"}));
        QVERIFY(!ui.receiptsGrid->cell(0, 4).isEmpty());
    }

    // A long receipts ledger: each load asks for its first page only, on the main connection;
    // scrolled to its end, the grid holds every receipt exactly once, newest first, also where
    // a hundred and fifty share one date across the pages.
    void receiptsPagedAsScrolled()
    {
        admin->exec(QStringLiteral(
            "INSERT INTO school_t.dp (nomer_ls,nomer_vp,date,summa_dp,comment,del)"
            " SELECT '7001', 1 + seq MOD 2, IF(seq <= 150, '2026-10-01', '2026-10-01' - INTERVAL seq DAY), seq, CONCAT('№', seq), 0"
            " FROM seq_1_to_400"));
        const QStringList all = admin->column(QStringLiteral(
            "SELECT CONCAT_WS('|', dp.date, vp.name, dp.summa_dp, IFNULL(dp.comment, ''), dp.id_dp) FROM school_t.dp JOIN school_t.vp USING (nomer_vp)"
            " WHERE nomer_ls='7001' AND NOT dp.del AND NOT vp.del ORDER BY dp.date DESC"));
        QCOMPARE(all.size(), 402);
        prepare();
        // Shown for its real grid size; the start-up sequence would load the ledgers on its own.
        ActivationRule::instance().unwatch(w.get());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const PagedList& list = w->receiptsList();
        QueryLog log(*admin);
        w->loadReceipts();
        QVERIFY(pxtest::wait_idle());
        QTest::qWait(200);
        QCOMPARE(ui.receiptsGrid->dataRowCount(), list.firstPageRows());
        QVERIFY(list.hasMoreRows());
        const QStringList sent = log.queries(0, QStringLiteral("SELECT dp.date"));
        QVERIFY2(sent.size() == 1, qPrintable(sent.join(QLatin1Char(10))));   // nothing more before the user scrolls
        QCOMPARE(sent[0], school::receipts_sql(QStringLiteral("7001")) + QStringLiteral(" LIMIT 0,%1").arg(list.firstPageRows()));
        QCOMPARE(log.queries(pxtest::session().schoolConnection().threadId(), QStringLiteral("SELECT dp.date")), sent);

        for (int pages = 0; list.hasMoreRows() && pages < 50; ++pages) {
            ui.receiptsGrid->scrollToBottom();
            QTRY_VERIFY(!list.fetching());
        }
        QVERIFY(!list.hasMoreRows());
        const QStringList listed = rowsOf(ui.receiptsGrid, 5);
        QCOMPARE(cellsOf(listed, 0), cellsOf(all, 0));
        QStringList a = listed, b = all;
        a.sort();
        b.sort();
        QCOMPARE(a, b);

        // The next load starts from the first page again (at the top: a grid left at its
        // bottom would go on to the next page at once).
        ui.receiptsGrid->scrollToTop();
        w->loadReceipts();
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.receiptsGrid->dataRowCount(), list.firstPageRows());
        QCOMPARE(gridColumn(ui.receiptsGrid, 4).first(), all.first().section(QLatin1Char('|'), 4));
    }

    void emptyLedgers()
    {
        admin->exec(QStringLiteral("DELETE FROM school_t.dp"));
        prepare();
        QCOMPARE(ui.receiptsGrid->dataRowCount(), 0);
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 0);
        QCOMPARE(ui.writeOffsGrid->headerTexts(), (QStringList{"Дата", "Блюдо/Комплекс", "Сумма руб.", "Статус", "Комментарий", "ID"}));
        QCOMPARE(ui.todayMealBox->currentText(), QString());
        QCOMPARE(ui.todayStatusBox->currentText(), QString());
        QVERIFY(w->planning().day(0).order.isEmpty() && w->planning().day(1).order.isEmpty());
    }

    void writeOffsJoin()
    {
        order(QDate(2026, 12, 1), 301, "Выполнен");
        order(QDate(2026, 12, 3), 301, "Выполнен");   // date differs from its item's date
        admin->exec(QStringLiteral("UPDATE school_t.dm SET del=1 WHERE nomer_dm=302"));
        order(QDate(2026, 12, 2), 302, "Выполнен");   // item deleted
        order(QDate(2026, 12, 1), 301, "Отменен", true);   // order deleted
        order(kDay0, 102, "Ожидает");
        prepare();
        QCOMPARE(gridColumn(ui.writeOffsGrid, 0), (QStringList{"2026-12-14", "2026-12-01"}));
        QCOMPARE(gridColumn(ui.writeOffsGrid, 1), (QStringList{"Комплекс №2", "Комплекс №1"}));
        QCOMPARE(gridColumn(ui.writeOffsGrid, 2), (QStringList{"95.00", "95.00"}));
        QCOMPARE(gridColumn(ui.writeOffsGrid, 3), (QStringList{"Ожидает", "Выполнен"}));
        QCOMPARE(ui.todayMealBox->currentText(), QStringLiteral("Комплекс №2"));
        QCOMPARE(ui.todayStatusBox->currentText(), QStringLiteral("Ожидает"));
        QCOMPARE(w->planning().day(0).order, ui.writeOffsGrid->cell(0, 5));
        QVERIFY(w->planning().day(1).order.isEmpty());
    }

    // A waiting order stored without a charge (as the program stores its own) shows what it
    // will cost, its menu item's price marked as expected; the stored amount stays.
    void waitingOrderShowsItsPrice_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("waiting, no charge") << "Ожидает"
                                            << "0.00" << MainWindow::expectedAmount(QStringLiteral("95.00"));
        QTest::newRow("waiting, charged") << "Ожидает"
                                          << "80.00"
                                          << "80.00";
        QTest::newRow("served, no charge") << "Выполнен"
                                           << "0.00"
                                           << "0.00";
        QTest::newRow("cancelled, no charge") << "Отменен"
                                              << "0.00"
                                              << "0.00";
    }
    void waitingOrderShowsItsPrice()
    {
        QFETCH(QString, status);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        admin->exec(QStringLiteral("INSERT INTO school_t.ds SET nomer_ls='7001', nomer_dm=202, date='2026-12-15', summa_ds=%1, status='%2', comment=''")
                        .arg(stored, status));
        prepare();
        QCOMPARE(ui.writeOffsGrid->cell(0, 2), shown);
        QCOMPARE(admin->value(QStringLiteral("SELECT summa_ds FROM school_t.ds WHERE nomer_ls='7001'")), stored);
    }

    void hundredLatest()
    {
        // 150 orders on 150 dates before the planning days, each with its own menu item.
        admin->exec(QStringLiteral(
            "USE school_t;"
            "INSERT INTO dm (nomer_dm,date,name,cena) SELECT 1000+seq, DATE_SUB('2026-12-13', INTERVAL seq DAY), 'Комплекс №1', 80.00 FROM seq_0_to_149;"
            "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status) SELECT '7001', 1000+seq, DATE_SUB('2026-12-13', INTERVAL seq DAY), 80.00, 'Выполнен' FROM seq_0_to_149"));
        px::SessionAccess::setToday(pxtest::session(), QDate(2027, 1, 10));
        prepare();
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 100);
        QCOMPARE(ui.writeOffsGrid->cell(0, 0), QStringLiteral("2026-12-13"));
        QCOMPARE(ui.writeOffsGrid->cell(99, 0), sql_date(QDate(2026, 12, 13).addDays(-99)));
    }

    void todayBeyondHundred()
    {
        order(kDay0, 102, "Ожидает");
        admin->exec(QStringLiteral(
            "USE school_t;"
            "INSERT INTO dm (nomer_dm,date,name,cena) SELECT 2000+seq, DATE_ADD('2026-12-16', INTERVAL seq DAY), 'Комплекс №1', 80.00 FROM seq_0_to_109;"
            "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status) SELECT '7001', 2000+seq, DATE_ADD('2026-12-16', INTERVAL seq DAY), 80.00, 'Ожидает' FROM seq_0_to_109"));
        prepare();
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 100);
        QVERIFY(w->planning().day(0).order.isEmpty());
        QCOMPARE(ui.todayMealBox->currentText(), QString());
    }

    void twoOrdersOneDate()
    {
        order(kDay0, 101, "Отменен");
        order(kDay0, 102, "Ожидает");
        prepare();
        // The row that comes last among the day's rows fills the controls.
        int last = -1;
        for (int r = 0; r < ui.writeOffsGrid->dataRowCount(); ++r)
            if (ui.writeOffsGrid->cell(r, 0) == sql_date(kDay0))
                last = r;
        QVERIFY(last >= 0);
        QCOMPARE(ui.todayMealBox->currentText(), ui.writeOffsGrid->cell(last, 1));
        QCOMPARE(ui.todayStatusBox->currentText(), ui.writeOffsGrid->cell(last, 3));
        QCOMPARE(w->planning().day(0).order, ui.writeOffsGrid->cell(last, 5));
    }

    void failedQueryKeepsRows()
    {
        order(kDay0, 102, "Ожидает");
        prepare();
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 1);
        ui.writeOffsGrid->setHeaderTexts({"x"});
        pxtest::session().schoolConnection().close();
        w->loadWriteOffs();
        QVERIFY(pxtest::wait_idle());
        w->loadReceipts();
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 1);
        QCOMPARE(ui.writeOffsGrid->headerTexts().first(), QStringLiteral("Дата"));
        QCOMPARE(ui.receiptsGrid->dataRowCount(), 2);
    }

    // ---- preparation, lock, guard, keys ----

    void preparation()
    {
        order(kDay1, 201, "Выполнен");
        prepare();
        const QStringList meals{"Комплекс №1", "Комплекс №2", "Комплекс №5"};
        for (QComboBox* k : {ui.todayMealBox, ui.nextDayMealBox}) {
            QStringList items;
            for (int i = 0; i < k->count(); ++i)
                items << k->itemText(i);
            QCOMPARE(items, meals);
        }
        QStringList statuses;
        for (int i = 0; i < ui.todayStatusBox->count(); ++i)
            statuses << ui.todayStatusBox->itemText(i);
        QCOMPARE(statuses, (QStringList{"Ожидает", "Выполнен", "Отменен"}));
        QCOMPARE(ui.todayDateLabel->text(), QStringLiteral("14.12.2026"));
        QCOMPARE(ui.nextDayDateLabel->text(), QStringLiteral("15.12.2026"));
        // The served day is locked, the other is open.
        QVERIFY(ui.todayMealBox->isEnabled() && ui.todayStatusBox->isEnabled());
        QVERIFY(!ui.nextDayMealBox->isEnabled() && !ui.nextDayStatusBox->isEnabled());
        QCOMPARE(w->planning().day(0).stored.setMeal, QString());
        QCOMPARE(w->planning().day(0).stored.status, QString());
        QCOMPARE(w->planning().day(1).stored.setMeal, QStringLiteral("Комплекс №1"));
        QCOMPARE(w->planning().day(1).stored.status, QStringLiteral("Выполнен"));
    }

    void keysAndGuard()
    {
        order(kDay0, 102, "Ожидает");
        prepare();
        // Shown for focus and keys only: the start-up sequence would replace the planning days.
        ActivationRule::instance().unwatch(w.get());
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // No character reaches the edit parts.
        ui.todayMealBox->setFocus();
        QTest::keyClicks(ui.todayMealBox, QStringLiteral("ab1"));
        QTest::keyClick(ui.todayMealBox, Qt::Key_Backspace);
        QCOMPARE(ui.todayMealBox->currentText(), QStringLiteral("Комплекс №2"));
        // A character in a status box opens its list instead.
        ui.todayStatusBox->setFocus();
        QTest::keyClick(ui.todayStatusBox, Qt::Key_O);
        QCOMPARE(ui.todayStatusBox->currentText(), QStringLiteral("Ожидает"));
        QTRY_VERIFY(ui.todayStatusBox->view()->isVisible());
        ui.todayStatusBox->hidePopup();

        // Picking "Выполнен" is refused with a message and the snapshot comes back.
        MessageCatcher mc;
        ui.todayStatusBox->setCurrentIndex(0);
        ui.todayStatusBox->setFocus();
        QTest::keyClick(ui.todayStatusBox, Qt::Key_Down);   // the next entry is "Выполнен"
        QTRY_COMPARE(mc.texts, QStringList{QStringLiteral("Статус ВЫПОЛНЕН могут поставить только сотрудники столовой!")});
        QCOMPARE(ui.todayStatusBox->currentText(), QStringLiteral("Ожидает"));

        // Leaving the box with "Выполнен" in it puts the snapshot back without a message.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        ui.todayStatusBox->setFocus();
        QTRY_VERIFY(ui.todayStatusBox->hasFocus());
        ui.todayStatusBox->setEditText(QStringLiteral("Выполнен"));
        ui.nextDayMealBox->setFocus();
        QTRY_COMPARE(ui.todayStatusBox->currentText(), QStringLiteral("Ожидает"));
        QCOMPARE(mc.texts.size(), 1);
    }

    // The next day planned with the keyboard alone: Tab to the day's boxes, the arrow keys to
    // pick, then Tab to the button and Space, or the button's letter with Alt. Shift+Tab goes
    // back the same way.
    void planByKeysOnly_data()
    {
        QTest::addColumn<bool>("mnemonic");
        QTest::newRow("Tab to the button, Space") << false;
        QTest::newRow("Alt and the button's letter") << true;
    }
    void planByKeysOnly()
    {
        QFETCH(bool, mnemonic);
        prepare();
        ActivationRule::instance().unwatch(w.get());   // the start-up would set the days again
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        ui.editPupilButton->setFocus(Qt::TabFocusReason);   // where the window's focus starts
        QVERIFY(tab_to(ui.nextDayMealBox));
        press(Qt::Key_Down);
        const QString meal = ui.nextDayMealBox->currentText();
        QVERIFY(!meal.isEmpty());
        QVERIFY(tab_to(ui.nextDayStatusBox));
        press(Qt::Key_Down);
        QCOMPARE(ui.nextDayStatusBox->currentText(), QStringLiteral("Ожидает"));
        QVERIFY(tab_to(ui.todayStatusBox, Qt::Key_Backtab));   // back and forth
        MessageCatcher mc;
        if (mnemonic) {
            // Each of the window's buttons has a letter of its own.
            QSet<QKeySequence> letters;
            for (const QPushButton* b : {ui.editPupilButton, ui.statementButton, ui.menuButton, ui.confirmButton})
                letters.insert(QKeySequence::mnemonic(b->text()));
            QCOMPARE(letters.size(), 4);
            QVERIFY(!letters.contains(QKeySequence()));
            QCOMPARE(QKeySequence::mnemonic(ui.confirmButton->text()), QKeySequence(Qt::ALT | Qt::Key(0x41F)));   // П
            QSignalSpy clicked(ui.confirmButton, &QPushButton::clicked);
            press_alt(QChar(u'п'));
            QTRY_COMPARE(clicked.count(), 1);   // a mnemonic presses the button for a moment first
            QVERIFY(!ui.todayStatusBox->view()->isVisible());   // the key is no typing in the box
        } else {
            QVERIFY(tab_to(ui.confirmButton));
            press(Qt::Key_Space);
        }
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(mc.texts, QStringList{});
        QCOMPARE(liveOrders(), QStringList{QStringLiteral("2026-12-15|%1|Ожидает").arg(meal)});
        // Said where the user looks, in one sentence.
        QCOMPARE(ui.statusLine->text(), QStringLiteral("Изменения сохранены: 15.12.2026 — %1, Ожидает.").arg(meal));
    }

    // ---- confirmation ----

    void nothingChanged()
    {
        order(kDay0, 102, "Ожидает");
        prepare();
        QCOMPARE(confirm(), QStringList{kNothing});
        QCOMPARE(liveOrders(), QStringList{"2026-12-14|Комплекс №2|Ожидает"});
        QCOMPARE(journal(), QStringList{});
    }

    void balance_data()
    {
        QTest::addColumn<QString>("balance");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("meal");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("written");
        // Day 0 holds a cancelled order of set meal 2, day 1 a waiting order of set meal 1.
        QTest::newRow("zero refuses a new order") << "0.00" << 0 << "Комплекс №2"
                                                  << "Ожидает" << QStringList{kNoMoney} << false;
        QTest::newRow("negative refuses") << "-5.00" << 0 << "Комплекс №2"
                                          << "Ожидает" << QStringList{kNoMoney} << false;
        QTest::newRow("a cent allows") << "0.01" << 0 << "Комплекс №2"
                                       << "Ожидает" << QStringList{} << true;
        QTest::newRow("cancel needs no money") << "0.00" << 1 << "Комплекс №1"
                                               << "Отменен" << QStringList{} << true;
        QTest::newRow("set meal only needs no money") << "0.00" << 1 << "Комплекс №2"
                                                      << "Ожидает" << QStringList{} << true;
        QTest::newRow("not a number") << "abc" << 0 << "Комплекс №2"
                                      << "Ожидает" << QStringList{"'abc' не является числом."} << false;
    }
    void balance()
    {
        QFETCH(QString, balance);
        QFETCH(int, day);
        QFETCH(QString, meal);
        QFETCH(QString, status);
        QFETCH(QStringList, messages);
        QFETCH(bool, written);
        order(kDay0, 102, "Отменен");
        order(kDay1, 201, "Ожидает");
        prepare();
        px::SessionAccess::account(pxtest::session()).balance = balance;
        QComboBox* k = day == 0 ? ui.todayMealBox : ui.nextDayMealBox;
        pick(k, meal);
        pick(day == 0 ? ui.todayStatusBox : ui.nextDayStatusBox, status);
        const QStringList before = liveOrders();
        QCOMPARE(confirm(), messages);
        const QString& plan = w->planning().day(day).stored.setMeal;
        if (written) {
            QVERIFY(liveOrders() != before);
            QVERIFY(liveOrders().contains(sql_date(day == 0 ? kDay0 : kDay1) + "|" + meal + "|" + status));
            QCOMPARE(plan, meal);
        } else {
            QCOMPARE(liveOrders(), before);
            QCOMPARE(journal(), QStringList{});
            QCOMPARE(k->currentText(), meal);   // the user's choice stays
            QCOMPARE((day == 0 ? ui.todayStatusBox : ui.nextDayStatusBox)->currentText(), status);
            QCOMPARE(w->planning().day(0).stored.status, QStringLiteral("Отменен"));
        }
    }

    // Changing the status replaces the order; the statements are journaled exactly.
    void statusChangeReplacesOrder()
    {
        order(kDay0, 102, "Ожидает");
        prepare();
        pick(ui.todayStatusBox, QStringLiteral("Отменен"));
        QCOMPARE(confirm(), QStringList{});
        QCOMPARE(liveOrders(), QStringList{"2026-12-14|Комплекс №2|Отменен"});
        const auto row = admin->rows(QStringLiteral("SELECT nomer_dm, summa_ds, comment, status FROM school_t.ds WHERE NOT del"));
        QCOMPARE(row.front(), (QStringList{"102", "0.00", kComment, "Отменен"}));
        QCOMPARE(journal(), (QStringList{"UPDATE ds SET del=TRUE WHERE nomer_ls=`7001` AND date=`2026-12-14` AND (status IS NULL OR status<>`Выполнен`) AND NOT del", "INSERT INTO ds SET nomer_ls=`7001`,nomer_dm=`102`,date=`2026-12-14`,summa_ds=`0.00`,comment=`Изменено/Введено пользователем через ИМП`,status=`Отменен`"}));
        // The ledger was reloaded and shows the new row; the snapshot moved on.
        QCOMPARE(ui.writeOffsGrid->cell(0, 3), QStringLiteral("Отменен"));
        QCOMPARE(ui.writeOffsGrid->cell(0, 4), kComment);
        QCOMPARE(w->planning().day(0).stored.status, QStringLiteral("Отменен"));
        QCOMPARE(confirm(), QStringList{kNothing});
    }

    // Changing the set meal leaves one live order for the day; served rows stay.
    void setMealChangeOneLiveOrder()
    {
        order(kDay0, 301, "Выполнен");   // a served row of the same day (not in the ledger)
        order(kDay0, 104, "Отменен");   // a cancelled dish of the same day
        order(kDay0, 102, "Ожидает");
        prepare();
        QCOMPARE(ui.todayMealBox->currentText(), QStringLiteral("Комплекс №2"));
        pick(ui.todayMealBox, QStringLiteral("Комплекс №1"));
        QCOMPARE(confirm(), QStringList{});
        QCOMPARE(liveOrders(), (QStringList{"2026-12-14|Комплекс №1|Выполнен", "2026-12-14|Комплекс №1|Ожидает"}));
        QCOMPARE(admin->value(QStringLiteral("SELECT del FROM school_t.ds WHERE nomer_dm=301")), QStringLiteral("0"));
    }

    void emptyStatusWritten()
    {
        prepare();
        pick(ui.nextDayMealBox, QStringLiteral("Комплекс №2"));
        QCOMPARE(confirm(), QStringList{});
        QCOMPARE(liveOrders(), QStringList{"2026-12-15|Комплекс №2|"});
        QCOMPARE(journal().size(), 1);   // no order before: no UPDATE
        QVERIFY(journal().front().startsWith(QStringLiteral("INSERT INTO ds")));
    }

    void missingMenuItem_data()
    {
        QTest::addColumn<bool>("day0Missing");
        QTest::newRow("day 0 missing") << true;
        QTest::newRow("day 1 missing") << false;
    }
    void missingMenuItem()
    {
        QFETCH(bool, day0Missing);
        order(kDay0, 102, "Ожидает");
        prepare();
        pick(ui.todayMealBox, day0Missing ? QStringLiteral("Комплекс №5") : QStringLiteral("Комплекс №1"));
        pick(ui.todayStatusBox, QStringLiteral("Отменен"));
        pick(ui.nextDayMealBox, QStringLiteral("Комплекс №5"));   // not on the menu of day 1
        pick(ui.nextDayStatusBox, QStringLiteral("Ожидает"));
        if (day0Missing)
            admin->exec(QStringLiteral("UPDATE school_t.dm SET del=1 WHERE nomer_dm=103"));
        order(QDate(2026, 12, 1), 301, "Выполнен");   // would show after a reload
        QCOMPARE(confirm(), (QStringList{kNoPlan1, kNoPlan2}));
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 1);   // not reloaded
        if (day0Missing) {
            QCOMPARE(ui.todayMealBox->currentText(), QStringLiteral("Комплекс №2"));
            QCOMPARE(ui.todayStatusBox->currentText(), QStringLiteral("Ожидает"));
            QCOMPARE(ui.nextDayMealBox->currentText(), QStringLiteral("Комплекс №5"));   // not looked at
            QCOMPARE(ui.nextDayStatusBox->currentText(), QStringLiteral("Ожидает"));
            QCOMPARE(journal(), QStringList{});
        } else {
            QCOMPARE(w->planning().day(0).stored.setMeal, QStringLiteral("Комплекс №1"));
            QCOMPARE(w->planning().day(0).stored.status, QStringLiteral("Отменен"));
            QCOMPARE(ui.nextDayMealBox->currentText(), QString());
            QCOMPARE(ui.nextDayStatusBox->currentText(), QString());
            QCOMPARE(journal().size(), 2);
        }
        QCOMPARE(liveOrders().contains("2026-12-14|Комплекс №1|Отменен"), !day0Missing);
        QVERIFY(!liveOrders().join(';').contains("2026-12-15"));
    }

    void bothDaysWritten()
    {
        prepare(true);
        pick(ui.todayMealBox, QStringLiteral("Комплекс №5"));
        pick(ui.todayStatusBox, QStringLiteral("Ожидает"));
        pick(ui.nextDayMealBox, QStringLiteral("Комплекс №1"));
        pick(ui.nextDayStatusBox, QStringLiteral("Ожидает"));
        QCOMPARE(confirm(), QStringList{});
        QCOMPARE(liveOrders(), (QStringList{"2026-12-14|Комплекс №5|Ожидает", "2026-12-15|Комплекс №1|Ожидает"}));
        // Hosted: the journal is central, keyed by the school.
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM serverpx.db_changes WHERE db_status='Ожидает'")), QStringLiteral("2"));
        QCOMPARE(journal(), QStringList{});
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 2);
    }

    // The journal cannot be written: nothing is sent, the user is told, the choice stays.
    void journalFailure_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("central connection closed") << false;
        QTest::newRow("central connection killed by the server") << true;
    }
    void journalFailure()
    {
        QFETCH(bool, killed);
        order(kDay0, 102, "Ожидает");
        prepare(true);
        pick(ui.todayStatusBox, QStringLiteral("Отменен"));
        pick(ui.nextDayMealBox, QStringLiteral("Комплекс №1"));
        pick(ui.nextDayStatusBox, QStringLiteral("Ожидает"));
        if (killed)
            admin->exec(QStringLiteral("KILL %1").arg(pxtest::session().centralConnection().threadId()));
        else
            pxtest::session().centralConnection().close();
        const QStringList texts = confirm();
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.front(), QStringLiteral("Изменения на %1 не сохранены: нет связи с сервером журнала изменений! Повторите попытку позже.").arg(QStringLiteral("14.12.2026")));
        QCOMPARE(liveOrders(), QStringList{"2026-12-14|Комплекс №2|Ожидает"});
        QCOMPARE(w->planning().day(0).stored.status, QStringLiteral("Ожидает"));
        QCOMPARE(ui.todayStatusBox->currentText(), QStringLiteral("Отменен"));
        QCOMPARE(ui.nextDayStatusBox->currentText(), QStringLiteral("Ожидает"));
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM serverpx.db_changes")), QStringLiteral("0"));
    }

    // The journal takes the withdrawal but refuses the new order's row: the user is told
    // that the day has lost its order, and the window shows what is stored.
    void journalRefusesSecondRow()
    {
        order(kDay0, 102, "Ожидает");
        prepare();
        admin->exec(QStringLiteral(
            "CREATE TRIGGER school_t.ex_only_one BEFORE INSERT ON school_t.ex FOR EACH ROW BEGIN"
            " IF (SELECT COUNT(*) FROM school_t.ex) >= 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='journal full'; END IF; END"));
        pick(ui.todayStatusBox, QStringLiteral("Отменен"));
        pick(ui.nextDayMealBox, QStringLiteral("Комплекс №1"));
        pick(ui.nextDayStatusBox, QStringLiteral("Ожидает"));
        const QStringList texts = confirm();
        admin->exec(QStringLiteral("DROP TRIGGER school_t.ex_only_one"));
        QCOMPARE(texts, QStringList{QStringLiteral("Заказ на %1 не сохранён: прежний заказ этого дня снят, а новый не записан, потому что пропала связь с сервером журнала изменений! Повторите попытку позже.").arg(QStringLiteral("14.12.2026"))});
        QCOMPARE(journal(), QStringList{"UPDATE ds SET del=TRUE WHERE nomer_ls=`7001` AND date=`2026-12-14` AND (status IS NULL OR status<>`Выполнен`) AND NOT del"});
        QCOMPARE(liveOrders(), QStringList{});   // day 1 was not written either
        // Reloaded: no order of day 0 in the ledger or the boxes, and the snapshot is what is shown.
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 0);
        QCOMPARE(ui.todayMealBox->currentText(), QString());
        QCOMPARE(ui.todayStatusBox->currentText(), QString());
        QCOMPARE(w->planning().day(0).stored.status, QString());
        QCOMPARE(w->planning().day(1).stored.setMeal, QString());
    }

    // The school server refuses a write of the day: the user is told why, the write-offs are
    // reloaded, and the refused write leaves no journal row in either journal.
    void refusedOrderWrite_data()
    {
        QTest::addColumn<bool>("hosted");
        QTest::addColumn<QString>("refuse");   // the statement kind the server refuses
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("journal");
        QTest::addColumn<QStringList>("live");
        const QString withdrawal = QStringLiteral("UPDATE ds SET del=TRUE WHERE nomer_ls=`7001` AND date=`2026-12-14` AND (status IS NULL OR status<>`Выполнен`) AND NOT del");
        for (bool hosted : {false, true}) {
            const char* kind = hosted ? "central journal" : "school journal";
            QTest::addRow("%s: new order refused after the withdrawal", kind)
                << hosted << "INSERT"
                << QStringLiteral("Заказ на 14.12.2026 не сохранён: прежний заказ этого дня снят, а новый не записан, потому что сервер базы данных отказал в записи (orders closed). Повторите попытку позже.")
                << QStringList{withdrawal} << QStringList{};
            QTest::addRow("%s: withdrawal refused", kind)
                << hosted << "UPDATE"
                << QStringLiteral("Изменения на 14.12.2026 не сохранены: сервер базы данных отказал в записи (orders closed). Повторите попытку позже.")
                << QStringList{} << QStringList{"2026-12-14|Комплекс №2|Ожидает"};
        }
    }
    void refusedOrderWrite()
    {
        QFETCH(bool, hosted);
        QFETCH(QString, refuse);
        QFETCH(QString, message);
        QFETCH(QStringList, journal);
        QFETCH(QStringList, live);
        order(kDay0, 102, "Ожидает");
        prepare(hosted);
        admin->exec(QStringLiteral("CREATE TRIGGER school_t.ds_closed BEFORE %1 ON school_t.ds FOR EACH ROW "
                                   "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='orders closed'")
                        .arg(refuse));
        pick(ui.todayMealBox, QStringLiteral("Комплекс №1"));
        pick(ui.nextDayMealBox, QStringLiteral("Комплекс №1"));
        pick(ui.nextDayStatusBox, QStringLiteral("Ожидает"));
        const QStringList texts = confirm();
        admin->exec(QStringLiteral("DROP TRIGGER school_t.ds_closed"));
        QCOMPARE(texts, QStringList{message});
        const QStringList stored = hosted ? admin->column(QStringLiteral("SELECT db_sql FROM serverpx.db_changes ORDER BY change_no"))
                                          : this->journal();
        QCOMPARE(stored, journal);
        QCOMPARE(hosted ? this->journal() : admin->column(QStringLiteral("SELECT db_sql FROM serverpx.db_changes")), QStringList{});
        QCOMPARE(liveOrders(), live);   // the next day was not written either
        // Reloaded: the boxes show what is stored now.
        QCOMPARE(ui.todayMealBox->currentText(), live.isEmpty() ? QString() : QStringLiteral("Комплекс №2"));
        QCOMPARE(w->planning().day(0).stored.setMeal, ui.todayMealBox->currentText());
    }

    // A look-up that fails (the server stalls past read_timeout) is told as a failed check,
    // not as a missing menu; the choice stays and the next press, with the server back, writes.
    void stalledLookupThenConfirm()
    {
        order(kDay0, 102, "Ожидает");
        TcpProxy proxy(server_port());
        prepare(false, &proxy);
        pick(ui.todayMealBox, QStringLiteral("Комплекс №1"));
        proxy.armOnClientData(QByteArray("from dm WHERE"), TcpProxy::Mode::Stall);
        QCOMPARE(confirm(), QStringList{QStringLiteral("Изменения на 14.12.2026 не сохранены: сервер школы не ответил. Проверьте подключение и нажмите \"Подтвердить изменения\" ещё раз.")});
        QCOMPARE(ui.todayMealBox->currentText(), QStringLiteral("Комплекс №1"));
        QCOMPARE(liveOrders(), QStringList{"2026-12-14|Комплекс №2|Ожидает"});
        QCOMPARE(journal(), QStringList{});

        proxy.setMode(TcpProxy::Mode::Forward);
        QCOMPARE(confirm(), QStringList{});
        QCOMPARE(liveOrders(), QStringList{"2026-12-14|Комплекс №1|Ожидает"});
        QCOMPARE(journal().size(), 2);
    }

    // A choice changed but not confirmed survives a reload (the return to the main window)
    // while the day's stored order is unchanged; when it changed, the stored order is shown
    // and the status line says that the choice was replaced.
    void unconfirmedChoiceAcrossReload_data()
    {
        QTest::addColumn<QString>("meanwhile");   // SQL run between the choice and the reload
        QTest::addColumn<bool>("kept");
        QTest::newRow("stored order unchanged") << "" << true;
        QTest::newRow("comment of the stored order changed") << "UPDATE ds SET comment='x' WHERE nomer_dm=102" << true;
        QTest::newRow("stored order replaced") << "UPDATE ds SET nomer_dm=103 WHERE nomer_dm=102" << false;
        QTest::newRow("stored order served") << "UPDATE ds SET status='Выполнен' WHERE nomer_dm=102" << false;
    }
    void unconfirmedChoiceAcrossReload()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, kept);
        order(kDay0, 102, "Ожидает");
        prepare();
        ui.statusLine->setText(QStringLiteral("Подключение выполнено."));
        pick(ui.todayMealBox, QStringLiteral("Комплекс №1"));
        pick(ui.todayStatusBox, QStringLiteral("Отменен"));
        if (!meanwhile.isEmpty())
            admin->exec(QStringLiteral("USE school_t; ") + meanwhile);
        w->preparePlanning();
        QVERIFY(pxtest::wait_idle());
        if (kept) {
            QCOMPARE(ui.todayMealBox->currentText(), QStringLiteral("Комплекс №1"));
            QCOMPARE(ui.todayStatusBox->currentText(), QStringLiteral("Отменен"));
            QCOMPARE(w->planning().day(0).stored.setMeal, QStringLiteral("Комплекс №2"));
            QCOMPARE(ui.statusLine->text(), QStringLiteral("Подключение выполнено."));
            // The kept choice is still a change to confirm.
            QCOMPARE(confirm(), QStringList{});
            QCOMPARE(liveOrders(), QStringList{"2026-12-14|Комплекс №1|Отменен"});
        } else {
            QCOMPARE(ui.todayMealBox->currentText(), w->planning().day(0).stored.setMeal);
            QCOMPARE(ui.todayStatusBox->currentText(), w->planning().day(0).stored.status);
            QVERIFY(ui.todayMealBox->currentText() != QStringLiteral("Комплекс №1"));
            QCOMPARE(ui.statusLine->text(), QStringLiteral("Заказ на 14.12.2026 изменился, пока Вы его выбирали: показан сохранённый заказ, неподтверждённый выбор отменён."));
        }
    }

    // A click anywhere on a planning box opens its list.
    void clickOpensList()
    {
        prepare();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (QComboBox* box : {ui.todayMealBox, ui.nextDayStatusBox}) {
            QVERIFY(!box->view()->isVisible());
            QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
            QTRY_VERIFY(box->view()->isVisible());
            box->hidePopup();
        }
    }

    // An order stored after the window was prepared (another installation, the canteen)
    // is withdrawn too: the day keeps one live order.
    void orderStoredMeanwhile()
    {
        order(kDay0, 301, "Выполнен");   // served rows are never withdrawn
        prepare();
        QVERIFY(w->planning().day(0).order.isEmpty());
        order(kDay0, 102, "Ожидает");
        pick(ui.todayMealBox, QStringLiteral("Комплекс №1"));
        pick(ui.todayStatusBox, QStringLiteral("Ожидает"));
        QCOMPARE(confirm(), QStringList{});
        QCOMPARE(liveOrders(), (QStringList{"2026-12-14|Комплекс №1|Выполнен", "2026-12-14|Комплекс №1|Ожидает"}));
        QCOMPARE(admin->value(QStringLiteral("SELECT del FROM school_t.ds WHERE nomer_dm=102")), QStringLiteral("1"));
        QCOMPARE(journal(), (QStringList{"UPDATE ds SET del=TRUE WHERE nomer_ls=`7001` AND date=`2026-12-14` AND (status IS NULL OR status<>`Выполнен`) AND NOT del", "INSERT INTO ds SET nomer_ls=`7001`,nomer_dm=`101`,date=`2026-12-14`,summa_ds=`0.00`,comment=`Изменено/Введено пользователем через ИМП`,status=`Ожидает`"}));
    }

    // A day served while the window was open is locked by the reload after a confirmation,
    // and no confirmation ever writes "Выполнен".
    void servedDayAfterReload()
    {
        order(kDay0, 102, "Ожидает");
        prepare();
        admin->exec(QStringLiteral("UPDATE school_t.ds SET status='Выполнен' WHERE nomer_dm=102"));
        pick(ui.nextDayMealBox, QStringLiteral("Комплекс №2"));
        pick(ui.nextDayStatusBox, QStringLiteral("Отменен"));
        QCOMPARE(confirm(), QStringList{});
        QCOMPARE(ui.todayStatusBox->currentText(), QStringLiteral("Выполнен"));
        QVERIFY(!ui.todayStatusBox->isEnabled() && !ui.todayMealBox->isEnabled());
        QVERIFY(ui.nextDayStatusBox->isEnabled() && ui.nextDayMealBox->isEnabled());
        QCOMPARE(w->planning().day(0).stored.status, QStringLiteral("Выполнен"));
        QCOMPARE(confirm(), QStringList{kNothing});
        // Even a box that holds "Выполнен" past the guard is refused, and nothing is sent.
        const int before = journal().size();
        ui.nextDayStatusBox->setEditText(QStringLiteral("Выполнен"));
        QCOMPARE(confirm(), QStringList{QStringLiteral("Статус ВЫПОЛНЕН могут поставить только сотрудники столовой!")});
        QCOMPARE(journal().size(), before);
        QCOMPARE(ui.nextDayStatusBox->currentText(), QStringLiteral("Отменен"));
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ex WHERE sql_text LIKE '%status=`Выполнен`%'")), QStringLiteral("0"));
    }
};

QTEST_MAIN(TstPlanning)
#include "tst_planning.moc"
