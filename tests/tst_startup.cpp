// The start-up sequence and the rule that decides when it runs.
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "app/program.h"
#include "core/calendar.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_window.h"
#include "windows/menu/menu_window.h"

using namespace px;
using namespace pxtest;

class TstStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;

private slots:
    void initTestCase() { admin = std::make_unique<Admin>(); }
    void init()
    {
        standard_fixture(*admin);
        pxtest::new_session();
        use_test_settings();
    }

    // A missing or malformed account setting: its message, and nothing connects.
    void settingsRefused_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("no file") << "<none>"
                                 << "Не найден файл настроек %1.\nУкажите в нём номер лицевого счета (ключ bound_account).";
        QTest::newRow("empty account") << "bound_account=\n"
                                       << "В файле настроек %1 не задан номер лицевого счета (ключ bound_account).";
    }
    void settingsRefused()
    {
        QFETCH(QString, content);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = write_ini(dir, content);
        pxtest::new_session();
        MessageCatcher mc;
        QVERIFY(!load_settings(path));
        QCOMPARE(mc.texts, QStringList{text.arg(QDir::toNativeSeparators(path))});
        QCOMPARE(mc.titles, QStringList{app_title()});
        QVERIFY(!pxtest::session().centralConnection().isOpen() && !pxtest::session().schoolConnection().isOpen());
    }

    // The five windows: only the main one shows, the others are made when first opened and
    // belong to it, and closing it ends the program.
    void programWindows()
    {
        Program p;
        QCOMPARE(p.mainWindow.objectName(), QStringLiteral("mainWindow"));
        QCOMPARE(p.mainWindow.windowTitle(), QStringLiteral("Индивидуальный модуль пользователя \"Полдикс\""));
        p.start();
        QVERIFY(QTest::qWaitForWindowActive(&p.mainWindow));
        QTRY_VERIFY_WITH_TIMEOUT(!controls(p.mainWindow).todayDateLabel->text().isEmpty(), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QVERIFY(p.mainWindow.findChildren<px::SecondaryWindow*>().isEmpty());

        p.mainWindow.onMenuClicked();
        QVERIFY(QTest::qWaitForWindowActive(&p.menuWindow()));
        QCOMPARE(p.mainWindow.findChildren<px::SecondaryWindow*>(), QList<px::SecondaryWindow*>{&p.menuWindow()});
        p.mainWindow.onMenuClicked();   // opened again: the same window
        QCOMPARE(p.mainWindow.findChildren<px::SecondaryWindow*>().size(), 1);

        const QList<QPair<QWidget*, QString>> windows{
            {&p.statementWindow(), QStringLiteral("Вывод на печать информации из БД")},
            {&p.editor(), QStringLiteral("Редактирование данных ученика")},
            {&p.addressPicker(), QStringLiteral("Общероссийский классификатор адресов")},
            {&p.menuWindow(), QStringLiteral("Меню столовой")}};
        const QStringList names{"statementWindow", "pupilEditor", "addressPicker", "menuWindow"};
        for (int i = 0; i < windows.size(); ++i) {
            QCOMPARE(windows[i].first->objectName(), names[i]);
            QCOMPARE(windows[i].first->windowTitle(), windows[i].second);
            QCOMPARE(windows[i].first->parentWidget(), &p.mainWindow);
            QVERIFY(windows[i].first->isWindow());
            QCOMPARE(windows[i].first->isVisible(), names[i] == QLatin1String("menuWindow"));
        }
        QVERIFY(!px::program_ending());
        p.mainWindow.close();
        QVERIFY(px::program_ending());
        px::reset_program_end();
    }

    void activationRule()
    {
        QWidget a, b;
        int runsA = 0, runsB = 0;
        ActivationRule::instance().watch(&a, [&] { ++runsA; });
        ActivationRule::instance().watch(&b, [&] { ++runsB; });

        activate(&a);   // first show
        QTRY_COMPARE(runsA, 1);

        {   // a message box closes: no run
            MessageCatcher mc;
            show_message(QStringLiteral("текст"), &a);
            QCOMPARE(mc.texts, QStringList{QStringLiteral("текст")});
            activate(&a);   // the window beneath gets the focus back
            QTest::qWait(30);
            QCOMPARE(runsA, 1);
        }

        activate(&b);   // another program window
        QTRY_COMPARE(runsB, 1);
        activate(&a);   // back from it
        QTRY_COMPARE(runsA, 2);

        // Another application had the focus (no active window), then this one again.
        QApplication::setActiveWindow(nullptr);
        QTest::qWait(20);
        activate(&a);
        QTest::qWait(30);
        QCOMPARE(runsA, 2);
        QCOMPARE(runsB, 1);

        // A window's first show runs its handler even when a message box was active before.
        QWidget c;
        int runsC = 0;
        ActivationRule::instance().watch(&c, [&] { ++runsC; });
        {
            MessageCatcher mc;
            show_message(QStringLiteral("до"), &a);
        }
        activate(&c);
        QTRY_COMPARE(runsC, 1);

        ActivationRule::instance().unwatch(&a);
        ActivationRule::instance().unwatch(&b);
        ActivationRule::instance().unwatch(&c);
    }

    // Connection failure: the reason in L1, the message, a wait with messages processed,
    // then the program ends.
    void connectionFailureEndsProgram()
    {
        settings().central_password = QStringLiteral("00000");
        MainWindow w(pxtest::session());
        MessageCatcher mc;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!mc.texts.isEmpty())
                ++ticks;
        });
        ticker.start(100);
        QElapsedTimer t;
        t.start();
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(px::program_ending(), 10000);
        QCOMPARE(mc.texts, QStringList{QStringLiteral("Ошибка при подключении к Информационной базе! Дальнейшая работа невозможна!")});
        QCOMPARE(mc.titles, QStringList{app_title()});
        QCOMPARE(mc.icons, QList<QMessageBox::Icon>{QMessageBox::NoIcon});
        QCOMPARE(mc.buttons, QList<QMessageBox::StandardButtons>{QMessageBox::Ok});
        QVERIFY(controls(w).statusLine->text().startsWith(QStringLiteral("Ошибка! Access denied for user 'px_central'")));
        QVERIFY2(t.elapsed() >= 3000, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(ticks >= 10, "the window went on processing messages during the wait");
        // Nothing of the rest of the sequence ran.
        QVERIFY(!pxtest::session().today().isValid());
        QCOMPARE(controls(w).todayDateLabel->text(), QString());
        // An ended program does not start the sequence again.
        px::SessionAccess::lastStart(pxtest::session()).stage = px::ConnectStage::None;
        QWidget other;
        activate(&other);
        activate(&w);
        QTest::qWait(50);
        QCOMPARE(int(pxtest::session().lastStart().stage), 0);
        px::reset_program_end();
    }

    // A server's error longer than the status line wraps onto more lines: the status box and
    // the window grow, so every word shows and the sync line stays below it.
    void longServerErrorShowsWhole()
    {
        const QString user = QStringLiteral("px_central_user_whose_name_is_long_enough_to_wrap_the_status_line");
        settings().central_user = user;
        MainWindow w(pxtest::session());
        const int formHeight = w.height(), lineHeight = controls(w).statusLine->minimumHeight();
        MessageCatcher mc;
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(px::program_ending(), 10000);
        const MainControls ui = controls(w);
        const QString error = ui.statusLine->text();
        QVERIFY2(error.startsWith(QStringLiteral("Ошибка! Access denied for user '%1'@").arg(user)), qPrintable(error));
        // Laid out as a label wraps it, the text needs more than one line at the line's width ...
        const int needed = ui.statusLine->heightForWidth(ui.statusLine->width());
        QVERIFY2(needed >= 2 * ui.statusLine->fontMetrics().height(), qPrintable(QString::number(needed)));
        // ... and has them.
        QVERIFY2(ui.statusLine->height() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(ui.statusLine->height()).arg(needed)));
        QVERIFY(QRect(QPoint(), ui.statusBox->size()).contains(ui.statusLine->geometry()));
        QVERIFY(QRect(QPoint(), ui.statusBox->size()).contains(ui.syncLine->geometry()));
        QVERIFY(ui.syncLine->geometry().top() > ui.statusLine->geometry().bottom());
        QVERIFY(ui.balanceBox->mapTo(&w, QPoint()).y() > ui.statusBox->geometry().bottom());
        // The window grew by what the line grew, and is what its layout asks for.
        QCOMPARE(w.height(), formHeight + ui.statusLine->height() - lineHeight);
        QCOMPARE(w.size(), w.layout()->totalSizeHint());
        px::reset_program_end();
    }

    void firstActivationLoadsEverything()
    {
        admin->exec(QStringLiteral("USE school_t; INSERT INTO vp SET nomer_vp=1, name='Наличные';"
                                   "INSERT INTO dp SET nomer_ls='7001', nomer_vp=1, date='2026-11-02', summa_dp=500.00, comment='Оплата';"
                                   "INSERT INTO dm SET nomer_dm=10, date=CURDATE(), name='Комплекс №2', cena=95.00;"
                                   "INSERT INTO ds SET nomer_ls='7001', nomer_dm=10, date=CURDATE(), summa_ds=95.00, status='Ожидает', comment='c'"));
        MainWindow w(pxtest::session());
        MessageCatcher mc;
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(!controls(w).todayDateLabel->text().isEmpty(), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QCOMPARE(mc.texts, QStringList{});
        QVERIFY(controls(w).statusLine->text().endsWith(QStringLiteral("Класс: 5А")));
        QCOMPARE(pxtest::session().today(), QDate::currentDate());
        QVERIFY(pxtest::session().nextWorkDay() > pxtest::session().today());
        QCOMPARE(controls(w).todayDateLabel->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(controls(w).receiptsGrid->dataRowCount(), 1);
        QCOMPARE(controls(w).writeOffsGrid->dataRowCount(), 1);
        QCOMPARE(controls(w).todayMealBox->currentText(), QStringLiteral("Комплекс №2"));
        QCOMPARE(controls(w).todayStatusBox->currentText(), QStringLiteral("Ожидает"));
        QVERIFY(!px::program_ending());
    }

    // A settings file with passwords that other users can read and this user cannot make
    // private: every activation's status line says so before the connection's status.
    void settingsOpenToOthersInStatusLine()
    {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir dir;
        const QString path = write_ini(dir, QStringLiteral("bound_account=7001\ncentral_password=12345\n"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        settings().status_note = Settings::load(path).status_note;
        QVERIFY(!settings().status_note.isEmpty());
        MainWindow w(pxtest::session());
        MessageCatcher mc;
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(!controls(w).todayDateLabel->text().isEmpty(), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QCOMPARE(mc.texts, QStringList{});
        QVERIFY2(controls(w).statusLine->text().startsWith(settings().status_note + QStringLiteral("   Подключение выполнено.")), qPrintable(controls(w).statusLine->text()));
        QVERIFY(controls(w).statusLine->text().endsWith(QStringLiteral("Класс: 5А")));
        QVERIFY(!px::program_ending());
    }

    // Coming back from another window of the program reloads; closing a message box does not.
    void reactivationReloads()
    {
        MainWindow w(pxtest::session());
        MenuWindow menu(pxtest::session());
        w.setWindows(nullptr, nullptr, &menu);
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(controls(w).pupilLabel->text().contains(QStringLiteral("Иванов")), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too

        admin->exec(QStringLiteral("UPDATE school_t.ls SET name='Петров Пётр' WHERE nomer_ls='7001'"));
        {
            MessageCatcher mc;
            show_message(QStringLiteral("x"), &w);
            activate(&w);
            QTest::qWait(50);
            QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
        }
        w.onMenuClicked();   // the menu window comes up
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        activate(&w);
        QTRY_COMPARE_WITH_TIMEOUT(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Петров Пётр"), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        menu.hide();
    }

    // The status line keeps its laid-out messages but draws them exactly as a label would:
    // the main window's own status line beside a plain label of the same look.
    void statusLineDrawsLikeALabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("connecting") << QStringLiteral("Попытка подключения к серверу:  127.0.0.1:3306");
        QTest::newRow("connected") << QStringLiteral("Подключение выполнено.   Сервер:  db.school5.example,     База данных: school_t,      Школа №5,      Класс: 5А");
        QTest::newRow("wider than the line") << QStringLiteral("Ошибка! ").repeated(30);
        QTest::newRow("markup stays text") << QStringLiteral("<b>x</b> & <img src=a>");
    }
    void statusLineDrawsLikeALabel()
    {
        QFETCH(QString, text);
        MainWindow w(pxtest::session());
        ActivationRule::instance().unwatch(&w);
        w.show();   // the status box lays its lines out
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel* line = controls(w).statusLine;
        QLabel plain(line->parentWidget());
        plain.setGeometry(line->geometry());
        plain.setFont(line->font());
        plain.setStyleSheet(line->styleSheet());
        plain.setTextFormat(line->textFormat());
        plain.setAlignment(line->alignment());
        plain.setWordWrap(line->wordWrap());
        plain.setAutoFillBackground(line->autoFillBackground());
        for (int i = 0; i < 2; ++i) {   // the second time from what the line kept
            line->setText(text);
            plain.setText(text);
            QCOMPARE(line->grab().toImage(), plain.grab().toImage());
            line->setText(QStringLiteral("другое"));
            plain.setText(QStringLiteral("другое"));
            QCOMPARE(line->grab().toImage(), plain.grab().toImage());
        }
    }

    // An account that is not in the school's database: said in the status line and once per
    // program run in a message; nothing can be planned, edited or written.
    void missingAccount_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("setup");
        QTest::newRow("never entered") << "7999"
                                       << "";
        QTest::newRow("deleted") << "7001"
                                 << "UPDATE school_t.ls SET del=1 WHERE nomer_ls='7001'";
    }
    void missingAccount()
    {
        QFETCH(QString, account);
        QFETCH(QString, setup);
        if (!setup.isEmpty())
            admin->exec(setup);
        settings().bound_account = account;
        settings().file = QStringLiteral("/opt/poldix_user/poldix_user.ini");
        QueryLog log(*admin);
        MainWindow w(pxtest::session());
        MessageCatcher mc;
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(!controls(w).todayDateLabel->text().isEmpty(), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QCOMPARE(mc.texts, QStringList{QStringLiteral("Лицевой счет № %1 не найден в базе школы: он удален или не был заведен.\n"
                                                      "Проверьте номер лицевого счета (ключ bound_account) в файле настроек /opt/poldix_user/poldix_user.ini.")
                                           .arg(account)});
        QCOMPARE(controls(w).statusLine->text(), QStringLiteral("Лицевой счет № %1 не найден (удален или не заведен). Проверьте файл настроек.").arg(account));
        const MainControls ui = controls(w);
        for (QWidget* c : std::initializer_list<QWidget*>{ui.todayMealBox, ui.todayStatusBox, ui.nextDayMealBox, ui.nextDayStatusBox, ui.confirmButton, ui.editPupilButton, ui.statementButton})
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        QVERIFY(ui.menuButton->isEnabled());   // the menu still works

        // Coming back to the window: checked again, not told again.
        QWidget other;
        ActivationRule::instance().watch(&other, [] {});
        activate(&other);
        const int runsBefore = log.queries(0, QStringLiteral("select name, nomer_em,")).size();
        activate(&w);
        QTRY_COMPARE(log.queries(0, QStringLiteral("select name, nomer_em,")).size(), runsBefore + 1);
        QTest::qWait(50);
        QCOMPARE(mc.texts.size(), 1);
        QVERIFY(!ui.confirmButton->isEnabled());
        ActivationRule::instance().unwatch(&other);
        // Nothing was written, nor journaled.
        for (const QString& q : log.queries())
            QVERIFY2(!is_journaled(q), qPrintable(q));
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ex")), QStringLiteral("0"));
    }

    // A prefix without a school in the directory: said as such, no school connection is
    // tried, and the start-up ends as for any failed connection.
    void unknownPrefix()
    {
        settings().bound_account = QStringLiteral("8001");
        QueryLog log(*admin);
        MainWindow w(pxtest::session());
        MessageCatcher mc;
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(px::program_ending(), 10000);
        QCOMPARE(mc.texts, QStringList{QStringLiteral("Ошибка при подключении к Информационной базе! Дальнейшая работа невозможна!")});
        QCOMPARE(controls(w).statusLine->text(), QStringLiteral("Ошибка! В справочнике нет школы с префиксом \"8\" (первая цифра лицевого счета 8001)."));
        QCOMPARE(log.connections(QStringLiteral("px_central")), 1);
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Connect'")), QStringLiteral("1"));
        QCOMPARE(px::program_exit_code(), 1);
        px::reset_program_end();
    }

    // The exit status tells scripts whether the program could work.
    void exitStatus_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("status");
        QTest::newRow("settings refused") << "bound_account=\n"
                                          << 1;
        QTest::newRow("no database") << "bound_account=7001\ncentral_host=127.0.0.1:1\nconnect_timeout=1\nupdate_site=%1\n"
                                     << 1;
        QTest::newRow("no update site") << "bound_account=7001\nupdate_site=http://127.0.0.1:1/\nupdate_timeout=1\n"
                                        << 1;
    }
    void exitStatus()
    {
        QFETCH(QString, content);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString path = write_ini(dir, content.contains(QLatin1String("%1")) ? content.arg(settings().update_site) : content);
        MessageCatcher mc;
        QCOMPARE(run_program(path), status);
        QCOMPARE(mc.texts.size(), 1);
        pxtest::new_session();
    }

    // A Russian program on a system whose locale is not Russian.
    void russianWhateverTheLocale()
    {
        QVERIFY2(QLocale::system().language() != QLocale::Russian, "the tests run under a non-Russian locale");
        setup_application();
        const QDate d(2026, 12, 15);
        QCOMPARE(short_date(d), QStringLiteral("15.12.2026"));
        QCOMPARE(QLocale().standaloneMonthName(12), QStringLiteral("декабрь"));
        MenuWindow menu(pxtest::session());
        controls(menu).dateEdit->setDate(d);
        QCOMPARE(controls(menu).dateEdit->text(), QStringLiteral("15.12.2026"));
        QCOMPARE(controls(menu).dateEdit->calendarWidget()->locale().language(), QLocale::Russian);
        // The picker's text fits its field.
        const QLineEdit* edit = controls(menu).dateEdit->findChild<QLineEdit*>();
        QVERIFY(edit);
        QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <= edit->width(), qPrintable(QString::number(edit->width())));
        // Qt's own buttons speak Russian.
        QString cancel;
        QTimer::singleShot(50, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                cancel = box->button(QMessageBox::Cancel)->text();
                box->reject();
            }
        });
        ask(QStringLiteral("?"));
        QCOMPARE(cancel, QStringLiteral("Отмена"));
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
