// The main window's start-up sequence from its first connection to an idle window
// (connection, account labels, calendar, both ledgers, planning boxes, painting), beside the
// same statements through the bare C API in the same run; both sides keep their connections
// between runs (the program's first run opens them). Prints both medians and the ratio,
// and the whole activation with the update check before it (talking to the update site,
// which the bare side does not).
//
// Also the widgets an unchanged reload paints, beside the one whose text changes.
//
// Run: bench/run startup [runs]; BENCH_PAINTS=1 lists each paint of that reload.
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "bench/bare.h"
#include "bench/result.h"
#include "core/calendar.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/testdb.h"
#include "windows/main/main_window.h"

namespace {

std::vector<std::string> g_central, g_school;   // the statements, as the program sends them

// The statements on the connections the bare side keeps, as the program keeps its own.
void bare_run(MYSQL* c, MYSQL* s)
{
    for (const std::string& q : g_central)
        bench::bare_query(c, q);
    for (const std::string& q : g_school)
        bench::bare_query(s, q);
}

// Until the window is idle: posted events, then the views' zero-time layout timers and the
// paint they ask for.
[[gnu::noinline]] void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    px::setup_application();   // the program's style, fonts and event filter
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 200;
    pxtest::Admin admin;
    pxtest::standard_fixture(admin);
    // A pupil of some months: receipts and orders fill both grids.
    admin.exec(QStringLiteral("USE school_t; INSERT INTO vp VALUES (1,'Наличные',0);"
                              "INSERT INTO dm (nomer_dm,date,name,cena,nm1) VALUES (1,CURDATE(),'Комплекс №1',80.00,1);"));
    for (int i = 0; i < 60; ++i)
        admin.exec(QStringLiteral("INSERT INTO school_t.dp (nomer_ls,nomer_vp,date,summa_dp,comment,del) VALUES ('7001',1,CURDATE() - INTERVAL %1 DAY,500.00,'Оплата',0);"
                                  "INSERT INTO school_t.ds (nomer_ls,nomer_dm,date,summa_ds,status,comment,del) VALUES ('7001',1,CURDATE(),80.00,'Выполнен','заказ',0)")
                       .arg(i * 3));
    pxtest::use_test_settings();

    // The statements of one run, as the server logged them.
    {
        pxtest::QueryLog log(admin);
        MainWindow w(pxtest::session());
        w.show();
        w.onActivated();
        pxtest::wait_idle();
        QCoreApplication::processEvents();
        if (!pxtest::session().lastStart().ok()) {
            std::fprintf(stderr, "the program's run did not complete\n");
            return 1;
        }
        const unsigned long c = pxtest::session().centralConnection().threadId(), s = pxtest::session().schoolConnection().threadId();
        for (const QString& q : log.queries(c))
            g_central.push_back(px::to_cp1251(q).toStdString());
        for (const QString& q : log.queries(s))
            g_school.push_back(px::to_cp1251(q).toStdString());
    }

    MainWindow w(pxtest::session());
    w.show();
    settle();
    w.connectAndPrepare();   // a first run paints the rows and the scroll bars
    pxtest::wait_idle();
    settle();
    // What an unchanged reload paints: the status line shows each step, and nothing else of
    // the window changes, so nothing else should be painted again (the focus widget's caret
    // aside). BENCH_PAINTS=1 lists each paint.
    int painted = 0;
    {
        struct Spy : QObject {
            QStringList names;
            bool list = qEnvironmentVariableIsSet("BENCH_PAINTS");
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::Paint && o != QApplication::focusWidget()) {
                    names << o->objectName();
                    if (list)
                        std::printf("  paint %s %s\n", o->metaObject()->className(), qPrintable(o->objectName()));
                }
                return false;
            }
        } spy;
        app.installEventFilter(&spy);
        w.connectAndPrepare();
        pxtest::wait_idle();
        settle();
        app.removeEventFilter(&spy);
        spy.names.removeDuplicates();
        painted = int(spy.names.size());
        std::printf("widgets painted by an unchanged reload: %s\n", qPrintable(spy.names.join(QLatin1String(", "))));
    }
    const std::string host = "127.0.0.1";
    const unsigned port = unsigned(pxtest::server_port());
    MYSQL* bareCentral = bench::bare_connect(host, port, "px_central", "40712", "serverpx");
    MYSQL* bareSchool = bench::bare_connect(host, port, "px_school", "58213", "school_t");
    std::vector<double> ours, bare, sequence, activation;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer e;
        e.start();
        w.connectAndPrepare();
        pxtest::wait_idle();   // the session's thread has run the sequence and the window has its answers
        sequence.push_back(double(e.nsecsElapsed()) / 1e3);
        settle();   // painting what changed: the window is idle
        ours.push_back(double(e.nsecsElapsed()) / 1e3);
        e.restart();
        bare_run(bareCentral, bareSchool);
        bare.push_back(double(e.nsecsElapsed()) / 1e3);
        e.restart();
        w.onActivated();
        pxtest::wait_idle();
        settle();
        activation.push_back(double(e.nsecsElapsed()) / 1e3);
    }
    mysql_close(bareSchool);
    mysql_close(bareCentral);
    const double o = median(ours), b = median(bare);
    std::printf("start-up from the first connection to an idle main window, %d runs (median per run; %zu + %zu statements)\n", runs,
                g_central.size(), g_school.size());
    std::printf("  main window:      %8.1f us\n", o);
    std::printf("    of it sequence: %8.1f us\n", median(sequence));
    std::printf("  bare C API:       %8.1f us\n", b);
    std::printf("  ratio:            %8.3f\n", o / b);
    std::printf("whole activation with the update check: %8.1f us (%.3fx the bare statements)\n", median(activation),
                median(activation) / b);
    bench::result("start-up sequence to an idle main window (both sides keep their connections)", o, b, "us");
    bench::result("start-up: whole activation with the update check", median(activation), b, "us");
    bench::result("unchanged reload: widgets painted (bare: the status line alone)", painted, 1, "widgets");
    return 0;
}
