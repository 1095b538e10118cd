// The program on a slow network: every byte between it and its servers goes through a
// loopback proxy that holds each chunk 25 ms each way (a 50 ms round trip) and carries
// 20 Mbit/s each way. Measured with the program's own windows:
//   - the start-up, from showing the main window until the session has answered all of it,
//     and its round trips (the update site's included);
//   - the return to the main window once the menu was opened and closed, until the session
//     has answered the start-up sequence that the return runs, and its round trips;
//   - the classifier of 200,000 rows opened from the editor until it takes a key, and one key
//     typed into its street filter until the window takes the next key and until the first
//     screenful shows.
// Beside each: the bare C API through the same proxy. For the start-up it opens both
// connections and sends the program's statements of one start-up (the update site is not
// asked); for the return it sends them on the connections it keeps; for the classifier it
// fetches the first screenful on a kept connection.
//
// Run: bench/run network [runs]   (runs: returns and classifier rounds; one start-up a run)
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "bench/bare.h"
#include "bench/classifier_rows.h"
#include "bench/result.h"
#include "bench/slow_link.h"
#include "core/main_loop.h"
#include "core/mysql.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/messages.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"
#include "windows/common/text_grid.h"

namespace {

using pxbench::failures;
using pxbench::kDelayMs;
using pxbench::kMegabits;
using pxbench::median;
using pxbench::step;
using pxbench::until;

double ms_since(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

std::vector<std::string> g_central, g_school;   // one start-up's statements, as sent

struct Bare {
    MYSQL* central = nullptr;
    MYSQL* school = nullptr;
    void open(const std::string& host, unsigned port)
    {
        central = bench::bare_connect(host, port, "px_central", "40712", "serverpx");
        school = bench::bare_connect(host, port, "px_school", "58213", "school_t");
    }
    void queries()
    {
        for (const std::string& q : g_central)
            bench::bare_query(central, q);
        for (const std::string& q : g_school)
            bench::bare_query(school, q);
    }
    void close()
    {
        mysql_close(school);
        mysql_close(central);
        central = school = nullptr;
    }
};

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    px::setup_application();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    pxtest::Admin admin;
    pxtest::standard_fixture(admin);
    std::fprintf(stderr, "loading an account of some months and 200,000 classifier rows...\n");
    admin.exec(QStringLiteral(
        "USE school_t;"
        "INSERT INTO vp VALUES (1,'Наличные',0);"
        "INSERT INTO dm (nomer_dm,date,name,cena,nm1) VALUES (1,CURDATE(),'Комплекс №1',80.00,1);"
        "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,comment,del)"
        " SELECT '7001', 1, CURDATE() - INTERVAL seq * 3 DAY, 500.00, 'Оплата', 0 FROM seq_1_to_60;"
        "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status,comment,del)"
        " SELECT '7001', 1, CURDATE(), 80.00, 'Выполнен', 'заказ', 0 FROM seq_1_to_60;"));
    admin.exec(pxbench::classifier_rows(200000));
    pxtest::use_test_settings();
    pxtest::MessageCatcher messages;

    pxbench::SlowLink link(admin);
    pxtest::TcpProxy& db = link.db;
    pxtest::TcpProxy& site = link.site;
    const auto roundTrips = [&] { return double(db.roundTrips() + site.roundTrips()); };
    const auto resetCounts = [&] {
        db.resetCounts();
        site.resetCounts();
    };
    const std::string proxyHost = "127.0.0.1";
    const unsigned proxyPort = unsigned(db.port());

    px::Program p;
    pxtest::QueryLog* log = new pxtest::QueryLog(admin);
    QLabel* status = pxtest::controls(p.mainWindow).statusLine;

    // ---- start-up ----
    resetCounts();
    QElapsedTimer e;
    e.start();
    p.start();
    const bool started = step("start-up", until([&] {
                                  // Until the session has answered the whole start-up: the controls take clicks then.
                                  return pxtest::session().lastStart().ok() && pxtest::controls(p.mainWindow).receiptsGrid->dataRowCount() > 0
                                      && p.mainWindow.isActiveWindow() && !p.session.busy();
                              }));
    const double startMs = ms_since(e), startTrips = roundTrips();
    if (!started)
        return 1;
    for (const QString& q : log->queries(pxtest::session().centralConnection().threadId()))
        g_central.push_back(px::to_cp1251(q).toStdString());
    for (const QString& q : log->queries(pxtest::session().schoolConnection().threadId()))
        g_school.push_back(px::to_cp1251(q).toStdString());
    delete log;

    Bare bare;
    resetCounts();
    e.restart();
    bare.open(proxyHost, proxyPort);
    bare.queries();
    const double bareStartMs = ms_since(e), bareStartTrips = roundTrips();
    std::printf("start-up on the slow link: %.0f ms, %.0f round trips (bare: %.0f ms, %.0f round trips; %zu + %zu statements)\n", startMs,
                startTrips, bareStartMs, bareStartTrips, g_central.size(), g_school.size());

    // ---- return from the menu ----
    std::vector<double> backMs, backTrips, bareBackMs, bareBackTrips;
    const pxtest::MenuControls menu = pxtest::controls(p.menuWindow());
    for (int i = 0; i < runs && failures == 0; ++i) {
        QTest::mouseClick(pxtest::controls(p.mainWindow).menuButton, Qt::LeftButton);
        // The grid holds empty rows until the menu's answer comes.
        if (!step("menu listed", until([&] {
                      return p.menuWindow().isActiveWindow() && menu.itemsGrid->dataRowCount() > 0 && !menu.itemsGrid->cell(0, 0).isEmpty()
                          && !p.session.busy();
                  })))
            break;
        status->setText(QStringLiteral("*"));
        resetCounts();
        e.restart();
        QTest::keyClick(&p.menuWindow(), Qt::Key_Escape);
        // The desktop gives the main window back; its start-up sequence rewrites the status
        // line and ends with the last start-up statement.
        if (!step("back in the main window", until([&] {
                      if (!p.mainWindow.isActiveWindow())
                          p.mainWindow.activateWindow();
                      return pxtest::session().lastStart().ok() && status->text() != QLatin1String("*") && !p.session.busy();
                  })))
            break;
        backMs.push_back(ms_since(e));
        backTrips.push_back(roundTrips());
        resetCounts();
        e.restart();
        bare.queries();
        bareBackMs.push_back(ms_since(e));
        bareBackTrips.push_back(roundTrips());
    }

    // ---- the classifier, from the editor ----
    std::vector<double> openKey, openShown, keyNext, keyShown, bareShown;
    QTest::mouseClick(pxtest::controls(p.mainWindow).editPupilButton, Qt::LeftButton);
    step("editor", until([&] { return p.editor().isActiveWindow(); }));
    const pxtest::PickerControls picker = pxtest::controls(p.addressPicker());
    for (int i = 0; i < runs && failures == 0; ++i) {
        e.restart();
        QTest::mouseClick(pxtest::controls(p.editor()).pickAddressButton, Qt::LeftButton);
        if (!step("classifier takes a key", until([&] { return p.addressPicker().isActiveWindow() && p.addressPicker().searching(); })))
            break;
        openKey.push_back(ms_since(e));
        if (!step("classifier's first screenful", until([&] { return !p.addressPicker().searching() && picker.addressGrid->dataRowCount() > 0; })))
            break;
        openShown.push_back(ms_since(e));
        picker.streetFilter->setFocus();
        picker.streetFilter->clear();
        until([&] { return !p.addressPicker().searching(); });
        e.restart();
        {   // a Cyrillic letter, as the keyboard sends it
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Л"));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QStringLiteral("Л"));
            QApplication::sendEvent(picker.streetFilter, &press);
            QApplication::sendEvent(picker.streetFilter, &release);
        }
        keyNext.push_back(ms_since(e));
        if (!step("filtered screenful", until([&] { return !p.addressPicker().searching(); })))
            break;
        keyShown.push_back(ms_since(e));
        const int screenful = p.addressPicker().list().firstPageRows();
        e.restart();
        bench::bare_query(bare.school, px::to_cp1251(QStringLiteral("select npunkt,street,sokr,pindex from kladr_g WHERE NOT del AND "
                                                                    "instr(npunkt,\"\")>0 AND instr(street,\"Л\")>0 AND instr(sokr,\"\")>0 "
                                                                    "AND instr(pindex,\"\")>0 ORDER BY street LIMIT 0,%1")
                                                         .arg(screenful))
                                           .toStdString());
        bareShown.push_back(ms_since(e));
        QTest::keyClick(&p.addressPicker(), Qt::Key_Escape);
        step("back in the editor", until([&] {
                 if (!p.editor().isActiveWindow())
                     p.editor().activateWindow();
                 return !p.addressPicker().isVisible() && p.editor().isActiveWindow();
             }));
    }
    bare.close();
    if (failures)
        return 1;

    std::printf("slow link: %d ms each way, %.0f Mbit/s; medians of %d\n", kDelayMs, kMegabits, runs);
    std::printf("  return from the menu: %8.0f ms, %.0f round trips (bare %.0f ms, %.0f round trips)\n", median(backMs), median(backTrips),
                median(bareBackMs), median(bareBackTrips));
    std::printf("  classifier opened until it takes a key: %.0f ms; first screenful %.0f ms (bare fetch %.0f ms)\n", median(openKey),
                median(openShown), median(bareShown));
    std::printf("  one key until the next is taken: %.1f ms; its first screenful %.0f ms\n", median(keyNext), median(keyShown));
    bench::result("slow link: start-up, round trips", startTrips, bareStartTrips, "round trips");
    bench::result("slow link: start-up", startMs, bareStartMs, "ms");
    bench::result("slow link: return from the menu to the last start-up statement, round trips", median(backTrips),
                  median(bareBackTrips), "round trips");
    bench::result("slow link: return from the menu to the last start-up statement", median(backMs), median(bareBackMs), "ms");
    bench::result("slow link: classifier of 200,000 rows opened from the editor, until it takes a key", median(openKey), median(bareShown),
                  "ms");
    bench::result("slow link: classifier opened, first screenful", median(openShown), median(bareShown), "ms");
    bench::result("slow link: one key in the classifier, until it takes the next key", median(keyNext), median(bareShown), "ms");
    bench::result("slow link: one key in the classifier, first screenful", median(keyShown), median(bareShown), "ms");
    pxtest::new_session();
    return 0;
}
