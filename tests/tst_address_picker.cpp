// The address classifier and the grid conventions every window shares, through the real
// widgets against the test server.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include "app/program.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "tests/harness/controls.h"
#include "tests/harness/keys.h"
#include "tests/harness/messages.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "windows/address/address_picker.h"
#include "windows/common/text_grid.h"
#include "windows/common/ui_support.h"
#include "windows/editor/pupil_editor.h"

using namespace px;
using namespace pxtest;

namespace {

// Types text key by key as the window system queues it: the keys reach the filter only from
// the event loop.
void postText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c)));
    }
}

// Queues keys for a filter as its window is activated, ahead of what the activation itself
// queues: installed last, it sees the activation before the program's own filters.
class KeysOnActivation : public QObject {
public:
    KeysOnActivation(QWidget* window, QLineEdit* filter, const QString& text) : window_(window), filter_(filter), text_(text)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (!posted && obj == window_ && e->type() == QEvent::WindowActivate) {
            posted = true;
            postText(filter_, text_);
        }
        return false;
    }
    bool posted = false;

private:
    QWidget* window_;
    QLineEdit* filter_;
    QString text_;
};

// Live rows with all four columns, in street order.
const QStringList kAll = {
    "с. Ивановка|100% Гагарина|ул|171000",
    "г. Тверь|Ленина|ул|170000",
    "с. Ивановка|Ленинская|ул|171001",
    "г. Тверь|Мира|пр-кт|170002",
    "г. Тверь|Советская_2|ул|170003",
    "д. \"Ключи\"|Школьная|пер|172000",
};

}   // namespace

class TstAddressPicker : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    std::unique_ptr<PupilEditor> ed;
    std::unique_ptr<AddressPicker> kl;
    TextGrid* grid = nullptr;

    // The classifier's statements as the client sent them, in Windows-1251, without the page
    // clause (`limits` gets those).
    QStringList selects(QStringList* limits = nullptr)
    {
        QStringList out;
        for (const QString& hex : admin->column(QStringLiteral("SELECT HEX(argument) FROM mysql.general_log WHERE command_type='Query'"
                                                               " AND argument LIKE 'select npunkt%' ORDER BY event_time"))) {
            const QString text = logged_text(QByteArray::fromHex(hex.toLatin1()));
            const qsizetype at = text.lastIndexOf(QStringLiteral(" LIMIT "));
            out << text.left(at);
            if (limits)
                *limits << text.mid(at + 1);
        }
        return out;
    }
    // Waits until the current search has delivered what it was asked for.
    void settle() { QTRY_VERIFY(!kl->searching()); }
    void clearLog() { admin->exec(QStringLiteral("TRUNCATE mysql.general_log")); }

