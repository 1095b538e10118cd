// One full connection and account load plus the next-working-day search, through the
// program's own routines, beside the same statements sent through the bare C API in the
// same run. Prints both medians and their ratio (our overhead).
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
#include "core/calendar.h"
#include "core/client_state.h"
#include "core/connect.h"
#include "core/settings.h"
#include "tests/harness/testdb.h"

namespace {

struct Target {
    std::string host;
    unsigned port;
};

// The same work with the C API alone: connect, select, query, store, fetch, free.
void bare_run(const Target& t, const std::vector<std::string>& dates)
{
    const auto query = bench::bare_query;
    MYSQL* c = bench::bare_connect(t.host, t.port, "px_central", "40712", "serverpx");
    query(c, "SELECT db_name,db_text_name,db_hostname,db_username,db_passwd,db_id FROM db WHERE db_prefix=\"7\"");
    query(c, "SELECT dt FROM db_tables WHERE db_id=\"1\" AND table_name=\"ds\"");
    MYSQL* s = bench::bare_connect(t.host, t.port, "px_school", "58213", "school_t");
    query(s, "select name_predpr,suff_predpr,kompl1,kompl2,kompl3,kompl4,kompl5,kompl6,kompl7,kompl8,kompl9 from param limit 1");
    query(s, "select name, nomer_em, summa_ostatka,lgotnik,def_kompl,adr_street,adr_home,adr_flat,adr_npunkt,mob_phone,sms_info,nomer_vk,user from ls WHERE  NOT del AND nomer_ls=\"7001\"");
    query(s, "select name from vk where NOT del AND nomer_vk=\"3\"");
    for (const std::string& q : dates)
        query(s, q);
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

    pxtest::RecordingView view;
    std::vector<double> ours, bare;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer e;
        e.start();
        px::state().nomer_ls = QStringLiteral("7001");
        px::connect_and_load(view);
        px::state().today = today;
        px::find_next_work_day();
        ours.push_back(double(e.nsecsElapsed()) / 1e3);
        if (px::state().connect_stage != 2 || px::state().next_work_day != QDate(2026, 12, 21)) {
            std::fprintf(stderr, "the program's run did not complete\n");
            return 1;
        }
        e.restart();
        bare_run(t, dates);
        bare.push_back(double(e.nsecsElapsed()) / 1e3);
    }
    px::state().reset();
    const double o = median(ours), b = median(bare);
    std::printf("connect_and_load + find_next_work_day, %d runs (median per run)\n", runs);
    std::printf("  program routines: %8.1f us\n", o);
    std::printf("  bare C API:       %8.1f us\n", b);
    std::printf("  ratio:            %8.3f\n", o / b);
    bench::result("connection, account and next working day", o, b, "us");
    return 0;
}
