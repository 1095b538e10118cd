// Grids at scale: 20,000 receipts in the main window's receipts grid (its first page, then
// scrolled to the end), and a classifier of 200,000 rows (the first page on activation and
// on a one-letter filter change), each timed until the grid holds the rows, beside the bare
// C API fetch of the same statement in the same run. Also the grid's memory against the size
// of the fetched text.
//
// Run: bench/run   (starts a private server, loads the data, runs this)
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <mysql.h>
#include <string>
#include <vector>

#include "bench/classifier_rows.h"
#include "bench/result.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "tests/harness/controls.h"
#include "tests/harness/testdb.h"
#include "windows/address/address_picker.h"
#include "windows/common/paged_list.h"
#include "windows/common/text_grid.h"
#include "windows/main/main_window.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Fetch {
    double us = 0;
    quint64 rows = 0;
    quint64 textBytes = 0;   // sum of the lengths of all fetched values
};

// Query, store, walk every row and its lengths, free: what any client must do at least.
Fetch bare_fetch(MYSQL* m, const QString& statement)
{
    const QByteArray q = px::to_cp1251(statement);
    Fetch f;
    QElapsedTimer e;
    e.start();
    mysql_real_query(m, q.constData(), static_cast<unsigned long>(q.size()));
    if (MYSQL_RES* r = mysql_store_result(m)) {
        const unsigned n = mysql_num_fields(r);
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            const unsigned long* len = mysql_fetch_lengths(r);
            for (unsigned c = 0; c < n; ++c)
                f.textBytes += row[c] ? len[c] : 0;
            ++f.rows;
        }
        mysql_free_result(r);
    }
    f.us = double(e.nsecsElapsed()) / 1e3;
    return f;
}

// Runs `load` and the bare fetch of `statement` in turns, each timed; gives the last bare fetch.
Fetch time_both(int runs, MYSQL* bare, const QString& statement, const std::function<void()>& load, std::vector<double>& ours,
                std::vector<double>& plain)
{
    Fetch f;
    for (int i = 0; i < runs; ++i) {
        // Alternate which side goes first, so that neither always meets a warm server.
        if (i % 2)
            plain.push_back((f = bare_fetch(bare, statement)).us);
        QElapsedTimer e;
        e.start();
        load();
        ours.push_back(double(e.nsecsElapsed()) / 1e3);
        if (i % 2 == 0)
            plain.push_back((f = bare_fetch(bare, statement)).us);
        QCoreApplication::processEvents();
    }
    return f;
}

QString classifier_sql(const QString& street)
{
    return QStringLiteral("select npunkt,street,sokr,pindex from kladr_g WHERE NOT del AND instr(npunkt,\"\")>0 AND instr(street,\"")
        + street + QStringLiteral("\")>0 AND instr(sokr,\"\")>0 AND instr(pindex,\"\")>0 ORDER BY street");
}

