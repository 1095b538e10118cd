// The session of the memory benchmark, in a process that holds the program and nothing else:
// no test library, no server administration, no update site. (Those load libraries and set
// up OpenSSL in their own way, and would be counted as the program's.) bench_session prepares
// the server and the site and starts this with the settings file to use.
//
// The session: start-up of the main window with both ledgers of a busy account, the menu of
// today with an item's dishes chosen, the editor opened, the classifier opened from it and
// filtered, the editor closed, the statement of movements built and closed. It prints what
// the windows held and its VmRSS then:
//   COUNTS <receipts> <write-offs> <classifier rows> <statement lines>
//   VMRSS <kB>
// A step that fails is named on standard error and the status is 1.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/program.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "tests/harness/controls.h"

namespace {

int failures = 0;

void step(const char* what, bool done)
{
    if (!done) {
        std::fprintf(stderr, "session step failed: %s\n", what);
        ++failures;
    }
}

bool wait_for(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!done())
            QThread::msleep(2);
    }
    return true;
}

bool active(QWidget* w, int ms = 5000)
{
    return wait_for([w] { return w->isActiveWindow(); }, ms);
}

// A press and a release of the left button at `at`, as a user's click.
void click(QWidget* w, QPoint at)
{
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void click(QWidget* w) { click(w, w->rect().center()); }

void key(QWidget* w, Qt::Key k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Any message box is a failed session: its text is kept and the box is answered, so that
// the session ends instead of waiting for a user.
class MessageWatch : public QObject {
public:
    QStringList texts;
    MessageWatch()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start(50);
    }

private:
    QTimer timer_;
};

// Back to the main window once another one is closed, as the desktop would switch; its
// start-up sequence runs again (on the connections it keeps), which rewrites the status line
// that mark_status left with a mark.
bool back_to_main(px::Program& p)
{
    if (!active(&p.mainWindow, 500)) {
        p.mainWindow.activateWindow();
        if (!active(&p.mainWindow))
            return false;
    }
    QLabel* status = pxtest::controls(p.mainWindow).statusLine;
    // The controls take clicks again once the session has answered the whole start-up.
    return wait_for([&] { return p.session.lastStart().ok() && status->text() != QLatin1String("*") && !p.session.busy(); });
}

void mark_status(px::Program& p) { pxtest::controls(p.mainWindow).statusLine->setText(QStringLiteral("*")); }

double own_vmrss_kb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    px::setup_application();
    if (argc < 2 || !px::load_settings(QString::fromLocal8Bit(argv[1])))
        return 2;
    MessageWatch messages;
    {
        px::Program p;
        p.start();
        step("main window active", active(&p.mainWindow));
        const pxtest::MainControls main = pxtest::controls(p.mainWindow);
        step("start-up done", wait_for([&] { return p.session.lastStart().ok() && main.receiptsGrid->dataRowCount() > 0 && !p.session.busy(); }));
        const int receipts = main.receiptsGrid->dataRowCount(), writeOffs = main.writeOffsGrid->dataRowCount();

        // The menu of today, an item chosen: its dishes listed.
        click(main.menuButton);
        step("menu active", active(&p.menuWindow()));
        const pxtest::MenuControls menu = pxtest::controls(p.menuWindow());
        // Today's three items (the grid holds empty rows until the first load).
        step("menu listed", wait_for([&] { return menu.itemsGrid->dataRowCount() == 3 && !menu.itemsGrid->cell(0, 0).isEmpty(); }, 10000));
        px::TextGrid* items = menu.itemsGrid;
        items->scrollTo(items->model()->index(1, 0));
        click(items->viewport(), items->visualRect(items->model()->index(1, 0)).center());
        step("dishes listed", wait_for([&] { return menu.dishesGrid->dataRowCount() == 3; }, 10000));
        mark_status(p);
        key(&p.menuWindow(), Qt::Key_Escape);
        step("menu closed", !p.menuWindow().isVisible());
        step("back from the menu", back_to_main(p));

        // The editor, the classifier from it with a street filter entered, the editor cancelled.
        click(main.editPupilButton);
        step("editor active", active(&p.editor()));
        step("editor filled", wait_for([&] { return p.editor().isFilled(); }, 10000));
        click(pxtest::controls(p.editor()).pickAddressButton);
        step("classifier active", active(&p.addressPicker()));
        const pxtest::PickerControls kl = pxtest::controls(p.addressPicker());
        step("classifier listed", wait_for([&] { return !p.addressPicker().searching() && kl.addressGrid->dataRowCount() > 0; }));
        kl.streetFilter->setText(QStringLiteral("Лен"));
        step("classifier filtered", wait_for([&] { return !p.addressPicker().searching() && kl.addressGrid->dataRowCount() > 0; }, 10000));
        // The classifier lists a screenful at a time: what it holds, not what the table has.
        const int classifierRows = kl.addressGrid->dataRowCount();
        key(&p.addressPicker(), Qt::Key_Escape);
        step("back in the editor", active(&p.editor()));
        mark_status(p);
        click(pxtest::controls(p.editor()).cancelButton);
        step("editor closed", !p.editor().isVisible());
        step("back from the editor", back_to_main(p));

        // The statement of movements, shown and closed.
        click(main.statementButton);
        step("report shown", active(&p.statementWindow()));
        // Events of the click still pending can switch back to the main window for a moment.
        wait_for([] { return false; }, 100);
        step("report active", active(&p.statementWindow()));
        const int reportLines = pxtest::controls(p.statementWindow()).statementText->document()->blockCount();
        mark_status(p);
        key(pxtest::controls(p.statementWindow()).statementText, Qt::Key_Escape);
        step("report closed", !p.statementWindow().isVisible());
        step("back from the report", back_to_main(p));
        wait_for([] { return false; }, 100);

        const double rss = own_vmrss_kb();
        step("no message to the user", messages.texts.isEmpty());
        for (const QString& t : messages.texts)
            std::fprintf(stderr, "message: %s\n", qPrintable(t));
        if (failures)
            return 1;
        std::printf("COUNTS %d %d %d %d\nVMRSS %.0f\n", receipts, writeOffs, classifierRows, reportLines, rss);
        std::fflush(stdout);
        p.mainWindow.hide();
    }
    return 0;
}
