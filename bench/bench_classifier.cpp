// The classifier's filter on a slow network: every byte between the program and its servers
// goes through a loopback proxy that holds each chunk 25 ms each way (a 50 ms round trip) and
// carries 20 Mbit/s each way, with 200,000 classifier rows on the server. A key is posted to
// the street filter as the window system queues it, and measured through the program's own
// windows (medians of the rounds):
//   - from the key to the frame that shows its glyph (the filter's first paint holding the new
//     text), typed right after the classifier opens (its first search on the way) and typed
//     while the search of the key before is on the way;
//   - from a key to the frame that shows the first screenful of its list.
// Beside the glyphs: a line edit alone in a window, nothing else going on. Beside the list:
// the bare C API fetching the same first screenful on a kept connection through the same
// proxy, one round trip plus the server's own time for the page.
//
// Run: bench/run classifier [rounds]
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

// Notes when a widget is painted: the time since `clock` started of its first paint once
// `ready()` holds.
class PaintClock : public QObject {
public:
    PaintClock(QWidget* w, const QElapsedTimer& clock) : clock_(clock) { w->installEventFilter(this); }
    void await(std::function<bool()> ready)
    {
        ready_ = std::move(ready);
        ms_ = -1;
    }
    double ms() const { return ms_; }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && ms_ < 0 && ready_ && ready_())
            ms_ = double(clock_.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    const QElapsedTimer& clock_;
    std::function<bool()> ready_;
    double ms_ = -1;
};