private slots:
    void initTestCase()
    {
        setup_application();   // the program's style and fonts: the form is laid out for them
        admin = std::make_unique<Admin>();
        standard_fixture(*admin);
        admin->exec(QStringLiteral(
            "USE school_t;"
            "INSERT INTO kladr_g (npunkt, street, sokr, pindex, del) VALUES"
            " ('г. Тверь','Мира','пр-кт','170002',0), ('г. Тверь','Ленина','ул','170000',0),"
            " ('с. Ивановка','Ленинская','ул','171001',0), ('г. Тверь','Советская_2','ул','170003',0),"
            " ('с. Ивановка','100% Гагарина','ул','171000',0), ('д. \"Ключи\"','Школьная','пер','172000',0),"
            " ('г. Тверь','Ленина Старая','ул','170000',1),"   // deleted
            " ('г. Тверь','Лесная','ул',NULL,0),"   // no index
            " ('г. Тверь','Луговая',NULL,'170004',0)"));   // no abbreviation
        admin->exec(QStringLiteral("SET GLOBAL log_output='TABLE'; SET GLOBAL general_log=ON"));
    }
    void cleanupTestCase() { admin->exec(QStringLiteral("SET GLOBAL general_log=OFF")); }
    void init()
    {
        pxtest::new_session();
        use_test_settings();
        QVERIFY(connect_client());
        ed = std::make_unique<PupilEditor>(pxtest::session());
        kl = std::make_unique<AddressPicker>();
        ed->setAddressPicker(kl.get());
        grid = controls(*kl).addressGrid;
        activate(ed.get());
        QTRY_VERIFY(ed->isFilled());
        kl->bringUp(ed.get());
        QVERIFY(QTest::qWaitForWindowActive(kl.get()));
        QTRY_COMPARE(rowsOf(grid, 4), kAll);
    }
    void cleanup()
    {
        kl.reset();
        ed.reset();
    }

    void form()
    {
        QCOMPARE(kl->windowTitle(), QStringLiteral("Общероссийский классификатор адресов"));
        QCOMPARE(kl->size(), QSize(523, 517));
        QCOMPARE(kl->pos(), QPoint(491, 159));
        QCOMPARE(grid->headerTexts(), (QStringList{"Насел.пункт", "Улица/мкр/...", "Сокр.", "Индекс"}));
        QCOMPARE((QList<int>{grid->columnWidth(0), grid->columnWidth(1), grid->columnWidth(2), grid->columnWidth(3)}), (QList<int>{109, 246, 49, 74}));
        QCOMPARE(controls(*kl).chooseButton->text(), QStringLiteral("&Выбрать запись"));
    }

    // With twice the font the filters still stand over their columns, and the window is placed
    // where it shows whole.
    void grownWithTheText()
    {
        const QFont normal = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(normal); });
        QFont twice = normal;
        twice.setPointSizeF(normal.pointSizeF() * 2);
        QApplication::setFont(twice);
        AddressPicker big;
        ActivationRule::instance().unwatch(&big);
        big.show();
        QVERIFY(QTest::qWaitForWindowExposed(&big));
        const PickerControls k = controls(big);
        const QList<QLineEdit*> fs{k.settlementFilter, k.streetFilter, k.kindFilter, k.postcodeFilter};
        const int left = k.addressGrid->viewport()->mapTo(&big, QPoint()).x();
        for (int c = 0; c < fs.size(); ++c) {
            const int filter = fs[c]->mapTo(&big, QPoint()).x();
            const int column = left + k.addressGrid->columnViewportPosition(c);
            QVERIFY2(std::abs(filter - column) <= 2, qPrintable(QStringLiteral("filter %1 at %2, its column at %3").arg(c).arg(filter).arg(column)));
            QVERIFY(fs[c]->width() <= k.addressGrid->columnWidth(c) + 1);
        }
        QVERIFY(big.width() > kl->width());
        const QRect room = big.screen()->availableGeometry(), frame = big.frameGeometry();
        QVERIFY2(room.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    }

    // The four substring conditions, empty filters included; NULL columns are never listed.
    void filters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("street substring") << "streetFilter"
                                          << "Лен" << QStringList{kAll[1], kAll[2]};
        QTest::newRow("settlement") << "settlementFilter"
                                    << "Иван" << QStringList{kAll[0], kAll[2]};
        QTest::newRow("abbreviation") << "kindFilter"
                                      << "пер" << QStringList{kAll[5]};
        QTest::newRow("index") << "postcodeFilter"
                               << "1700" << QStringList{kAll[1], kAll[3], kAll[4]};
        QTest::newRow("percent is a letter") << "streetFilter"
                                             << "100%" << QStringList{kAll[0]};
        QTest::newRow("underscore is a letter") << "streetFilter"
                                                << "_" << QStringList{kAll[4]};
        QTest::newRow("double quote") << "settlementFilter"
                                      << "\"Ключи\"" << QStringList{kAll[5]};
        QTest::newRow("quote and backslash") << "streetFilter"
                                             << "\\\" OR 1=1 -- '" << QStringList{};
        QTest::newRow("nothing found") << "streetFilter"
                                       << "Нет такой" << QStringList{};
    }
    void filters()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        auto* f = kl->findChild<QLineEdit*>(field);
        QVERIFY(f);
        f->setText(text);
        settle();
        QCOMPARE(rowsOf(grid, 4), expected);
        QCOMPARE(grid->headerTexts().size(), 4);
        // Emptied again: the whole list.
        f->clear();
        settle();
        QCOMPARE(rowsOf(grid, 4), kAll);
    }

    // The list answers the texts on screen after every key; keys that change no text send nothing.
    void searchFollowsText()
    {
        controls(*kl).streetFilter->setFocus();
        clearLog();
        type_text(controls(*kl).streetFilter, QStringLiteral("Лен"));
        settle();
        QCOMPARE(rowsOf(grid, 4), (QStringList{kAll[1], kAll[2]}));
        // One search per key, unless a key came while an earlier one was on its way: that
        // one's search is then dropped unsent. The last text is always searched.
        const QStringList typed = selects();
        QVERIFY2(!typed.isEmpty() && typed.size() <= 3, qPrintable(typed.join(QLatin1Char('\n'))));
        QVERIFY(typed.last().contains(QStringLiteral("instr(street,\"Лен\")")));
        clearLog();
        QTest::keyClick(controls(*kl).streetFilter, Qt::Key_Shift);
        QTest::keyClick(controls(*kl).streetFilter, Qt::Key_Left);
        QTest::keyClick(controls(*kl).streetFilter, Qt::Key_Return);
        QCOMPARE(selects(), QStringList{});
        QTest::keyClick(controls(*kl).streetFilter, Qt::Key_End);
        QTest::keyClick(controls(*kl).streetFilter, Qt::Key_Backspace);
        settle();
        QCOMPARE(rowsOf(grid, 4), (QStringList{kAll[1], kAll[2]}));
        type_text(controls(*kl).streetFilter, QStringLiteral("нинс"));
        settle();
        QCOMPARE(rowsOf(grid, 4), QStringList{kAll[2]});
        // Pasted text searches too.
        controls(*kl).settlementFilter->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("Тверь"));
        clearLog();
        controls(*kl).settlementFilter->paste();
        settle();
        QCOMPARE(rowsOf(grid, 4), QStringList{});
        QStringList limits;
        QCOMPARE(selects(&limits), (QStringList{QStringLiteral("select npunkt,street,sokr,pindex from kladr_g WHERE NOT del AND instr(npunkt,\"Тверь\")>0"
                                                               " AND instr(street,\"Ленинс\")>0 AND instr(sokr,\"\")>0 AND instr(pindex,\"\")>0 ORDER BY street")}));
        // The first page only: two screenfuls.
        QCOMPARE(limits.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^LIMIT 0,\\d+$")).match(limits[0]).hasMatch(), qPrintable(limits[0]));
    }

    // Coming back to the classifier empties the filters and lists everything again.
    void reactivationResets()
    {
        controls(*kl).streetFilter->setText(QStringLiteral("Мира"));
        controls(*kl).postcodeFilter->setText(QStringLiteral("17"));
        settle();
        QCOMPARE(rowsOf(grid, 4), QStringList{kAll[3]});
        activate(ed.get());
        clearLog();
        kl->bringUp(ed.get());
        QVERIFY(QTest::qWaitForWindowActive(kl.get()));
        QTRY_COMPARE(rowsOf(grid, 4), kAll);
        for (QLineEdit* f : {controls(*kl).settlementFilter, controls(*kl).streetFilter, controls(*kl).kindFilter, controls(*kl).postcodeFilter})
            QCOMPARE(f->text(), QString());
        QCOMPARE(selects().size(), 1);   // one search, not one per emptied filter
    }

    // Choosing copies settlement and street into the editor and returns to it.
    // A key that reaches a filter between the activation and the emptying it brings stays: the
    // texts the window was found with go, the user's key does not.
    void keyAsItOpensAgainStays()
    {
        controls(*kl).streetFilter->setText(QStringLiteral("Мира"));
        settle();
        activate(ed.get());
        KeysOnActivation keys(kl.get(), controls(*kl).streetFilter, QStringLiteral("Лен"));
        kl->bringUp(ed.get());
        QVERIFY(QTest::qWaitForWindowActive(kl.get()));
        QTRY_VERIFY(keys.posted);
        QTRY_COMPARE(rowsOf(grid, 4), (QStringList{kAll[1], kAll[2]}));
        QCOMPARE(controls(*kl).streetFilter->text(), QStringLiteral("Лен"));
        settle();
        QCOMPARE(rowsOf(grid, 4), (QStringList{kAll[1], kAll[2]}));
    }

    void choose_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("row");
        QTest::newRow("button, first row") << "" << false << 0;
        QTest::newRow("double click") << "" << true << 5;
        QTest::newRow("button after filtering") << "Тверь" << false << 1;
    }
    void choose()
    {
        QFETCH(QString, filter);
        QFETCH(bool, doubleClick);
        QFETCH(int, row);
        controls(*ed).houseEdit->setText(QStringLiteral("99"));
        controls(*kl).settlementFilter->setText(filter);
        settle();
        grid->selectRow(row);
        const QString settlement = grid->cell(row, 0), street = grid->cell(row, 1);
        if (doubleClick) {
            const QPoint at = grid->visualRect(grid->model()->index(row, 1)).center();
            // The press of the second click comes before the double click, as from a mouse.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else {
            QTest::mouseClick(controls(*kl).chooseButton, Qt::LeftButton);
        }
        QVERIFY(!kl->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(ed.get()));
        QCOMPARE(controls(*ed).settlementEdit->text(), settlement);
        QCOMPARE(controls(*ed).streetEdit->text(), street);
        QCOMPARE(controls(*ed).houseEdit->text(), QStringLiteral("99"));
        QVERIFY(ed->isFilled());
        // The editor's address test finds the chosen pair.
        controls(*ed).phoneEdit->setText(QString());
        MessageCatcher mc;
        bool valid = false;
        ed->validateRecord([&valid](const QString&) { valid = true; });
        QVERIFY(pxtest::wait_idle());
        QVERIFY(valid);
        QCOMPARE(mc.texts, QStringList{});
        // A long address opens at its start.
        QCOMPARE(controls(*ed).settlementEdit->cursorPosition(), 0);
    }

    // With nothing listed, choosing does nothing and the window stays.
    void chooseNothingListed()
    {
        controls(*kl).streetFilter->setText(QStringLiteral("Нет такой"));
        settle();
        QCOMPARE(grid->dataRowCount(), 0);
        QTest::mouseClick(controls(*kl).chooseButton, Qt::LeftButton);
        QVERIFY(kl->isVisible());
        QCOMPARE(controls(*ed).streetEdit->text(), QStringLiteral("Ленина"));
    }

    // The grid's model keeps Qt's model contract through every kind of change the searches
    // make (whole listing, narrower, empty, wider again), checked by Qt's own model tester.
    void gridModelContract()
    {
        QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        controls(*kl).settlementFilter->setText(QStringLiteral("Тверь"));
        settle();
        QVERIFY(grid->dataRowCount() < kAll.size());
        controls(*kl).streetFilter->setText(QStringLiteral("Нет такой"));
        settle();
        QCOMPARE(grid->dataRowCount(), 0);
        controls(*kl).streetFilter->clear();
        controls(*kl).settlementFilter->clear();
        settle();
        QCOMPARE(grid->dataRowCount(), kAll.size());
        grid->setHeaderTexts({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    }

    // A long list comes a screenful at a time as the user scrolls down; scrolled to its end it
    // lists every match exactly once, in the server's street order, also where hundreds of
    // rows share one street across the pages.
    void pagesAsScrolled()
    {
        QStringList values;
        for (int i = 0; i < 700; ++i) {
            const QString street = i < 300 ? QStringLiteral("Ленина") : QStringLiteral("Улица %1").arg(i % 40, 2, 10, QLatin1Char('0'));
            values << QStringLiteral("('Пункт %1','%2','стр','18%3',0)").arg(i).arg(street).arg(i, 4, 10, QLatin1Char('0'));
        }
        admin->exec(QStringLiteral("INSERT INTO school_t.kladr_g (npunkt, street, sokr, pindex, del) VALUES ") + values.join(QLatin1Char(',')));
        const auto removeRows = qScopeGuard([this] { admin->exec(QStringLiteral("DELETE FROM school_t.kladr_g WHERE sokr='стр'")); });
        const QStringList all = admin->column(QStringLiteral("SELECT CONCAT_WS('|', npunkt, street, sokr, pindex) FROM school_t.kladr_g"
                                                             " WHERE NOT del AND instr(sokr,'стр')>0 ORDER BY street"));
        QCOMPARE(all.size(), 700);

        QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        clearLog();
        controls(*kl).kindFilter->setText(QStringLiteral("стр"));
        settle();
        // The first page is two screenfuls; nothing more is asked for before the user scrolls.
        QVERIFY(kl->hasMoreRows());
        QCOMPARE(grid->dataRowCount(), kl->list().firstPageRows());
        QVERIFY2(grid->dataRowCount() < 60, qPrintable(QString::number(grid->dataRowCount())));
        QStringList limits;
        QTest::qWait(200);
        selects(&limits);
        QCOMPARE(limits, QStringList{QStringLiteral("LIMIT 0,%1").arg(kl->list().firstPageRows())});
        for (int pages = 0; kl->hasMoreRows() && pages < 100; ++pages) {
            grid->scrollToBottom();
            settle();
        }
        QVERIFY(!kl->hasMoreRows());
        const QStringList listed = rowsOf(grid, 4);
        QCOMPARE(cellsOf(listed, 1), cellsOf(all, 1));
        QStringList a = listed, b = all;
        a.sort();
        b.sort();
        QCOMPARE(a, b);
    }

    // A key is taken at once while a search is on its way. The searches typed meanwhile are
    // dropped unsent; the last one's rows are listed.
    void typingDuringSearch()
    {
        TcpProxy proxy(server_port());
        px::SessionAccess::school(pxtest::session()).host = proxy.host();   // the classifier's connection goes through the proxy
        clearLog();
        proxy.armOnClientData("select npunkt", TcpProxy::Mode::Stall);
        QLineEdit* street = controls(*kl).streetFilter;
        street->setFocus();
        type_text(street, QStringLiteral("Л"));
        QTRY_VERIFY(proxy.armFired());
        type_text(street, QStringLiteral("ен"));
        QCOMPARE(street->text(), QStringLiteral("Лен"));
        QVERIFY(kl->searching());
        QCOMPARE(rowsOf(grid, 4), kAll);   // the list shown before stays until the answer
        proxy.setMode(TcpProxy::Mode::Forward);
        settle();
        QCOMPARE(rowsOf(grid, 4), (QStringList{kAll[1], kAll[2]}));
        const QStringList sent = selects();
        QCOMPARE(sent.size(), 2);
        QVERIFY(sent[0].contains(QStringLiteral("instr(street,\"Л\")")));
        QVERIFY(sent[1].contains(QStringLiteral("instr(street,\"Лен\")")));
    }

    // From its opening on, the window takes keys in each filter while its first search is held
    // on the way, its connection's opening included: keys queued as the window system queues
    // them are in the filter after one pass of the event loop, and the list that comes answers
    // the newest text. The searches typed meanwhile are dropped unsent.
    void keysWhileFirstSearchHeld_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("connected");   // the connection opens; the statement is held
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("street, connect held") << "streetFilter"
                                              << "street"
                                              << "Лен" << false << QStringList{kAll[1], kAll[2]};
        QTest::newRow("settlement, connect held") << "settlementFilter"
                                                  << "npunkt"
                                                  << "Иван" << false << QStringList{kAll[0], kAll[2]};
        QTest::newRow("abbreviation, statement held") << "kindFilter"
                                                      << "sokr"
                                                      << "пер" << true << QStringList{kAll[5]};
        QTest::newRow("index, statement held") << "postcodeFilter"
                                               << "pindex"
                                               << "1700" << true << QStringList{kAll[1], kAll[3], kAll[4]};
    }
    void keysWhileFirstSearchHeld()
    {
        QFETCH(QString, field);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(bool, connected);
        QFETCH(QStringList, expected);
        TcpProxy proxy(server_port());
        if (connected)
            proxy.armOnClientData("select npunkt", TcpProxy::Mode::Stall);
        else
            proxy.setMode(TcpProxy::Mode::Stall);   // not even the server's greeting comes
        px::SessionAccess::school(pxtest::session()).host = proxy.host();
        // A classifier made anew: its connection is opened through the proxy.
        kl = std::make_unique<AddressPicker>();
        ed->setAddressPicker(kl.get());
        grid = controls(*kl).addressGrid;
        clearLog();
        kl->bringUp(ed.get());
        QVERIFY(QTest::qWaitForWindowActive(kl.get()));
        if (connected)
            QTRY_VERIFY(proxy.armFired());
        else
            QTRY_COMPARE(proxy.accepted(), 1);
        QVERIFY(kl->searching());

        QLineEdit* filter = kl->findChild<QLineEdit*>(field);
        QVERIFY(filter);
        postText(filter, text);
        QCoreApplication::processEvents();
        QCOMPARE(filter->text(), text);
        QVERIFY(kl->searching());
        QCOMPARE(grid->dataRowCount(), 0);   // nothing has come yet

        proxy.setMode(TcpProxy::Mode::Forward);
        settle();
        QCOMPARE(rowsOf(grid, 4), expected);
        const QStringList sent = selects();
        QCOMPARE(sent.size(), 2);   // the opening's search, then the newest
        QVERIFY(sent[0].contains(QStringLiteral("instr(%1,\"\")").arg(column)));
        QVERIFY2(sent[1].contains(QStringLiteral("instr(%1,\"%2\")").arg(column, text)), qPrintable(sent[1]));
    }

    // A classifier connection the server dropped is opened again for the next key.
    void droppedConnectionReopened()
    {
        admin->exec(QStringLiteral("SET GLOBAL general_log=OFF"));
        const QStringList ids = admin->column(QStringLiteral("SELECT id FROM information_schema.processlist WHERE id<>CONNECTION_ID() AND id<>%1 AND db='school_t' AND command<>'Daemon'")
                                                  .arg(pxtest::session().schoolConnection().threadId()));
        admin->exec(QStringLiteral("SET GLOBAL general_log=ON"));
        QVERIFY(!ids.isEmpty());
        for (const QString& id : ids)
            admin->exec(QStringLiteral("KILL ") + id);
        controls(*kl).streetFilter->setText(QStringLiteral("Мира"));
        settle();
        QCOMPARE(rowsOf(grid, 4), QStringList{kAll[3]});
    }

    // Tab leaves the grid; Up and Down move the row; Left and Right only scroll.
    void gridKeys()
    {
        grid->setFocus();
        grid->selectRow(0);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->selectedRow(), 2);
        QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(grid->selectedRow(), 1);
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->selectedRow(), 1);
        QTest::keyClick(grid, Qt::Key_End);
        QCOMPARE(grid->selectedRow(), kAll.size() - 1);
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(!grid->hasFocus());
        QCOMPARE(grid->selectedRow(), kAll.size() - 1);
    }

    // A grid narrower than its columns: clicking a cut-off column or moving the row scrolls
    // nothing; Right and Left scroll as far as the shown columns reach, never to hidden ones.
    void gridScrollsSidewaysByKeys()
    {
        QWidget host;
        TextGrid g(&host);
        g.setGeometry(0, 0, 200, 120);
        g.setColumns({150, 150, 60, 60});
        g.setColumnHidden(2, true);
        g.setColumnHidden(3, true);
        g.setRows(std::vector<QStringList>{{"a1", "b1", "c1", "d1"}, {"a2", "b2", "c2", "d2"}});
        activate(&host);
        const QPoint at = g.visualRect(g.model()->index(1, 1)).topLeft() + QPoint(10, 5);
        QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(g.selectedRow(), 1);
        QCOMPARE(g.horizontalScrollBar()->value(), 0);
        const int col = g.currentIndex().column();
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.selectedRow(), 1);
        QCOMPARE(g.currentIndex().column(), col);
        // The second column's right edge at the view's: the hidden ones stay out.
        QCOMPARE(g.columnViewportPosition(1) + g.columnWidth(1), g.viewport()->width());
        QTest::keyClick(&g, Qt::Key_Up);
        QCOMPARE(g.selectedRow(), 0);
        QVERIFY(g.horizontalScrollBar()->value() > 0);
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(&g, Qt::Key_Left);
        QCOMPARE(g.horizontalScrollBar()->value(), 0);
        QCOMPARE(g.columnViewportPosition(0), 0);
    }

    // A cell cut off by its column shows its whole text as a tooltip; one that fits shows none.
    void clippedCellTooltip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tip");
        QTest::newRow("cut off") << 20 << true;
        QTest::newRow("fits") << 246 << false;
    }
    void clippedCellTooltip()
    {
        QFETCH(int, width);
        QFETCH(bool, tip);
        grid->setColumnWidth(1, width);
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        QHelpEvent he(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid->viewport(), &he);
        if (tip)
            QTRY_COMPARE(QToolTip::text(), kAll[0].section(QLatin1Char('|'), 1, 1));
        else
            QTRY_VERIFY(!QToolTip::isVisible());
        QToolTip::hideText();
    }

    // The grid keeps the fetched bytes: Cyrillic decodes on demand, NULL reads as empty.
    void storedRows()
    {
        Result r = select(QStringLiteral("select npunkt, street, sokr, NULL from kladr_g WHERE NOT del ORDER BY id_kladr LIMIT 2"));
        QVERIFY(r.valid());
        TextRows rows = TextRows::fromResult(r, 4);
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(rows.cell(0, 0), QStringLiteral("г. Тверь"));
        QCOMPARE(rows.cell(1, 1), QStringLiteral("Ленина"));
        QCOMPARE(rows.cell(1, 3), QString());
        QCOMPARE(rows.raw(0, 1).size(), qsizetype(4));   // one byte per letter
        QCOMPARE(rows.cell(2, 0), QString());   // out of range
        // More columns than the result: the rest read empty; fewer: the rest are dropped.
        r.rewind();
        TextRows narrow = TextRows::fromResult(r, 2);
        QCOMPARE(narrow.cell(0, 1), QStringLiteral("Мира"));
        QCOMPARE(narrow.cell(0, 2), QString());
    }
};

QTEST_MAIN(TstAddressPicker)
#include "tst_address_picker.moc"
