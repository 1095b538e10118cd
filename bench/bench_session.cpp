// Resident memory after a full session, in one process with the program's own windows:
// start-up of the main window with both ledgers of a busy account, the menu of today with
// an item's dishes chosen, the editor opened, the classifier (20,000 addresses, listed a
// screenful at a time) opened from it and filtered, the editor closed, the statement of
// movements built and closed. Then VmRSS, beside the
// VmRSS of the minimal Qt window (bench_window) at its first idle moment, same platform.
//
// Run: bench/run session [runs]   (runs: starts of the minimal window, median)
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/program.h"
#include "bench/result.h"
#include "core/client_state.h"
#include "tests/harness/controls.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "windows/common/text_grid.h"

namespace {

// VmRSS of /proc/<pid>/status text, in kB (0 when missing).
double vmrss_kb(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

double own_vmrss_kb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    return f.open(QIODevice::ReadOnly) ? vmrss_kb(f.readAll()) : 0;
}

int failures = 0;
void step(const char* what, bool done)
{
    if (!done) {
        std::fprintf(stderr, "session step failed: %s\n", what);
        ++failures;
    }
}

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

// Back to the main window once another one is closed, as the desktop would switch; its
// start-up sequence runs again (on the connections it keeps), which rewrites the status line
// that mark_status left with a mark.
bool back_to_main(px::Program& p)
{
    if (!QTest::qWaitForWindowActive(&p.mainWindow, 500)) {
        p.mainWindow.activateWindow();
        if (!QTest::qWaitForWindowActive(&p.mainWindow))
            return false;
    }
    QLabel* status = pxtest::controls(p.mainWindow).statusLine;
    return QTest::qWaitFor([&] { return px::state().connect_stage == 2 && status->text() != QLatin1String("*"); }, 20000);
}

void mark_status(px::Program& p)
{
    pxtest::controls(p.mainWindow).statusLine->setText(QStringLiteral("*"));
}

bool started(px::Program& p)
{
    return QTest::qWaitFor([&] { return px::state().connect_stage == 2 && pxtest::controls(p.mainWindow).receiptsGrid->dataRowCount() > 0; }, 20000);
}

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    px::setup_application();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    pxtest::Admin admin;
    pxtest::standard_fixture(admin);
    std::fprintf(stderr, "loading a busy account (6,000 receipts, 5,000 write-offs) and 20,000 classifier rows...\n");
    admin.exec(QStringLiteral(
        "USE school_t;"
        "INSERT INTO vp SET nomer_vp=1, name='Наличные';"
        "INSERT INTO nm (nomer_nm, name, del) VALUES (1,'Суп гороховый',0),(2,'Котлета',0),(3,'Компот',0),(4,'Хлеб',0),(5,'Каша',0);"
        // Three items a day for ten years back, today included.
        "INSERT INTO dm (nomer_dm, date, name, cena, nm1, nm2, nm3, del)"
        " SELECT seq, CURDATE() - INTERVAL (seq - 1) DIV 3 DAY, ELT(1 + seq MOD 3, 'Комплекс №1', 'Комплекс №2', 'Завтрак'),"
        "  80 + seq MOD 3 * 10, 1 + seq MOD 5, 2, 3, 0 FROM seq_1_to_10950;"
        "INSERT INTO dp (nomer_ls, nomer_vp, date, summa_dp, comment, del)"
        " SELECT '7001', 1, CURDATE() - INTERVAL seq MOD 3650 DAY, 100 + seq MOD 900, CONCAT('Оплата питания за ', seq MOD 28 + 1, ' число'), 0"
        " FROM seq_1_to_6000;"
        "INSERT INTO ds (nomer_ls, nomer_dm, date, summa_ds, status, comment, del)"
        " SELECT '7001', (seq MOD 3650) * 3 + 1, CURDATE() - INTERVAL seq MOD 3650 DAY, 80, 'Выполнен', 'заказ', 0 FROM seq_1_to_5000;"
        "INSERT INTO kladr_g (npunkt, street, sokr, pindex)"
        " SELECT CONCAT(ELT(1 + seq MOD 4, 'г. ', 'с. ', 'д. ', 'п. '),"
        "               ELT(1 + (seq DIV 4) MOD 10, 'Северогорск', 'Ивановка', 'Берёзовка', 'Лесной', 'Никольское',"
        "                   'Сосновка', 'Покровское', 'Заречный', 'Каменка', 'Троицкое'), '-', seq DIV 40),"
        "        ELT(1 + seq MOD 8, 'Центральная', 'Школьная', 'Садовая', 'Ленина', 'Лесная', 'Полевая', 'Мира', 'Гагарина'),"
        "        ELT(1 + seq MOD 2, 'ул', 'пер'), CAST(450000 + seq MOD 9999 AS CHAR)"
        " FROM seq_1_to_20000;"));
    pxtest::use_test_settings();
    pxtest::MessageCatcher messages;