// A letter, as the window system queues it.
void post_key(QWidget* w, const QString& letter)
{
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, letter));
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, letter));
}

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    px::setup_application();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    pxtest::Admin admin;
    pxtest::standard_fixture(admin);
    std::fprintf(stderr, "loading 200,000 classifier rows...\n");
    admin.exec(QStringLiteral("USE school_t;") + pxbench::classifier_rows(200000));
    pxtest::use_test_settings();
    pxtest::MessageCatcher messages;

    pxbench::SlowLink link(admin);
    const pxtest::TcpProxy& db = link.db;

    px::Program p;
    p.start();
    if (!step("start-up", until([&] { return pxtest::session().lastStart().ok() && p.mainWindow.isActiveWindow() && !p.session.busy(); })))
        return 1;
    QTest::mouseClick(pxtest::controls(p.mainWindow).editPupilButton, Qt::LeftButton);
    if (!step("editor", until([&] { return p.editor().isActiveWindow(); })))
        return 1;

    MYSQL* bare = bench::bare_connect("127.0.0.1", unsigned(db.port()), "px_school", "58213", "school_t");
    const auto bareFirstScreenful = [&](const QString& street, int rows) {
        QElapsedTimer t;
        t.start();
        bench::bare_query(bare, px::to_cp1251(QStringLiteral("select npunkt,street,sokr,pindex from kladr_g WHERE NOT del AND "
                                                             "instr(npunkt,\"\")>0 AND instr(street,\"%1\")>0 AND instr(sokr,\"\")>0 "
                                                             "AND instr(pindex,\"\")>0 ORDER BY street LIMIT 0,%2")
                                                  .arg(street)
                                                  .arg(rows))
                                    .toStdString());
        return double(t.nsecsElapsed()) / 1e6;
    };

    AddressPicker& picker = p.addressPicker();
    const pxtest::PickerControls c = pxtest::controls(picker);
    QElapsedTimer clock;
    PaintClock filterPainted(c.streetFilter, clock);
    PaintClock gridPainted(c.addressGrid->viewport(), clock);
    bool firstPageShown = false;
    QObject::connect(&picker.list(), &px::PagedList::pageShown, [&](bool first) { firstPageShown = firstPageShown || first; });
    const auto settled = [&] { return !picker.searching() && c.addressGrid->dataRowCount() > 0; };

    // The bare counterpart of a glyph: a line edit alone in a window, nothing else going on.
    QWidget plainWindow;
    QLineEdit* plain = new QLineEdit(&plainWindow);
    plainWindow.show();
    PaintClock plainPainted(plain, clock);

    std::vector<double> openGlyph, onWayGlyph, firstScreenful, bareGlyph, bareKey;
    for (int i = 0; i < rounds && failures == 0; ++i) {
        // Opened from the editor; its first search goes out at once. The first round opens the
        // classifier's connection too.
        QTest::mouseClick(pxtest::controls(p.editor()).pickAddressButton, Qt::LeftButton);
        if (!step("classifier searching", until([&] { return picker.isActiveWindow() && picker.searching(); })))
            break;
        clock.start();
        post_key(c.streetFilter, QStringLiteral("Л"));
        filterPainted.await([&] { return c.streetFilter->text() == QStringLiteral("Л"); });
        if (!step("glyph after opening", until([&] { return filterPainted.ms() >= 0; })))
            break;
        openGlyph.push_back(filterPainted.ms());
        if (!step("list after opening", until(settled)))
            break;

        // A key until the first screenful of its list is drawn.
        c.streetFilter->clear();
        if (!step("whole list", until(settled)))
            break;
        firstPageShown = false;
        clock.start();
        post_key(c.streetFilter, QStringLiteral("Л"));
        gridPainted.await([&] { return firstPageShown; });
        if (!step("first screenful", until([&] { return gridPainted.ms() >= 0; })))
            break;
        firstScreenful.push_back(gridPainted.ms());
        bareKey.push_back(bareFirstScreenful(QStringLiteral("Л"), picker.list().firstPageRows()));

        // A key while the search of the key before is on its way.
        c.streetFilter->clear();
        if (!step("whole list again", until(settled)))
            break;
        post_key(c.streetFilter, QStringLiteral("Л"));
        if (!step("search on its way", until([&] { return picker.searching() && c.streetFilter->text() == QStringLiteral("Л"); })))
            break;
        clock.start();
        post_key(c.streetFilter, QStringLiteral("е"));
        filterPainted.await([&] { return c.streetFilter->text() == QStringLiteral("Ле"); });
        if (!step("glyph while searching", until([&] { return filterPainted.ms() >= 0; })))
            break;
        onWayGlyph.push_back(filterPainted.ms());
        if (!step("list of the newest filter", until(settled)))
            break;

        QTest::keyClick(&picker, Qt::Key_Escape);
        step("back in the editor", until([&] {
                 if (!p.editor().isActiveWindow())
                     p.editor().activateWindow();
                 return !picker.isVisible() && p.editor().isActiveWindow();
             }));

        plain->clear();
        until([] { return true; });
        clock.start();
        post_key(plain, QStringLiteral("Л"));
        plainPainted.await([&] { return plain->text() == QStringLiteral("Л"); });
        if (!step("plain glyph", until([&] { return plainPainted.ms() >= 0; })))
            break;
        bareGlyph.push_back(plainPainted.ms());
    }
    mysql_close(bare);
    if (failures)
        return 1;

    std::printf("classifier of 200,000 rows on a link of %d ms each way, %.0f Mbit/s; medians of %d rounds\n", kDelayMs, kMegabits, rounds);
    std::printf("  key to its glyph, right after opening: %.1f ms; while a search is on its way: %.1f ms (a lone line edit: %.1f ms)\n",
                median(openGlyph), median(onWayGlyph), median(bareGlyph));
    std::printf("  key to its first screenful: %.0f ms (bare fetch of the page: %.0f ms)\n", median(firstScreenful), median(bareKey));
    bench::result("slow link: classifier just opened, key to its glyph on screen", median(openGlyph), median(bareGlyph), "ms");
    bench::result("slow link: classifier, key to its glyph while a search is on its way", median(onWayGlyph), median(bareGlyph), "ms");
    bench::result("slow link: classifier, key to its first screenful", median(firstScreenful), median(bareKey), "ms");
    pxtest::new_session();
    return 0;
}
