// Several pupils and kept statements in the windows: the pupil selector of the main window
// against two schools, pupils that cannot be loaded, the statement's period and its files
// saved from the print window, and the low-balance warning.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "app/program.h"
#include "core/main_loop.h"
#include "core/pupil_state.h"
#include "core/school/school.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/files.h"
#include "tests/harness/keys.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "windows/editor/pupil_editor.h"
#include "windows/main/main_window.h"
#include "windows/menu/menu_window.h"
#include "windows/statement/statement_window.h"

using namespace px;
using namespace pxtest;

namespace {

// Receipts and orders of 7001 in school_t: the statement lists movements from 02.11.2026 to
// 11.12.2026; an order waiting, one without a status and a deleted one come later.
const QString kLedger = QStringLiteral(
    "INSERT INTO vp VALUES (1,'Наличные',0),(2,'Банковская карта',0);"
    "INSERT INTO dm (nomer_dm,date,name,cena,del) VALUES (10,'2026-12-10','Комплекс №1',80.00,0),(11,'2026-12-11','Комплекс №2',95.00,0);"
    "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,comment,del) VALUES"
    " ('7001',1,'2026-11-02',600.00,'Касса',0),('7001',2,'2026-12-01',300.00,NULL,0);"
    "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status,comment,del) VALUES"
    " ('7001',10,'2026-12-10',250.00,'Выполнен',NULL,0),('7001',11,'2026-12-11',150.00,'Выполнен',NULL,0),"
    " ('7001',11,'2026-12-11',95.00,'Ожидает',NULL,0),('7001',10,'2026-12-13',80.00,NULL,NULL,0),"
    " ('7001',10,'2026-12-14',80.00,'Выполнен',NULL,1)");

QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The user picks the entry of the selector at `index`.
void choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
    QVERIFY(pxtest::wait_idle());
}

bool anyStartsWith(const QStringList& statements, const QString& start)
{
    return std::any_of(statements.cbegin(), statements.cend(), [&](const QString& q) { return q.startsWith(start); });
}

// What the statement window says once it has written `path`.
QString savedSentence(const QString& path)
{
    return QStringLiteral("Файл сохранен: %1.").arg(QDir::toNativeSeparators(path));
}

}   // namespace

// Whether the window wrote its CSV, once the session has answered.
std::optional<bool> savedCsv(StatementWindow& w, const QString& path)
{
    std::optional<bool> saved;
    w.saveCsv(path, [&saved](bool ok) { saved = ok; });
    if (!pxtest::wait_idle())
        return std::nullopt;
    return saved;
}

class TstFamilyWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    std::unique_ptr<QTemporaryDir> dir;   // the settings' folder, where the state file goes

    // The settings list these accounts; the first good one is bound_account.
    void useAccounts(const QString& list)
    {
        QList<AccountEntry> kept;
        for (const AccountEntry& e : Settings::split_accounts(list))
            if (e.kept())
                kept << e;
        use_test_settings(first_pupil(kept, QString()));
        settings().accounts = kept;
        settings().file = dir->filePath(QStringLiteral("poldix_user.ini"));
    }
    QString stateFile() const { return pupil_state_path(settings()); }

    struct Windows {
        MainWindow main{pxtest::session()};
        StatementWindow statement{pxtest::session()};
    };
    // Pupil 7001 with a ledger to state: the main window started, its statement window closed.
    std::unique_ptr<Windows> withStatement()
    {
        useAccounts(QStringLiteral("7001"));
        admin->exec(QStringLiteral("USE school_t;") + kLedger);
        auto windows = std::make_unique<Windows>();
        windows->main.setWindows(&windows->statement, nullptr, nullptr);
        start(windows->main);
        return windows;
    }

    // A main window activated and loaded for its first pupil.
    static void start(MainWindow& w)
    {
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(!controls(w).todayDateLabel->text().isEmpty() || px::program_ending(), 10000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
    }

private slots:
    void initTestCase()
    {
        setup_application();   // the program's style: the window's sizes are those of its form
        admin = std::make_unique<Admin>();
    }
    void init()
    {
        standard_fixture(*admin);
        add_second_school(*admin);
        pxtest::new_session();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() { px::reset_program_end(); }

    // One account: no selector, the window as the form draws it, no state file.
    void oneAccountNoSelector()
    {
        useAccounts(QStringLiteral("7001"));
        MainWindow w(pxtest::session());
        const QSize formSize = w.size();
        const QRect personal = controls(w).personalBox->geometry();
        start(w);
        QVERIFY(!controls(w).pupilBox->isVisible());
        QCOMPARE(w.size(), formSize);
        QCOMPARE(w.size(), QSize(853, 589));
        QCOMPARE(controls(w).personalBox->geometry(), personal);
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
        QVERIFY(!QFile::exists(stateFile()));
    }

    // Two pupils at two schools: the selector shows both, switching loads the other school's
    // pupil through that school's server, the planning writes there, the choice is kept in the
    // state file (never in the settings file) and comes first at the next start.
    void switchBetweenSchools()
    {
        useAccounts(QStringLiteral("7001, 8001"));
        QFile ini(settings().file);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("bound_account=7001,8001\n");
        ini.close();
        admin->exec(QStringLiteral("INSERT INTO school_u.dm SET nomer_dm=5, date=CURDATE(), name='Комплекс №1', cena=30.00"));

        MainWindow w(pxtest::session());
        PupilEditor editor(pxtest::session());
        StatementWindow statement(pxtest::session());
        MenuWindow menu(pxtest::session());
        w.setWindows(&statement, &editor, &menu);
        start(w);
        const MainControls ui = controls(w);
        QVERIFY(ui.pupilBox->isVisible());
        QCOMPARE(w.size(), QSize(853, 589 + 28));
        QVERIFY(ui.pupilBox->geometry().bottom() < ui.balanceBox->geometry().top());
        QCOMPARE(itemTexts(ui.pupilBox), (QStringList{QStringLiteral("Иванов Иван Иванович, № 7001"), QStringLiteral("№ 8001")}));
        QCOMPARE(ui.pupilBox->currentIndex(), 0);
        QCOMPARE(pxtest::session().school().database, QStringLiteral("school_t"));

        {
            QueryLog log(*admin);
            choose(ui.pupilBox, 1);
            QCOMPARE(w.pupil(), QStringLiteral("8001"));
            QCOMPARE(ui.pupilLabel->text(), QStringLiteral("Ученик: Петрова Анна Сергеевна"));
            QCOMPARE(ui.balanceLabel->text(), QStringLiteral("40.00 р."));
            QCOMPARE(ui.accountLabel->text(), QStringLiteral("Лицевой счет № 8001"));
            QVERIFY2(ui.statusLine->text().endsWith(QStringLiteral("Школа №8,      Класс: 2Б")), qPrintable(ui.statusLine->text()));
            QCOMPARE(itemTexts(ui.pupilBox), (QStringList{QStringLiteral("Иванов Иван Иванович, № 7001"), QStringLiteral("Петрова Анна Сергеевна, № 8001")}));
            QCOMPARE(ui.pupilBox->currentIndex(), 1);
            // The start-up's statements, for the other school: its directory row by its
            // prefix, its server under its own user, the pupil by number.
            const QStringList sent = log.queries();
            QVERIFY(sent.contains(QStringLiteral("SELECT db_name,db_text_name,db_hostname,db_username,db_passwd,db_id FROM db WHERE db_prefix=\"8\"")));
            QCOMPARE(log.connections(QStringLiteral("px_school_u")), 1);
            QCOMPARE(log.connections(QStringLiteral("px_school")), 0);
            QVERIFY(anyStartsWith(sent, QStringLiteral("select name, nomer_em, summa_ostatka,lgotnik,def_kompl,adr_street,adr_home,adr_flat,adr_npunkt,mob_phone,sms_info,nomer_vk,user from ls WHERE  NOT del AND nomer_ls=\"8001\"")));
            QVERIFY(!sent.join(QLatin1Char('\n')).contains(QLatin1String("\"7001\"")));
        }
        QCOMPARE(pxtest::session().school().database, QStringLiteral("school_u"));
        QCOMPARE(read_last_pupil(stateFile()), QStringLiteral("8001"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), QByteArray("bound_account=7001,8001\n"));
        ini.close();

        // What the windows do acts on the pupil shown: the editor, the statement, the planning.
        w.onEditPupilClicked();
        QTRY_COMPARE(controls(editor).accountEdit->text(), QStringLiteral("8001"));
        QCOMPARE(controls(editor).nameEdit->text(), QStringLiteral("Петрова Анна Сергеевна"));
        editor.close();
        activate(&w);
        QTRY_COMPARE(ui.pupilLabel->text(), QStringLiteral("Ученик: Петрова Анна Сергеевна"));
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        w.onStatementClicked();
        QVERIFY(pxtest::wait_idle());
        QVERIFY(statement.shownLines().at(1).contains(QLatin1String("8001")));
        statement.hide();
        ui.todayMealBox->setEditText(QStringLiteral("Комплекс №1"));
        ui.todayStatusBox->setEditText(QStringLiteral("Ожидает"));
        {
            MessageCatcher mc;
            w.onConfirmClicked();
            QVERIFY(pxtest::wait_idle());
            QCOMPARE(mc.texts, QStringList{});
        }
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_u.ds WHERE nomer_ls='8001' AND date=CURDATE() AND NOT del")), QStringLiteral("1"));
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ds")), QStringLiteral("0"));

        // A window of the other pupil closes when the pupil changes.
        w.onMenuClicked();
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        activate(&w);
        choose(ui.pupilBox, 0);
        QVERIFY(!menu.isVisible());
        QCOMPARE(ui.pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
        QCOMPARE(pxtest::session().school().database, QStringLiteral("school_t"));
        QCOMPARE(ui.todayMealBox->currentText(), QString());   // 7001 has no order today
        QCOMPARE(read_last_pupil(stateFile()), QStringLiteral("7001"));

        // The next start begins with the pupil chosen last.
        QVERIFY(write_last_pupil(stateFile(), QStringLiteral("8001")).isEmpty());
        pxtest::new_session();
        MainWindow again(pxtest::session());
        start(again);
        QCOMPARE(controls(again).pupilLabel->text(), QStringLiteral("Ученик: Петрова Анна Сергеевна"));
        QCOMPARE(controls(again).pupilBox->currentIndex(), 1);
        QCOMPARE(itemTexts(controls(again).pupilBox), (QStringList{QStringLiteral("№ 7001"), QStringLiteral("Петрова Анна Сергеевна, № 8001")}));
    }

    // Entries that cannot be loaded are shown as such and nothing can be planned for them;
    // the program goes on and the good pupil still works.
    void unusablePupils()
    {
        // Prefix 6: a school whose server does not answer.
        add_directory(*admin, QStringLiteral("6"), QStringLiteral("school_x"), QStringLiteral("127.0.0.1:1"), QStringLiteral("px_x"), QStringLiteral("x"));
        useAccounts(QStringLiteral("7001,7999,9001,6001,7x01"));
        MainWindow w(pxtest::session());
        MessageCatcher mc;
        start(w);
        const MainControls ui = controls(w);
        QCOMPARE(itemTexts(ui.pupilBox), (QStringList{QStringLiteral("Иванов Иван Иванович, № 7001"), QStringLiteral("№ 7999"), QStringLiteral("№ 9001"), QStringLiteral("№ 6001"), QStringLiteral("7x01: не номер лицевого счета")}));
        const auto* model = qobject_cast<QStandardItemModel*>(ui.pupilBox->model());
        QVERIFY(model);
        QVERIFY(!model->item(4)->isEnabled());
        QVERIFY(model->item(1)->isEnabled());

        const auto planningDisabled = [&] {
            for (QWidget* c : std::initializer_list<QWidget*>{ui.todayMealBox, ui.todayStatusBox, ui.nextDayMealBox, ui.nextDayStatusBox, ui.confirmButton, ui.editPupilButton, ui.statementButton})
                if (c->isEnabled())
                    return false;
            return true;
        };

        // A missing account: told once, its entry says so, the previous pupil's data is gone.
        choose(ui.pupilBox, 1);
        QCOMPARE(mc.texts.size(), 1);
        QVERIFY(mc.texts.first().startsWith(QStringLiteral("Лицевой счет № 7999 не найден в базе школы")));
        QCOMPARE(ui.pupilBox->itemText(1), QStringLiteral("№ 7999: счет не найден"));
        QCOMPARE(ui.pupilLabel->text(), QStringLiteral("Ученик:"));
        QCOMPARE(ui.balanceLabel->text(), QString());
        QVERIFY(planningDisabled());
        QVERIFY(ui.menuButton->isEnabled());

        // A prefix without a school: no school connection, the program does not end.
        {
            QueryLog log(*admin);
            choose(ui.pupilBox, 2);
            QCOMPARE(log.connections(QStringLiteral("px_school")), 0);
            QCOMPARE(log.connections(QStringLiteral("px_school_u")), 0);
        }
        QVERIFY(!px::program_ending());
        QCOMPARE(ui.statusLine->text(), QStringLiteral("Ошибка! В справочнике нет школы с префиксом \"9\" (первая цифра лицевого счета 9001)."));
        QCOMPARE(ui.pupilBox->itemText(2), QStringLiteral("№ 9001: нет школы с префиксом 9"));
        QVERIFY(planningDisabled());
        QVERIFY(!ui.menuButton->isEnabled());
        QCOMPARE(ui.pupilLabel->text(), QStringLiteral("Ученик:"));

        // A school whose server does not answer.
        choose(ui.pupilBox, 3);
        QVERIFY(!px::program_ending());
        QVERIFY2(ui.statusLine->text().startsWith(QStringLiteral("Ошибка! ")), qPrintable(ui.statusLine->text()));
        QCOMPARE(ui.pupilBox->itemText(3), QStringLiteral("№ 6001: сервер школы не ответил"));
        QVERIFY(planningDisabled());

        // The text that is no number is never chosen.
        w.choosePupil(QStringLiteral("7x01"));
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(w.pupil(), QStringLiteral("6001"));

        // Back to the good pupil: everything works again; no further message.
        choose(ui.pupilBox, 0);
        QCOMPARE(ui.pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
        QVERIFY(ui.confirmButton->isEnabled() && ui.menuButton->isEnabled() && ui.statementButton->isEnabled());
        QVERIFY(ui.todayMealBox->isEnabled());
        QCOMPARE(mc.texts.size(), 1);
        QVERIFY(!px::program_ending());
    }

    // The statement's period: the controls start at the first and last movement listed, with
    // the whole history's statement and no statement more than before; other dates make the
    // period's statement; the files are those of the statement on show.
    void statementPeriod()
    {
        const auto windows = withStatement();
        MainWindow& w = windows->main;
        StatementWindow& sw = windows->statement;
        {
            QueryLog log(*admin);
            w.onStatementClicked();
            QVERIFY(pxtest::wait_idle());
            // Receipts and served write-offs, as ever.
            const QStringList sent = log.queries(pxtest::session().schoolConnection().threadId());
            QCOMPARE(sent.size(), 2);
            QVERIFY(sent.at(0).startsWith(QStringLiteral("SELECT dp.date,vp.name,dp.summa_dp FROM dp,vp")));
            QVERIFY(sent.at(1).startsWith(QStringLiteral("SELECT ds.date,dm.name,ds.summa_ds FROM ds,dm")));
        }
        const StatementControls ui = controls(sw);
        const school::StatementHeader head{QStringLiteral("7001"), pxtest::session().account().name, pxtest::session().account().balance};
        const auto statementOf = [&](const Period& p) {
            return school::build_statement(head, p)->lines;
        };
        QCOMPARE(ui.fromDateEdit->date(), QDate(2026, 11, 2));
        QCOMPARE(ui.toDateEdit->date(), QDate(2026, 12, 11));
        QVERIFY(sw.shownPeriod().whole());
        QCOMPARE(sw.shownLines(), statementOf(Period{}));
        QCOMPARE(ui.titleLabel->text(), QStringLiteral(" Отчет о движении средств по лицевому счету."));

        // A date changed in its control: the period's statement after a short pause.
        {
            QueryLog log(*admin);
            ui.toDateEdit->setDate(QDate(2026, 11, 30));
            QTRY_VERIFY(!sw.shownPeriod().whole());
            QVERIFY(anyStartsWith(log.queries(), QStringLiteral("SELECT dp.date")));
            QVERIFY(log.queries().join(QLatin1Char('\n')).contains(QLatin1String("dp.date<=\"2026-11-30\"")));
        }
        const Period november{QDate(2026, 11, 2), QDate(2026, 11, 30)};
        QCOMPARE(sw.shownLines(), statementOf(november));
        QVERIFY(anyStartsWith(sw.shownLines(), QStringLiteral("| Период: с 02.11.2026 по 30.11.2026")));

        // Files of the period: the PDF holds the printed lines under the pupil and the period,
        // the CSV the period's rows of both ledgers.
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("отчет.pdf")), csv = out.filePath(QStringLiteral("отчет.csv"));
        QVERIFY(sw.savePdf(pdf));
        QCOMPARE(ui.fileStatusLabel->text(), savedSentence(pdf));
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Иванов Иван Иванович")) && text.contains(QStringLiteral("с 02.11.2026 по 30.11.2026")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Страница 1 из 1")));
        QVERIFY(text.contains(QStringLiteral("600.00")) && !text.contains(QStringLiteral("300.00")));
        QCOMPARE(savedCsv(sw, csv), true);
        QCOMPARE(ui.fileStatusLabel->text(), savedSentence(csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);   // the header and the one receipt of November
        QVERIFY2(rows.at(1).startsWith(QStringLiteral("02.11.2026;Поступление;Наличные;600,00")), qPrintable(rows.at(1)));

        // A file that cannot be written: the message names the path.
        const QString nowhere = out.filePath(QStringLiteral("нет/отчет.pdf"));
        {
            MessageCatcher mc;
            QVERIFY(!sw.savePdf(nowhere));
            // The line speaks of the last save only: nothing is said to be saved.
            QCOMPARE(ui.fileStatusLabel->text(), QString());
            QVERIFY(sw.savePdf(pdf));
            QCOMPARE(savedCsv(sw, out.filePath(QStringLiteral("нет/отчет.csv"))), false);
            QCOMPARE(ui.fileStatusLabel->text(), QString());
            QCOMPARE(mc.texts.size(), 2);
            QVERIFY2(mc.texts.at(0).contains(QDir::toNativeSeparators(nowhere)), qPrintable(mc.texts.at(0)));
            QVERIFY(mc.texts.at(1).contains(QDir::toNativeSeparators(out.filePath(QStringLiteral("нет/отчет.csv")))));
        }

        // Dates wider than the history are a period all the same (no check against the
        // balance); the button or the opening dates give the whole history again.
        sw.setPeriod(QDate(2026, 1, 1), QDate(2026, 12, 31));
        QVERIFY(pxtest::wait_idle());
        QVERIFY(!sw.shownPeriod().whole());
        QCOMPARE(sw.shownLines(), statementOf(Period{QDate(2026, 1, 1), QDate(2026, 12, 31)}));
        sw.setPeriod(QDate(2026, 11, 2), QDate(2026, 12, 11));
        QVERIFY(pxtest::wait_idle());
        QVERIFY(sw.shownPeriod().whole());
        sw.setPeriod(QDate(2026, 12, 5), QDate(2026, 12, 31));
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(sw.shownLines(), statementOf(Period{QDate(2026, 12, 5), QDate(2026, 12, 31)}));
        ui.wholeHistoryButton->click();
        QVERIFY(pxtest::wait_idle());
        QVERIFY(sw.shownPeriod().whole());
        QCOMPARE(ui.fromDateEdit->date(), QDate(2026, 11, 2));
        QCOMPARE(sw.shownLines(), statementOf(Period{}));
        QVERIFY(sw.savePdf(pdf));
        QVERIFY(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")})
                    .contains(QStringLiteral("вся история счета")));
    }

    // The statement by keys alone, from the main window's button: a period typed into the date
    // boxes makes its statement, Alt+V saves its CSV through the file dialog (answered by keys
    // too), and the window says which file it wrote, in words a screen reader reads out.
    void statementByKeysOnly()
    {
        const auto windows = withStatement();
        MainWindow& w = windows->main;
        StatementWindow& sw = windows->statement;
        const StatementControls ui = controls(sw);
        controls(w).editPupilButton->setFocus(Qt::TabFocusReason);   // where the window's focus starts
        QVERIFY(tab_to(controls(w).statementButton));
        press(Qt::Key_Space);
        QVERIFY(pxtest::wait_idle());
        QVERIFY(QTest::qWaitForWindowActive(&sw));
        QVERIFY(sw.shownPeriod().whole());

        // Typed digit by digit: each box goes on to its next part once one is full.
        QVERIFY(tab_to(ui.fromDateEdit));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("01122026"));
        QCOMPARE(ui.fromDateEdit->date(), QDate(2026, 12, 1));
        QVERIFY(tab_to(ui.toDateEdit));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("31122026"));
        QCOMPARE(ui.toDateEdit->date(), QDate(2026, 12, 31));
        QTRY_VERIFY(sw.shownPeriod().from == QDate(2026, 12, 1) && sw.shownPeriod().to == QDate(2026, 12, 31));
        QVERIFY(pxtest::wait_idle());
        QVERIFY(anyStartsWith(sw.shownLines(), QStringLiteral("| Период: с 01.12.2026 по 31.12.2026")));

        // The dialog's file name box has the focus: the path typed over its suggestion, Enter.
        QTemporaryDir out;
        const QString csv = out.filePath(QStringLiteral("statement.csv"));
        bool answered = false;
        int looks = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            // Once the dialog has the focus; a dialog that never gives it is closed, unanswered.
            auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!name || !dialog->isAncestorOf(name)) {
                if (++looks == 500)
                    dialog->reject();
                return;
            }
            answered = true;
            press(Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), csv);
            press(Qt::Key_Return);
        });
        poll.start(10);
        MessageCatcher mc;
        press(Qt::Key_V, Qt::AltModifier);   // "Сохранить CSV", shown pressed for a moment first
        QTRY_VERIFY(answered);
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(mc.texts, QStringList{});

        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // The header, December's receipt and its four live orders of every status.
        QCOMPARE(rows.size(), 6);
        QVERIFY2(rows.contains(QStringLiteral("01.12.2026;Поступление;Банковская карта;300,00;;")), qPrintable(rows.join(QLatin1Char('\n'))));
        QCOMPARE(ui.fileStatusLabel->text(), savedSentence(csv));
        QAccessibleInterface* line = QAccessible::queryAccessibleInterface(ui.fileStatusLabel);
        QVERIFY(line);
        QCOMPARE(line->text(QAccessible::Name), savedSentence(csv));
        QCOMPARE(line->text(QAccessible::Description), QStringLiteral("Что сделано с отчетом"));
    }

    // The balance against the waiting orders of today: the label red and the sentence on a
    // line of its own under the status when it does not cover them; an order stored without a
    // charge is priced by its menu item, read only then.
    void lowBalance_data()
    {
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("charge");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("covered") << "125.50"
                                 << "0.00"
                                 << "Ожидает"
                                 << "";
        QTest::newRow("priced by the menu") << "50.00"
                                            << "0.00"
                                            << "Ожидает"
                                            << "Недостаточно средств на счете для заказанного питания: не хватает 45.00 руб.";
        QTest::newRow("charge set") << "50.00"
                                    << "60.00"
                                    << "Ожидает"
                                    << "Недостаточно средств на счете для заказанного питания: не хватает 10.00 руб.";
        QTest::newRow("served") << "0.00"
                                << "0.00"
                                << "Выполнен"
                                << "";
        QTest::newRow("cancelled") << "0.00"
                                   << "0.00"
                                   << "Отменен"
                                   << "";
    }
    void lowBalance()
    {
        QFETCH(QString, balance);
        QFETCH(QString, charge);
        QFETCH(QString, status);
        QFETCH(QString, sentence);
        useAccounts(QStringLiteral("7001"));
        admin->exec(QStringLiteral("USE school_t; UPDATE ls SET summa_ostatka=%1 WHERE nomer_ls='7001';"
                                   "INSERT INTO dm SET nomer_dm=10, date=CURDATE(), name='Комплекс №2', cena=95.00;"
                                   "INSERT INTO ds SET nomer_ls='7001', nomer_dm=10, date=CURDATE(), summa_ds=%2, status='%3'")
                        .arg(balance, charge, status));
        QueryLog log(*admin);
        MainWindow w(pxtest::session());
        const int formHeight = w.height(), lineHeight = controls(w).statusLine->minimumHeight();
        MessageCatcher mc;
        start(w);
        const MainControls ui = controls(w);
        QCOMPARE(mc.texts, QStringList{});
        // The write-offs bring each order's menu price: no statement of their own for them.
        QVERIFY(!anyStartsWith(log.queries(), QStringLiteral("SELECT ds.status,ds.summa_ds,dm.cena FROM ds,dm")));
        // The status line keeps the connection's status whole either way.
        QVERIFY2(ui.statusLine->text().startsWith(QStringLiteral("Подключение выполнено.")), qPrintable(ui.statusLine->text()));
        QVERIFY(ui.statusLine->text().endsWith(QStringLiteral("Класс: 5А")));
        QVERIFY(!ui.statusLine->text().contains(QStringLiteral("Недостаточно средств")));
        const int statusGrowth = ui.statusLine->height() - lineHeight;   // a status longer than the form's line
        if (sentence.isEmpty()) {
            QVERIFY(ui.balanceWarning->isHidden());
            QCOMPARE(w.height(), formHeight + statusGrowth);
            QCOMPARE(ui.balanceLabel->styleSheet(), QStringLiteral("color: blue;"));
        } else {
            QVERIFY(ui.balanceWarning->isVisibleTo(&w));
            QCOMPARE(ui.balanceWarning->text(), sentence);
            QCOMPARE(ui.balanceWarning->styleSheet(), MainWindow::shortfallBalanceStyle());
            QVERIFY(!ui.balanceWarning->accessibleDescription().isEmpty());
            // Between the status and the sync line, whole; the window grew by its line.
            QVERIFY(ui.balanceWarning->geometry().top() > ui.statusLine->geometry().bottom());
            QVERIFY(ui.balanceWarning->geometry().bottom() < ui.syncLine->geometry().top());
            QVERIFY(ui.balanceWarning->width() >= ui.balanceWarning->sizeHint().width());
            QVERIFY(ui.balanceWarning->height() >= ui.balanceWarning->fontMetrics().height());
            QCOMPARE(w.height(), formHeight + statusGrowth + ui.balanceWarning->height() + ui.statusBox->layout()->spacing());
            QCOMPARE(ui.balanceLabel->styleSheet(), MainWindow::shortfallBalanceStyle());
        }
        // Nothing is refused for it: an order for the next day can still be confirmed.
        if (!sentence.isEmpty()) {
            admin->exec(QStringLiteral("INSERT INTO school_t.dm SET nomer_dm=11, date='%1', name='Комплекс №2', cena=95.00").arg(pxtest::session().nextWorkDay().toString(Qt::ISODate)));
            ui.nextDayMealBox->setEditText(QStringLiteral("Комплекс №2"));
            ui.nextDayStatusBox->setEditText(QStringLiteral("Ожидает"));
            w.onConfirmClicked();
            QVERIFY(pxtest::wait_idle());
            QCOMPARE(mc.texts, QStringList{});
            QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ds WHERE date='%1' AND NOT del").arg(pxtest::session().nextWorkDay().toString(Qt::ISODate))), QStringLiteral("1"));
            // The sentence follows the orders: 95.00 more is lacking.
            QVERIFY2(ui.balanceWarning->text().contains(charge == QLatin1String("60.00") ? QStringLiteral("не хватает 105.00 руб.") : QStringLiteral("не хватает 140.00 руб.")),
                     qPrintable(ui.balanceWarning->text()));
            QVERIFY(!ui.statusLine->text().contains(QStringLiteral("Недостаточно средств")));

            // Money paid in: the warning goes, and the window takes its line back.
            admin->exec(QStringLiteral("UPDATE school_t.ls SET summa_ostatka=500.00 WHERE nomer_ls='7001'"));
            w.connectAndPrepare();
            QVERIFY(pxtest::wait_idle());
            QVERIFY(ui.balanceWarning->isHidden());
            QCOMPARE(ui.balanceLabel->styleSheet(), QStringLiteral("color: blue;"));
            QCOMPARE(w.height(), formHeight + ui.statusLine->height() - lineHeight);
        }
    }

    // The pupil selector by keys alone: back to it with Shift+Tab, its list opened with
    // Alt+Down, the other pupil taken with Down and Enter; the window shows that pupil and the
    // selector keeps the focus.
    void chooseByKeysOnly()
    {
        useAccounts(QStringLiteral("7001, 8001"));
        MainWindow w(pxtest::session());
        start(w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const MainControls ui = controls(w);
        ui.editPupilButton->setFocus(Qt::TabFocusReason);
        QVERIFY(tab_to(ui.pupilBox, Qt::Key_Backtab));
        press(Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(ui.pupilBox->view()->isVisible());
        QTest::keyClick(ui.pupilBox->view(), Qt::Key_Down);
        QTest::keyClick(ui.pupilBox->view(), Qt::Key_Return);
        QTRY_VERIFY(!ui.pupilBox->view()->isVisible());
        QVERIFY(pxtest::wait_idle());
        QCOMPARE(w.pupil(), QStringLiteral("8001"));
        QCOMPARE(ui.pupilLabel->text(), QStringLiteral("Ученик: Петрова Анна Сергеевна"));
        QCOMPARE(ui.balanceLabel->text(), QStringLiteral("40.00 р."));
        QVERIFY2(ui.statusLine->text().endsWith(QStringLiteral("Школа №8,      Класс: 2Б")), qPrintable(ui.statusLine->text()));
        QCOMPARE(ui.pupilBox->currentIndex(), 1);
        QCOMPARE(read_last_pupil(stateFile()), QStringLiteral("8001"));
        // The selector keeps the window's focus (the offscreen platform leaves the activation
        // with the closed list).
        QCOMPARE(w.focusWidget(), ui.pupilBox);
    }

    // Pictures for the documentation, taken only when POLDIX_SCREENSHOTS names a folder.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("POLDIX_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("POLDIX_SCREENSHOTS is not set");
        useAccounts(QStringLiteral("7001,8001"));
        admin->exec(QStringLiteral("USE school_t;") + kLedger);
        MainWindow w(pxtest::session());
        StatementWindow sw(pxtest::session());
        w.setWindows(&sw, nullptr, nullptr);
        start(w);
        QVERIFY(w.grab().save(QDir(folder).filePath(QStringLiteral("pupil-selector.png"))));
        w.onStatementClicked();
        QVERIFY(pxtest::wait_idle());
        sw.setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 31));
        QVERIFY(pxtest::wait_idle());
        QVERIFY(sw.grab().save(QDir(folder).filePath(QStringLiteral("statement-period.png"))));
        QVERIFY(sw.savePdf(QDir(folder).filePath(QStringLiteral("statement.pdf"))));
    }
};

QTEST_MAIN(TstFamilyWindows)
#include "tst_family_windows.moc"