void report(const char* what, const char* figure, const std::vector<double>& ours, const std::vector<double>& bare, quint64 rows)
{
    // The machine is shared: the median shows the typical run, the best run the cost with the
    // least interference.
    const double o = median(ours), b = median(bare);
    const double om = *std::min_element(ours.begin(), ours.end()), bm = *std::min_element(bare.begin(), bare.end());
    std::printf("%s (%llu rows, %zu runs)\n", what, static_cast<unsigned long long>(rows), ours.size());
    std::printf("               median      best\n");
    std::printf("  program:    %7.1f ms %7.1f ms\n", o / 1e3, om / 1e3);
    std::printf("  bare C API: %7.1f ms %7.1f ms\n", b / 1e3, bm / 1e3);
    std::printf("  ratio:      %7.3f    %7.3f\n", o / b, om / bm);
    bench::result(figure, o / 1e3, b / 1e3, "ms");
}

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    pxtest::Admin admin;
    pxtest::standard_fixture(admin);
    std::fprintf(stderr, "loading 20,000 receipts, 20,000 write-offs and 200,000 classifier rows...\n");
    admin.exec(QStringLiteral(
        "USE school_t;"
        "INSERT INTO vp SET nomer_vp=1, name='Безналичный платёж';"
        "INSERT INTO dp (nomer_ls, nomer_vp, date, summa_dp, comment)"
        " SELECT '7001', 1, DATE_SUB('2026-12-14', INTERVAL seq MOD 3000 DAY), 100 + seq MOD 900,"
        "  CONCAT('Оплата питания за ', seq MOD 28 + 1, ' число') FROM seq_1_to_20000;"
        // One item a day for 3,000 days; the orders of the account on them.
        "INSERT INTO dm (nomer_dm, date, name, cena, nm1)"
        " SELECT seq, DATE_SUB('2026-12-14', INTERVAL seq - 1 DAY), 'Комплекс №1', 80.00, 1 FROM seq_1_to_3000;"
        "INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment)"
        " SELECT '7001', 1 + seq MOD 3000, DATE_SUB('2026-12-14', INTERVAL seq MOD 3000 DAY), 80.00, 'Выполнен', 'заказ'"
        " FROM seq_1_to_20000;"));
    admin.exec(pxbench::classifier_rows(200000));
    pxtest::use_test_settings();
    if (!pxtest::connect_client()) {
        std::fprintf(stderr, "the client did not connect\n");
        return 1;
    }

    MYSQL* bare = mysql_init(nullptr);
    mysql_optionsv(bare, MYSQL_SET_CHARSET_NAME, "cp1251");
    if (!mysql_real_connect(bare, "127.0.0.1", "px_school", "58213", "school_t", unsigned(pxtest::server_port()), nullptr, 0)) {
        std::fprintf(stderr, "bare connection failed: %s\n", mysql_error(bare));
        return 1;
    }

    // ---- receipts: the first page on each load, then every row as the user scrolls ----
    {
        MainWindow w(pxtest::session());
        w.show();
        px::TextGrid* grid = pxtest::controls(w).receiptsGrid;
        const int first = w.receiptsList().firstPageRows();
        const QString stmt = QStringLiteral("SELECT dp.date,vp.name,dp.summa_dp,dp.comment,dp.id_dp from dp,vp WHERE dp.nomer_vp=vp.nomer_vp AND nomer_ls=")
            + px::lit(pxtest::session().account().number) + QStringLiteral(" AND NOT dp.del AND NOT vp.del ORDER BY dp.date DESC");
        std::vector<double> ours, plain;
        const Fetch f = time_both(
            runs, bare, stmt + QStringLiteral(" LIMIT 0,%1").arg(first), [&] { w.loadReceipts(); pxtest::wait_idle(); }, ours, plain);
        if (grid->dataRowCount() != first || f.rows != quint64(first)) {
            std::fprintf(stderr, "receipts: expected a first page of %d rows\n", first);
            return 1;
        }
        report("receipts grid, load_receipts (first page of 20,000)", "ledger load: receipts, first page of 20,000", ours, plain, f.rows);

        // Scrolled to the end a page at a time, the grid holds every row.
        QElapsedTimer e;
        e.start();
        int pages = 0;
        while (w.receiptsList().hasMoreRows() && e.elapsed() < 120000) {
            grid->scrollToBottom();
            while (w.receiptsList().fetching() && e.elapsed() < 120000)
                app.processEvents(QEventLoop::WaitForMoreEvents, 50);
            ++pages;
        }
        const double scrolled = double(e.nsecsElapsed()) / 1e6;
        const Fetch all = bare_fetch(bare, stmt);
        if (grid->dataRowCount() != 20000 || all.rows != 20000) {
            std::fprintf(stderr, "receipts: %d rows listed after scrolling, expected 20000\n", grid->dataRowCount());
            return 1;
        }
        std::printf("  scrolled to the last of 20,000 receipts in %d pages: %.1f ms (bare fetch of them all %.1f ms)\n", pages, scrolled,
                    all.us / 1e3);
        const size_t held = grid->textModel()->rows().memoryBytes();
        std::printf("  grid rows:  %10.1f bytes per row (fetched text %.1f bytes per row, %.2fx)\n", double(held) / double(all.rows),
                    double(all.textBytes) / double(all.rows), double(held) / double(all.textBytes));
    }

    // ---- write-offs: the latest 100 of a busy account ----
    {
        MainWindow w(pxtest::session());
        w.show();
        const QString stmt = QStringLiteral("SELECT ds.date, dm.name, ds.summa_ds, ds.status, ds.comment, ds.id_ds, dm.cena from ds,dm WHERE ds.date=dm.date AND ds.nomer_ls=")
            + px::lit(pxtest::session().account().number)
            + QStringLiteral(" AND ds.nomer_dm=dm.nomer_dm AND NOT ds.del AND NOT dm.del ORDER BY ds.date DESC limit 100");
        std::vector<double> ours, plain;
        const Fetch f = time_both(
            runs, bare, stmt, [&] { w.loadWriteOffs(); pxtest::wait_idle(); }, ours, plain);
        if (pxtest::controls(w).writeOffsGrid->dataRowCount() != 100 || f.rows != 100) {
            std::fprintf(stderr, "write-offs: expected the latest 100 of 20000 rows\n");
            return 1;
        }
        report("write-offs grid, load_write_offs (latest 100 of 20,000)", "ledger load: write-offs, latest 100 of 20,000", ours, plain, f.rows);
    }

    // ---- classifier ----
    // The list comes a screenful at a time: measured are the time until the window takes a
    // key again (the search only sent) and the time until the first screenful is shown,
    // beside the bare fetch of the same first page.
    {
        AddressPicker k;
        k.show();
        app.processEvents();
        const pxtest::PickerControls c = pxtest::controls(k);
        const auto shown = [&] {
            QElapsedTimer waited;
            waited.start();
            while (k.searching() && waited.elapsed() < 20000)
                app.processEvents(QEventLoop::WaitForMoreEvents, 50);
            return !k.searching();
        };
        const QString letter = QStringLiteral("К");
        const QString page = QStringLiteral(" LIMIT 0,%1").arg(k.list().firstPageRows());
        std::vector<double> keyOurs, keyBare, openOurs, openBare, oneOurs, oneBare;
        Fetch open, one;
        for (int i = 0; i < runs; ++i) {
            c.streetFilter->setText(QStringLiteral("Нет такой"));
            if (!shown())
                return 1;
            QElapsedTimer e;
            e.start();
            k.onActivated();
            keyOurs.push_back(double(e.nsecsElapsed()) / 1e3);
            if (!shown())
                return 1;
            openOurs.push_back(double(e.nsecsElapsed()) / 1e3);
            openBare.push_back((open = bare_fetch(bare, classifier_sql(QString()) + page)).us);
            keyBare.push_back(openBare.back());

            e.restart();
            c.streetFilter->setText(letter);
            if (!shown())
                return 1;
            oneOurs.push_back(double(e.nsecsElapsed()) / 1e3);
            oneBare.push_back((one = bare_fetch(bare, classifier_sql(letter) + page)).us);
        }
        report("classifier, activation until the window takes a key", "classifier of 200,000 rows: opened, until it takes a key", keyOurs,
               keyBare, open.rows);
        report("classifier, first screenful on activation", "classifier of 200,000 rows: first screenful on opening", openOurs, openBare,
               open.rows);
        report("classifier, one-letter street filter, first screenful", "classifier of 200,000 rows: one-letter filter, first screenful",
               oneOurs, oneBare, one.rows);
        if (c.addressGrid->dataRowCount() < int(open.rows)) {
            std::fprintf(stderr, "classifier: the grid does not hold the first screenful\n");
            return 1;
        }
    }
    mysql_close(bare);
    pxtest::new_session();
    return 0;
}
