// The school or central server goes away between and during operations, through a loopback
// proxy the test controls. Each case: the program neither crashes nor waits past its
// time-outs, says what it says, and no write reaches the school database without its
// journal row.
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

#include "core/account_lines.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/messages.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "windows/common/text_grid.h"
#include "windows/main/main_window.h"
#include "windows/menu/menu_window.h"

using namespace px;
using namespace pxtest;

namespace {

const QDate kDay0(2026, 12, 14);   // a Monday
const QDate kDay1(2026, 12, 15);
// Only a hang fails: far above connect_timeout + a few read_timeouts of the settings below.
constexpr qint64 kHangMs = 30000;

enum class Via { Central,
                 School };

}   // namespace

Q_DECLARE_METATYPE(TcpProxy::Mode)
Q_DECLARE_METATYPE(Via)

class TstFaults : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    std::unique_ptr<TcpProxy> central, school;

    // Both servers reached through their own proxy; short time-outs.
    void setUpProxies(bool hosted)
    {
        central = std::make_unique<TcpProxy>(server_port());
        school = std::make_unique<TcpProxy>(server_port());
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(school->host()));
        pxtest::new_session();
        use_test_settings();
        settings().central_host = central->host();
        if (hosted)
            settings().central_host_default = settings().central_host;
        settings().connect_timeout = 2;
        settings().read_timeout = 1;
    }
    TcpProxy& proxy(Via v) { return v == Via::Central ? *central : *school; }
    bool hosted() const { return settings().hosted(); }
    // Journal rows as stored, oldest first.
    QStringList journal()
    {
        return hosted() ? admin->column(QStringLiteral("SELECT db_sql FROM serverpx.db_changes ORDER BY change_no"))
                        : admin->column(QStringLiteral("SELECT sql_text FROM school_t.ex ORDER BY id_ex"));
    }
    // Kinds of the journal rows: "UPDATE ds" / "INSERT INTO ds".
    QStringList journalKinds()
    {
        QStringList out;
        for (const QString& j : journal())
            out << (j.startsWith(QStringLiteral("UPDATE ds"))            ? QStringLiteral("UPDATE ds")
                        : j.startsWith(QStringLiteral("INSERT INTO ds")) ? QStringLiteral("INSERT INTO ds")
                                                                         : j);
        return out;
    }
    // Live orders of the first day (item numbers) and the withdrawn ones.
    QStringList orders(bool live)
    {
        return admin->column(QStringLiteral("SELECT nomer_dm FROM school_t.ds WHERE nomer_ls='7001' AND date='2026-12-14' AND del=%1 ORDER BY id_ds")
                                 .arg(live ? 0 : 1));
    }
    // What reached the school database has its journal row.
    void checkJournalCovers()
    {
        const QStringList kinds = journalKinds();
        if (!orders(false).isEmpty())
            QVERIFY2(kinds.contains(QStringLiteral("UPDATE ds")), "a withdrawal reached the server without its journal row");
        for (const QString& n : orders(true))
            if (n != QLatin1String("102"))
                QVERIFY2(kinds.contains(QStringLiteral("INSERT INTO ds")), "an order reached the server without its journal row");
    }

