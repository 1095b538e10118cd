// One full connection and account load plus the next-working-day search, through the
// program's own routines, beside the same statements sent through the bare C API in the
// same run: once with both sides opening their connections, once with both keeping them.
// Prints the medians and their ratios (our overhead).
//
// Run: bench/run   (starts a private server, loads the test fixture, runs this)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bare.h"
#include "bench/result.h"
#include "core/account_lines.h"
#include "core/calendar.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/testdb.h"

namespace {

struct Target {
    std::string host;
    unsigned port;
};

// The same statements with the C API alone on two open connections.
void bare_queries(MYSQL* c, MYSQL* s, const std::vector<std::string>& dates)
{
    const auto query = bench::bare_query;
    query(c, "SELECT db_name,db_text_name,db_hostname,db_username,db_passwd,db_id FROM db WHERE db_prefix=\"7\"");
    query(c, "SELECT dt FROM db_tables WHERE db_id=\"1\" AND table_name=\"ds\"");
    query(s, "select name_predpr,suff_predpr,kompl1,kompl2,kompl3,kompl4,kompl5,kompl6,kompl7,kompl8,kompl9 from param limit 1");
    query(s, "select name, nomer_em, summa_ostatka,lgotnik,def_kompl,adr_street,adr_home,adr_flat,adr_npunkt,mob_phone,sms_info,nomer_vk,user from ls WHERE  NOT del AND nomer_ls=\"7001\"");
    query(s, "select name from vk where NOT del AND nomer_vk=\"3\"");
    for (const std::string& q : dates)
        query(s, q);
}

MYSQL* bare_central(const Target& t) { return bench::bare_connect(t.host, t.port, "px_central", "40712", "serverpx"); }
MYSQL* bare_school(const Target& t) { return bench::bare_connect(t.host, t.port, "px_school", "58213", "school_t"); }

// Connect both, the statements, close both.
void bare_run(const Target& t, const std::vector<std::string>& dates)
{
    MYSQL* c = bare_central(t);
    MYSQL* s = bare_school(t);
    bare_queries(c, s, dates);
    mysql_close(s);
    mysql_close(c);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 300;
    pxtest::Admin admin;
    pxtest::standard_fixture(admin);
    // A holiday week: the search tries five dates.
    admin.exec(QStringLiteral("INSERT INTO school_t.rd (date,work) VALUES ('2026-12-15','Отдыхаем'),('2026-12-16','Отдыхаем'),('2026-12-17','Отдыхаем'),('2026-12-18','Отдыхаем')"));
    pxtest::use_test_settings();

    Target t{"127.0.0.1", unsigned(pxtest::server_port())};
    const QDate today(2026, 12, 14);
    // The calendar statements the search sends: one per date up to the Monday after.
    std::vector<std::string> dates;
    for (int i = 1; i <= 7; ++i) {
        const QDate d = today.addDays(i);
        const QString kind = d.dayOfWeek() >= 6 ? QStringLiteral("Работаем") : QStringLiteral("Отдыхаем");
        dates.push_back(px::to_cp1251(QStringLiteral("SELECT id_rd FROM rd WHERE date =\"") + px::sql_date(d)
                                      + QStringLiteral("\" AND NOT del AND work=\"") + kind + QStringLiteral("\""))
                            .toStdString());
    }

    // Two comparisons: both sides opening both connections every run (the program made to,
    // closing the ones it keeps), and both sides keeping their connections between runs.
    pxtest::RecordingView view;
    MYSQL* keptCentral = bare_central(t);
    MYSQL* keptSchool = bare_school(t);
    std::vector<double> ours, bare, oursKept, bareKept;
    for (int i = 0; i < runs; ++i) {
        for (const bool fresh : {true, false}) {
            if (fresh) {
                pxtest::session().centralConnection().close();
                pxtest::session().schoolConnection().close();
            }
            QElapsedTimer e;
            e.start();
            px::SessionAccess::account(pxtest::session()).number = QStringLiteral("7001");
            pxtest::start_session(view);
            px::SessionAccess::setToday(pxtest::session(), today);
            px::SessionAccess::setNextWorkDay(pxtest::session(), px::next_work_day(pxtest::session().today()));
            (fresh ? ours : oursKept).push_back(double(e.nsecsElapsed()) / 1e3);
            if (!pxtest::session().lastStart().ok() || pxtest::session().nextWorkDay() != QDate(2026, 12, 21)) {
                std::fprintf(stderr, "the program's run did not complete\n");
                return 1;
            }
        }
        QElapsedTimer e;
        e.start();
        bare_run(t, dates);
        bare.push_back(double(e.nsecsElapsed()) / 1e3);
        e.restart();
        bare_queries(keptCentral, keptSchool, dates);
        bareKept.push_back(double(e.nsecsElapsed()) / 1e3);
    }
    mysql_close(keptSchool);
    mysql_close(keptCentral);
    pxtest::new_session();
    const double o = median(ours), b = median(bare), ok = median(oursKept), bk = median(bareKept);
    std::printf("connect_and_load + find_next_work_day, %d runs (median per run)\n", runs);
    std::printf("  new connections:  program %8.1f us, bare C API %8.1f us, ratio %.3f\n", o, b, o / b);
    std::printf("  kept connections: program %8.1f us, bare C API %8.1f us, ratio %.3f\n", ok, bk, ok / bk);
    bench::result("connection, account and next working day (both sides connect)", o, b, "us");
    bench::result("account and next working day (both sides keep their connections)", ok, bk, "us");
    return 0;
}