    {
        px::Program p;
        // Start-up: the main window with both ledgers.
        p.start();
        step("main window active", QTest::qWaitForWindowActive(&p.mainWindow));
        step("start-up done", started(p));
        const int receipts = pxtest::controls(p.mainWindow).receiptsGrid->dataRowCount(), writeOffs = pxtest::controls(p.mainWindow).writeOffsGrid->dataRowCount();

        // The menu of today, an item chosen: its dishes listed.
        click(pxtest::controls(p.mainWindow).menuButton);
        step("menu active", QTest::qWaitForWindowActive(&p.menuWindow()));
        const pxtest::MenuControls menu = pxtest::controls(p.menuWindow());
        // Today's three items (the grid holds empty rows until the first load).
        step("menu listed", QTest::qWaitFor([&] { return menu.itemsGrid->dataRowCount() == 3 && !menu.itemsGrid->cell(0, 0).isEmpty(); }, 10000));
        px::TextGrid* items = menu.itemsGrid;
        items->scrollTo(items->model()->index(1, 0));
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, items->visualRect(items->model()->index(1, 0)).center());
        step("dishes listed", QTest::qWaitFor([&] { return menu.dishesGrid->dataRowCount() == 3; }, 10000));
        mark_status(p);
        QTest::keyClick(&p.menuWindow(), Qt::Key_Escape);
        step("menu closed", !p.menuWindow().isVisible());
        step("back from the menu", back_to_main(p));

        // The editor, the classifier from it with a street filter entered, the editor cancelled.
        click(pxtest::controls(p.mainWindow).editPupilButton);
        step("editor active", QTest::qWaitForWindowActive(&p.editor()));
        step("editor filled", QTest::qWaitFor([&] { return p.editor().isFilled(); }, 10000));
        click(pxtest::controls(p.editor()).pickAddressButton);
        step("classifier active", QTest::qWaitForWindowActive(&p.addressPicker()));
        const pxtest::PickerControls kl = pxtest::controls(p.addressPicker());
        step("classifier listed", QTest::qWaitFor([&] { return !p.addressPicker().searching() && kl.addressGrid->dataRowCount() > 0; }, 20000));
        kl.streetFilter->setText(QStringLiteral("Лен"));
        step("classifier filtered", QTest::qWaitFor([&] { return !p.addressPicker().searching() && kl.addressGrid->dataRowCount() > 0; }, 10000));
        // The classifier lists a screenful at a time: what it holds, not what the table has.
        const int classifierRows = kl.addressGrid->dataRowCount();
        QTest::keyClick(&p.addressPicker(), Qt::Key_Escape);
        step("back in the editor", QTest::qWaitForWindowActive(&p.editor()));
        mark_status(p);
        click(pxtest::controls(p.editor()).cancelButton);
        step("editor closed", !p.editor().isVisible());
        step("back from the editor", back_to_main(p));

        // The statement of movements, shown and closed.
        click(pxtest::controls(p.mainWindow).statementButton);
        step("report shown", QTest::qWaitForWindowActive(&p.statementWindow()));
        // Events of the click still pending can switch back to the main window for a moment.
        QTest::qWait(100);
        step("report active", QTest::qWaitForWindowActive(&p.statementWindow()));
        const int reportLines = pxtest::controls(p.statementWindow()).statementText->document()->blockCount();
        mark_status(p);
        QTest::keyClick(pxtest::controls(p.statementWindow()).statementText, Qt::Key_Escape);
        step("report closed", !p.statementWindow().isVisible());
        step("back from the report", back_to_main(p));
        QTest::qWait(100);

        const double ours = own_vmrss_kb();
        step("no message to the user", messages.texts.isEmpty());
        if (failures) {
            for (const QString& t : messages.texts)
                std::fprintf(stderr, "message: %s\n", qPrintable(t));
            return 1;
        }

        // The minimal window at its first idle moment, as a process of its own.
        std::vector<double> bare;
        for (int i = 0; i < runs; ++i) {
            QProcess w;
            w.start(QStringLiteral(POLDIX_BENCH_WINDOW), {});
            if (!w.waitForFinished(30000) || w.exitCode() != 0) {
                std::fprintf(stderr, "bench_window failed\n");
                return 1;
            }
            bare.push_back(vmrss_kb(w.readAllStandardOutput()));
        }
        std::sort(bare.begin(), bare.end());
        const double b = bare[bare.size() / 2];
        std::printf("resident memory after a full session (%d receipts and %d write-offs shown, %d of 20,000 classifier rows listed,"
                    " report of %d lines)\n",
                    receipts, writeOffs, classifierRows, reportLines);
        std::printf("  poldix_user session: %8.1f MB\n", ours / 1024);
        std::printf("  minimal Qt window:   %8.1f MB  (median of %d)\n", b / 1024, runs);
        std::printf("  ratio:               %8.3f\n", ours / b);
        bench::result("resident memory after a full session", ours / 1024, b / 1024, "MB");
        p.mainWindow.hide();
    }
    px::state().reset();
    return 0;
}