private slots:
    void initTestCase() { admin = std::make_unique<Admin>(); }
    void init()
    {
        standard_fixture(*admin);
        load_into(*admin, QStringLiteral("school_t"), QStringLiteral("planning_menu.sql"));
        admin->exec(QStringLiteral(
            "USE school_t;"
            "INSERT INTO nm VALUES (1,'Каша',0);"
            "INSERT INTO vp VALUES (1,'Наличные',0);"
            "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,comment,del) VALUES ('7001',1,'2026-11-02',500.00,'Оплата',0);"
            "INSERT INTO ds SET nomer_ls='7001', nomer_dm=102, date='2026-12-14', summa_ds=95.00, status='Ожидает', comment='заказ'"));
    }
    void cleanup()
    {
        pxtest::session().centralConnection().close();
        pxtest::session().schoolConnection().close();
        central.reset();
        school.reset();
    }

    // At start: a server that refuses or stops answering ends the start with an error in
    // the status line, and nothing is shown as loaded.
    void atStart_data()
    {
        QTest::addColumn<Via>("via");
        QTest::addColumn<TcpProxy::Mode>("mode");
        QTest::addColumn<QByteArray>("pattern");   // empty: from the first byte
        QTest::addColumn<int>("stage");
        QTest::newRow("central cut") << Via::Central << TcpProxy::Mode::Cut << QByteArray() << 0;
        QTest::newRow("central silent") << Via::Central << TcpProxy::Mode::Stall << QByteArray() << 0;
        QTest::newRow("central cut at the directory") << Via::Central << TcpProxy::Mode::Cut << QByteArray("FROM db WHERE") << 1;
        QTest::newRow("school cut") << Via::School << TcpProxy::Mode::Cut << QByteArray() << 0;
        QTest::newRow("school cut at the account") << Via::School << TcpProxy::Mode::Cut << QByteArray("from ls") << 2;
    }
    void atStart()
    {
        QFETCH(Via, via);
        QFETCH(TcpProxy::Mode, mode);
        QFETCH(QByteArray, pattern);
        QFETCH(int, stage);
        setUpProxies(false);
        if (pattern.isEmpty())
            proxy(via).setMode(mode);
        else
            proxy(via).armOnClientData(pattern, mode);
        RecordingView view;
        QElapsedTimer t;
        t.start();
        px::SessionAccess::account(pxtest::session()).number = settings().bound_account;
        pxtest::start_session(view);
        const qint64 ms = t.elapsed();
        QVERIFY2(ms < kHangMs, qPrintable(QString::number(ms)));
        qInfo("ended after %lld ms: %s", ms, qPrintable(view.status()));
        QCOMPARE(int(pxtest::session().lastStart().stage), stage);
        QVERIFY2(stage == 2 || view.status().startsWith(QStringLiteral("Ошибка")), qPrintable(view.status()));
        QVERIFY(!view.account);
        QCOMPARE(journal(), QStringList{});
        // The next start, with the server back, loads everything.
        proxy(via).setMode(TcpProxy::Mode::Forward);
        pxtest::start_session(view);
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QVERIFY(view.account && view.account->name == QStringLiteral("Иванов Иван Иванович"));
    }

    // During the ledgers: a reload that fails keeps the rows shown before and writes nothing.
    void duringLedgers_data()
    {
        QTest::addColumn<TcpProxy::Mode>("mode");
        QTest::addColumn<QByteArray>("pattern");
        QTest::newRow("cut at the receipts") << TcpProxy::Mode::Cut << QByteArray("from dp,vp");
        QTest::newRow("silent at the receipts") << TcpProxy::Mode::Stall << QByteArray("from dp,vp");
        QTest::newRow("cut at the write-offs") << TcpProxy::Mode::Cut << QByteArray("from ds,dm");
        QTest::newRow("silent at the write-offs") << TcpProxy::Mode::Stall << QByteArray("from ds,dm");
    }
    void duringLedgers()
    {
        QFETCH(TcpProxy::Mode, mode);
        QFETCH(QByteArray, pattern);
        setUpProxies(false);
        QVERIFY(connect_client());
        px::SessionAccess::setToday(pxtest::session(), kDay0);
        px::SessionAccess::setNextWorkDay(pxtest::session(), kDay1);
        MainWindow w(pxtest::session());
        const MainControls ui = controls(w);
        w.preparePlanning();
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.receiptsGrid->dataRowCount(), 1);
        QCOMPARE(ui.writeOffsGrid->dataRowCount(), 1);

        school->armOnClientData(pattern, mode);
        MessageCatcher mc;
        QElapsedTimer t;
        t.start();
        w.preparePlanning();
        QVERIFY(pxtest::wait_idle());
        const qint64 ms = t.elapsed();
        QVERIFY(school->armFired());
        QVERIFY2(ms < kHangMs, qPrintable(QString::number(ms)));
        qInfo("ended after %lld ms", ms);
        QCOMPARE(mc.texts, QStringList{});
        if (pattern.contains("dp,vp"))
            QCOMPARE(ui.receiptsGrid->cell(0, 1), QStringLiteral("Наличные"));
        QCOMPARE(ui.writeOffsGrid->cell(0, 1), QStringLiteral("Комплекс №2"));
        QCOMPARE(journal(), QStringList{});
        QCOMPARE(orders(true), QStringList{QStringLiteral("102")});
    }

    // During a planning confirmation: the order of the day changes from item 102 to 101.
    // The journal row is written before its statement; the server goes away in between, or
    // just before the next journal row. A write that did not happen leaves no journal row.
    void duringConfirmation_data()
    {
        QTest::addColumn<bool>("hosted");
        QTest::addColumn<Via>("via");
        QTest::addColumn<TcpProxy::Mode>("mode");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QStringList>("journalKinds");
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<QString>("message");   // start of the one message shown; empty: none

        const QByteArray newOrder("\x03INSERT INTO ds SET");   // the statement itself, not its journal row
        const QString lost = QStringLiteral("Заказ на ");
        const QString notSaved = QStringLiteral("Изменения на ");
        for (auto mode : {TcpProxy::Mode::Cut, TcpProxy::Mode::Stall}) {
            const char* m = mode == TcpProxy::Mode::Cut ? "cut" : "silent";
            // After the journal row, before the write: the row goes with the write (rolled back
            // with it in the school's journal, withdrawn from the central one), and the user is
            // told that the day was withdrawn and the new order not stored.
            QTest::addRow("school journal, %s after the order's journal row", m)
                << false << Via::School << mode << newOrder << QStringList{"UPDATE ds"} << QStringList{} << lost;
            QTest::addRow("central journal, school %s after the order's journal row", m)
                << true << Via::School << mode << newOrder << QStringList{"UPDATE ds"} << QStringList{} << lost;
            // After the withdrawal, before the order's journal row: the order is not sent.
            QTest::addRow("school journal, %s at the order's journal row", m)
                << false << Via::School << mode << QByteArray("sql_text=\"INSERT INTO ds") << QStringList{"UPDATE ds"} << QStringList{} << lost;
            QTest::addRow("central journal, central %s at the order's journal row", m)
                << true << Via::Central << mode << QByteArray("INSERT INTO ds") << QStringList{"UPDATE ds"} << QStringList{} << lost;
            // Before anything of the day: nothing is sent.
            QTest::addRow("central journal, central %s at the withdrawal's journal row", m)
                << true << Via::Central << mode << QByteArray("UPDATE ds") << QStringList{} << QStringList{"102"} << notSaved;
            // The central journal commits first, then the school: a central commit that does
            // not come back takes the school's write back with it (the user is told the row
            // may have been stored); a school commit that does not come back leaves the
            // stored row without its write, and the user is told so.
            QTest::addRow("central journal, central %s at the withdrawal's commit", m)
                << true << Via::Central << mode << QByteArray("COMMIT") << QStringList{} << QStringList{"102"} << notSaved;
            QTest::addRow("central journal, school %s at the withdrawal's commit", m)
                << true << Via::School << mode << QByteArray("COMMIT") << QStringList{"UPDATE ds"} << QStringList{"102"} << notSaved;
        }
    }
    void duringConfirmation()
    {
        QFETCH(bool, hosted);
        QFETCH(Via, via);
        QFETCH(TcpProxy::Mode, mode);
        QFETCH(QByteArray, pattern);
        QFETCH(QStringList, journalKinds);
        QFETCH(QStringList, live);
        QFETCH(QString, message);
        setUpProxies(hosted);
        QVERIFY(connect_client());
        px::SessionAccess::setToday(pxtest::session(), kDay0);
        px::SessionAccess::setNextWorkDay(pxtest::session(), kDay1);
        MainWindow w(pxtest::session());
        const MainControls ui = controls(w);
        w.preparePlanning();
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(ui.todayMealBox->currentText(), QStringLiteral("Комплекс №2"));

        proxy(via).armOnClientData(pattern, mode);
        ui.todayMealBox->setEditText(QStringLiteral("Комплекс №1"));
        MessageCatcher mc;
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(ui.confirmButton, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        const qint64 ms = t.elapsed();
        QVERIFY(proxy(via).armFired());
        QVERIFY2(ms < kHangMs, qPrintable(QString::number(ms)));
        qInfo("ended after %lld ms", ms);
        // Let a held statement reach the server if it still could (it must not).
        proxy(via).setMode(TcpProxy::Mode::Cut);
        QTest::qWait(200);

        if (message.isEmpty())
            QCOMPARE(mc.texts, QStringList{});
        else {
            QCOMPARE(mc.texts.size(), 1);
            QVERIFY2(mc.texts.front().startsWith(message), qPrintable(mc.texts.front()));
            // A commit whose answer did not come back may have left a journal row: said.
            if (pattern == "COMMIT")
                QVERIFY2(mc.texts.front().contains(QStringLiteral("администратору")), qPrintable(mc.texts.front()));
        }
        QCOMPARE(this->journalKinds(), journalKinds);
        QCOMPARE(orders(true), live);
        checkJournalCovers();
    }

    // During the menu: a failed load writes nothing, ends within the time-outs and the menu
    // loads again once the program has reconnected.
    void duringMenu_data()
    {
        QTest::addColumn<TcpProxy::Mode>("mode");
        QTest::newRow("cut") << TcpProxy::Mode::Cut;
        QTest::newRow("silent") << TcpProxy::Mode::Stall;
    }
    void duringMenu()
    {
        QFETCH(TcpProxy::Mode, mode);
        setUpProxies(false);
        QVERIFY(connect_client());
        px::SessionAccess::setToday(pxtest::session(), kDay0);
        px::SessionAccess::setNextWorkDay(pxtest::session(), kDay1);
        MenuWindow menu(pxtest::session());
        auto* today = menu.findChild<QPushButton*>(QStringLiteral("todayButton"));
        auto* next = menu.findChild<QPushButton*>(QStringLiteral("tomorrowButton"));
        auto* grid = menu.findChild<TextGrid*>(QStringLiteral("itemsGrid"));
        QVERIFY(today && next && grid);
        QTest::mouseClick(today, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(grid->cell(0, 0), QStringLiteral("Комплекс №1"));

        school->armOnClientData(QByteArray("from dm WHERE"), mode);
        MessageCatcher mc;
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        const qint64 ms = t.elapsed();
        QVERIFY(school->armFired());
        QVERIFY2(ms < kHangMs, qPrintable(QString::number(ms)));
        qInfo("ended after %lld ms", ms);
        QCOMPARE(journal(), QStringList{});

        school->setMode(TcpProxy::Mode::Forward);
        QVERIFY(connect_client());
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(grid->dataRowCount(), 2);   // the two set meals of 2026-12-15
        QCOMPARE(grid->cell(0, 0), QStringLiteral("Комплекс №1"));
        QCOMPARE(grid->cell(0, 1), QStringLiteral("80.00"));
    }
};

QTEST_MAIN(TstFaults)
#include "tst_faults.moc"
