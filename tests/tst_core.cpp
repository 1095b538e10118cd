// The query gateway and its journal, and the working-day calendar, against the real test
// server (the routines that need no server: tst_core_routines).
#include <QtTest>

#include "core/account_lines.h"
#include "core/calendar.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/mysql.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/testdb.h"

using namespace px;
using namespace pxtest;

// Sends statements through run_query on a test session and then reads, over the separate admin
// connection, what reached the school tables and the two journals, school_t.ex and
// serverpx.db_changes. init() empties the journals, ds and rd and starts a new local session
// before each run, so a test that needs the hosted kind calls reconnect(true) itself. The table ls
// is not emptied there, so a test that changes an account puts the old value back. The calendar
// tests at the end fill rd with exceptions and read the working day stored in the session.
class TstCore : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    // Filled once for the whole run; its dbId is what the rows of the central journal must begin
    // with.
    Fixture fx;

    void reconnect(bool hosted)
    {
        use_test_settings();
        // A session counts as hosted when the central host equals the default one. Moving the
        // default to the test server gives a hosted session without leaving that server.
        if (hosted)
            settings().central_host_default = settings().central_host;
        QVERIFY(connect_client());
        QCOMPARE(pxtest::session().hosted(), hosted);
    }
    QStringList journal_ex() { return admin->column(QStringLiteral("SELECT sql_text FROM school_t.ex ORDER BY id_ex")); }
    // The three columns are joined so that one comparison checks the school's id, the status and
    // the text together, as in "<dbId>|Ожидает|UPDATE ...".
    QStringList journal_central() { return admin->column(QStringLiteral("SELECT CONCAT(db_id,'|',db_status,'|',db_sql) FROM serverpx.db_changes ORDER BY change_no")); }

private slots:
    void initTestCase()
    {
        // The fixture is built through this connection, so it has to exist first.
        admin = std::make_unique<Admin>();
        fx = standard_fixture(*admin);
    }
    void init()
    {
        // This runs before every data row too, not only before every test function, so each row of
        // a table starts with empty journals.
        admin->exec(QStringLiteral("DELETE FROM school_t.ex; DELETE FROM serverpx.db_changes; DELETE FROM school_t.rd; DELETE FROM school_t.ds"));
        // Tests close connections, change sql_mode and overwrite the school's id; a new session
        // keeps that from the next run.
        pxtest::new_session();
        reconnect(false);
    }

    // ---- gateway and journal ----

    void journalRecognition_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("journaled");
        // ds is empty here, so the UPDATE touches no row. It is journaled all the same, because
        // run_query is called without RowRule::MustMatch.
        QTest::newRow("UPDATE") << "UPDATE ds SET del=TRUE WHERE id_ds=\"0\"" << true;
        QTest::newRow("lower update") << "update ds SET del=TRUE WHERE id_ds=\"0\"" << true;
        QTest::newRow("mixed insert") << "InSeRt INTO ds SET nomer_ls=\"0\",nomer_dm=\"0\"" << true;
        QTest::newRow("select") << "SELECT id_ds FROM ds" << false;
        // Only a statement that starts with the verb itself is journaled: a blank, a newline or a
        // comment in front is enough to keep it out, though the server runs it just the same.
        QTest::newRow("leading blank") << " UPDATE ds SET del=TRUE WHERE id_ds=\"0\"" << false;
        QTest::newRow("leading newline") << "\nUPDATE ds SET del=TRUE WHERE id_ds=\"0\"" << false;
        QTest::newRow("comment first") << "/*x*/UPDATE ds SET del=TRUE WHERE id_ds=\"0\"" << false;
        // One letter short of UPDATE, so the verb test also meets a text shorter than the verb.
        QTest::newRow("short") << "UPDAT" << false;
        // REPLACE writes too but is not among the journaled verbs. Had the server accepted it, it
        // would have put its own row into ex and the empty list expected below would not match.
        QTest::newRow("replace") << "REPLACE INTO ex SET sql_text=\"x\"" << false;
    }
    void journalRecognition()
    {
        QFETCH(QString, statement);
        QFETCH(bool, journaled);
        // The verdict and the rows run_query really stores are checked apart, so that the two
        // cannot drift from each other.
        QCOMPARE(is_journaled(statement), journaled);
        run_query(statement);   // the short and the REPLACE statement are refused by the server
        const QStringList j = journal_ex();
        // The journal keeps the text with every double quote turned into a backquote.
        QCOMPARE(j, journaled ? QStringList{QString(statement).replace(QLatin1Char('"'), QLatin1Char('`'))} : QStringList{});
    }

    // Quotes become backquotes; backslashes and single quotes survive exactly.
    void journalTextExact()
    {
        // The "\\n" in this source is a backslash and the letter n, not a newline; the pattern
        // signs % and _ must come through untouched as well.
        const QString typed = QStringLiteral("O'Brien \\ \"Ёлка\" \\n %_");
        const QString stmt = QStringLiteral("UPDATE ls SET name=") + lit(typed) + QStringLiteral(" WHERE nomer_ls=\"7001\"");
        QVERIFY(run_query(stmt).ok());
        QCOMPARE(admin->value(QStringLiteral("SELECT name FROM school_t.ls WHERE nomer_ls='7001'")), typed);
        const QStringList j = journal_ex();
        QCOMPARE(j.size(), 1);
        // Written out by hand: the literal as escaped on the wire, its quotes turned to backquotes.
        QCOMPARE(j.front(), QStringLiteral("UPDATE ls SET name=`O\\'Brien \\\\ \\`Ёлка\\` \\\\n %_` WHERE nomer_ls=`7001`"));
        // lostConnectionIsReopened reads this name later and expects the fixture's value.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET name='Иванов Иван Иванович' WHERE nomer_ls='7001'"));
    }

    // With the server in NO_BACKSLASH_ESCAPES mode the literals still hold exactly.
    void noBackslashEscapes()
    {
        QVERIFY(pxtest::session().schoolConnection().exec(QStringLiteral("SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'")));
        // The server tells the client about this mode in the status flags of its replies. One more
        // harmless statement brings a reply sent under the new mode before lit() has to choose how
        // to escape.
        QVERIFY(pxtest::session().schoolConnection().exec(QStringLiteral("DO 1")));
        // The text is a"b'c\d\"e. In this mode a backslash is an ordinary character, so only the
        // double quotes are doubled and the literal reads "a""b'c\d\""e".
        const QString typed = QStringLiteral("a\"b'c\\d\\\"e");
        const QString stmt = QStringLiteral("UPDATE ls SET adr_street=") + lit(typed) + QStringLiteral(" WHERE nomer_ls=\"7001\"");
        QVERIFY(run_query(stmt).ok());
        QCOMPARE(admin->value(QStringLiteral("SELECT adr_street FROM school_t.ls WHERE nomer_ls='7001'")), typed);
        QCOMPARE(journal_ex(), QStringList{journal_text(stmt)});
        admin->exec(QStringLiteral("UPDATE school_t.ls SET adr_street='Ленина' WHERE nomer_ls='7001'"));
    }

    void hostedJournalGoesCentral()
    {
        // A hosted session journals centrally and leaves ex empty, while the write itself still
        // goes to the school's own ds.
        reconnect(true);
        const QString stmt = QStringLiteral("INSERT INTO ds SET nomer_ls=\"7001\",nomer_dm=\"1\",date=\"2026-12-15\",summa_ds=\"0.00\",comment=\"Изменено/Введено пользователем через ИМП\",status=\"Ожидает\"");
        QVERIFY(run_query(stmt).ok());
        QCOMPARE(journal_central(), QStringList{fx.dbId + QStringLiteral("|Ожидает|") + journal_text(stmt)});
        QCOMPARE(journal_ex(), QStringList{});
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ds")), QStringLiteral("1"));
    }

    void localJournalStatus()
    {
        // The UPDATE matches nothing in the empty ds, yet its row is stored as waiting; the
        // central journal stays empty because a local session uses ex alone.
        QVERIFY(run_query(QStringLiteral("UPDATE ds SET del=TRUE WHERE nomer_ls=\"7001\"")).ok());
        QCOMPARE(admin->column(QStringLiteral("SELECT status FROM school_t.ex")), QStringList{QStringLiteral("Ожидает")});
        QCOMPARE(journal_central(), QStringList{});
    }

    // A write whose journal row cannot be stored is not sent.
    void journalFailureHoldsWrite_data()
    {
        QTest::addColumn<bool>("hosted");
        QTest::newRow("central connection gone") << true;
        QTest::newRow("school journal refused") << false;
    }
    void journalFailureHoldsWrite()
    {
        QFETCH(bool, hosted);
        reconnect(hosted);
        if (hosted)
            pxtest::session().centralConnection().close();
        else
            admin->exec(QStringLiteral("REVOKE INSERT ON school_t.ex FROM 'px_school'@'%'; FLUSH PRIVILEGES"));
        const QString stmt = QStringLiteral("INSERT INTO ds SET nomer_ls=\"7001\",nomer_dm=\"1\",date=\"2026-12-15\",summa_ds=\"0.00\",comment=\"x\",status=\"Ожидает\"");
        const QueryOutcome o = run_query(stmt);
        // The right is given back before the first check, since a failing check leaves the
        // function at once and the later tests would run without it.
        if (!hosted)
            admin->exec(QStringLiteral("GRANT INSERT ON school_t.ex TO 'px_school'@'%'; FLUSH PRIVILEGES"));
        // HeldBack means the write was never sent, unlike Refused, where the school server itself
        // turned it down.
        QCOMPARE(o.status, QueryOutcome::HeldBack);
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ds")), QStringLiteral("0"));
        QCOMPARE(journal_ex(), QStringList{});
        QCOMPARE(journal_central(), QStringList{});
        // Reads are not held back.
        QVERIFY(run_query(QStringLiteral("SELECT 1")).ok());
    }

    // A write the school server refuses is told as refused, with the server's reason, and
    // leaves no journal row in either journal; the connection stays usable.
    void refusedWriteLeavesNoJournalRow_data()
    {
        QTest::addColumn<bool>("hosted");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("status");
        QTest::addColumn<unsigned>("error");
        const QString tooLong = QStringLiteral("UPDATE ls SET mob_phone=\"91234567890\" WHERE nomer_ls=\"7001\" AND NOT del");
        const QString noTable = QStringLiteral("UPDATE no_such_table SET x=\"1\"");
        const QString badInsert = QStringLiteral("INSERT INTO ds SET nomer_ls=\"7001\",nomer_dm=\"x\",date=\"2026-12-15\"");
        // Account 7999 does not exist. The server accepts the statement with no error, and
        // MustMatch turns the count of 0 rows into NoMatch.
        const QString noRow = QStringLiteral("UPDATE ls SET name=\"x\" WHERE nomer_ls=\"7999\" AND NOT del");
        for (bool hosted : {false, true}) {
            const char* kind = hosted ? "db_changes" : "ex";
            QTest::addRow("%s: too long", kind) << hosted << tooLong << int(QueryOutcome::Refused) << 1406u;
            QTest::addRow("%s: no table", kind) << hosted << noTable << int(QueryOutcome::Refused) << 1142u;   // no right on it
            QTest::addRow("%s: bad number", kind) << hosted << badInsert << int(QueryOutcome::Refused) << 1366u;
            QTest::addRow("%s: no live row", kind) << hosted << noRow << int(QueryOutcome::NoMatch) << 0u;
        }
    }
    void refusedWriteLeavesNoJournalRow()
    {
        QFETCH(bool, hosted);
        QFETCH(QString, statement);
        QFETCH(int, status);
        QFETCH(unsigned, error);
        reconnect(hosted);
        // All columns of the account with the lowest number, taken before the write, so that a
        // partial change in any of them would show.
        const QStringList before = admin->rows(QStringLiteral("SELECT * FROM school_t.ls ORDER BY nomer_ls")).front();
        const QueryOutcome o = run_query(statement, RowRule::MustMatch);
        QCOMPARE(int(o.status), status);
        QCOMPARE(o.error, error);
        // NoMatch carries error 0 and so need not have a reason; a refusal must bring the server's
        // text.
        if (error != 0)
            QVERIFY(!o.reason.isEmpty());
        QVERIFY(!o.journalLeft);
        QCOMPARE(journal_ex(), QStringList{});
        QCOMPARE(journal_central(), QStringList{});
        QCOMPARE(admin->rows(QStringLiteral("SELECT * FROM school_t.ls ORDER BY nomer_ls")).front(), before);
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ds")), QStringLiteral("0"));
        // The next write goes through, with its journal row.
        const QString good = QStringLiteral("UPDATE ls SET adr_flat=\"35\" WHERE nomer_ls=\"7001\" AND NOT del");
        const QueryOutcome next = run_query(good, RowRule::MustMatch);
        QVERIFY(next.ok());
        QCOMPARE(next.rows, 1u);
        QCOMPARE(hosted ? journal_central() : journal_ex(),
                 QStringList{hosted ? fx.dbId + QStringLiteral("|Ожидает|") + journal_text(good) : journal_text(good)});
        // unchangedRowIsMatched relies on the flat being 34 again.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET adr_flat='34' WHERE nomer_ls='7001'"));
    }

    // An UPDATE that matches its row without changing it is a good save (rows matched count).
    void unchangedRowIsMatched()
    {
        // The flat is 34 already. A count of changed rows would be 0 and MustMatch would report
        // NoMatch, so this fails if the connection stops counting matched rows.
        const QString same = QStringLiteral("UPDATE ls SET adr_flat=\"34\" WHERE nomer_ls=\"7001\" AND NOT del");
        const QueryOutcome o = run_query(same, RowRule::MustMatch);
        QVERIFY(o.ok());
        QCOMPARE(o.rows, 1u);
        QCOMPARE(journal_ex(), QStringList{journal_text(same)});
    }

    // A journal table without transactions keeps the row of a refused write through the
    // rollback (the server warns): the outcome says so instead of passing it over.
    void nonTransactionalJournalIsTold_data()
    {
        QTest::addColumn<bool>("hosted");
        QTest::newRow("ex") << false;
        QTest::newRow("db_changes") << true;
    }
    void nonTransactionalJournalIsTold()
    {
        QFETCH(bool, hosted);
        reconnect(hosted);
        const QString table = hosted ? QStringLiteral("serverpx.db_changes") : QStringLiteral("school_t.ex");
        // MyISAM ignores ROLLBACK, so the journal row written ahead of the refused UPDATE stays in
        // the table.
        admin->exec(QStringLiteral("ALTER TABLE %1 ENGINE=MyISAM").arg(table));
        const QString stmt = QStringLiteral("UPDATE ls SET mob_phone=\"91234567890\" WHERE nomer_ls=\"7001\" AND NOT del");
        const QueryOutcome o = run_query(stmt);
        const QStringList left = hosted ? journal_central() : journal_ex();
        // The leftover row has been read just above; the table is emptied and made transactional
        // again before any check can end the test.
        admin->exec(QStringLiteral("DELETE FROM %1; ALTER TABLE %1 ENGINE=InnoDB").arg(table));
        QCOMPARE(o.status, QueryOutcome::Refused);
        QCOMPARE(o.error, 1406u);
        QVERIFY(o.journalLeft);
        QVERIFY(journal_left_note(o).contains(QStringLiteral("администратору")));
        QCOMPARE(left.size(), 1);
    }

    // The central journal needs no right beyond adding rows: a write and its row are
    // committed together, and a refused write takes its row back without a DELETE.
    void centralJournalNeedsInsertOnly()
    {
        reconnect(true);
        QCOMPARE(admin->column(QStringLiteral("SELECT privilege_type FROM information_schema.table_privileges "
                                              "WHERE grantee=\"'px_central'@'%'\" AND table_name='db_changes'")),
                 QStringList{QStringLiteral("INSERT")});
        // Rights granted on single columns are listed in a view of their own, so an extra one
        // would not show in the query above.
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM information_schema.column_privileges WHERE grantee=\"'px_central'@'%'\"")),
                 QStringLiteral("0"));
        const QString refused = QStringLiteral("UPDATE ls SET mob_phone=\"91234567890\" WHERE nomer_ls=\"7001\" AND NOT del");
        const QString good = QStringLiteral("UPDATE ls SET adr_flat=\"36\" WHERE nomer_ls=\"7001\" AND NOT del");
        // The refused write comes first: if its journal row survived, the list compared below
        // would hold two entries instead of one.
        QCOMPARE(run_query(refused).status, QueryOutcome::Refused);
        const QueryOutcome o = run_query(good, RowRule::MustMatch);
        admin->exec(QStringLiteral("UPDATE school_t.ls SET adr_flat='34' WHERE nomer_ls='7001'"));
        QVERIFY(o.ok());
        QVERIFY(!o.journalLeft);
        QCOMPARE(journal_central(), QStringList{fx.dbId + QStringLiteral("|Ожидает|") + journal_text(good)});
        // Both connections are back in autocommit: a later read sees no open transaction.
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM information_schema.innodb_trx")), QStringLiteral("0"));
    }

    // A connection whose link went is opened again by the next statement.
    void lostConnectionIsReopened()
    {
        const unsigned long before = pxtest::session().schoolConnection().threadId();
        admin->exec(QStringLiteral("KILL %1").arg(before));
        // The first statement after the KILL is the one that finds the link gone. It is reported
        // as Lost and not repeated; the connection stays marked broken until the next statement.
        const QueryOutcome lost = run_query(QStringLiteral("SELECT 1"));
        QCOMPARE(lost.status, QueryOutcome::Lost);
        QVERIFY(pxtest::session().schoolConnection().broken());
        // The table name has no schema and the value is Cyrillic, so this also shows that the
        // reopened connection has its database and character set again.
        Result r = select(QStringLiteral("select name from ls WHERE nomer_ls=\"7001\""));
        QVERIFY(r.next());
        QCOMPARE(r.value(0), QStringLiteral("Иванов Иван Иванович"));
        QVERIFY(pxtest::session().schoolConnection().threadId() != before);
        QVERIFY(!pxtest::session().schoolConnection().broken());
    }

    void valueFromDatabaseIsEscaped()
    {
        reconnect(true);
        // Unescaped, the quote after the 1 would close the literal and the rest would set
        // db_status to "Готово". Escaped, the whole text stays one value for db_id, and the row is
        // refused.
        px::SessionAccess::school(pxtest::session()).id = QStringLiteral("1\",db_status=\"Готово");
        QCOMPARE(run_query(QStringLiteral("UPDATE ds SET del=TRUE WHERE id_ds=\"0\"")).status, QueryOutcome::HeldBack);   // db_id is not a number
        QCOMPARE(journal_central(), QStringList{});
    }

    // ---- calendar ----

    void nextWorkDay_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("exceptions");   // "date kind del;..."
        QTest::addColumn<QDate>("expected");
        const QDate fri(2026, 12, 11), sat(2026, 12, 12), sun(2026, 12, 13), mon(2026, 12, 14), tue(2026, 12, 15);
        QTest::newRow("friday, plain weekend") << fri << "" << mon;
        QTest::newRow("working saturday") << fri << "2026-12-12 Работаем 0" << sat;
        // A row of rd with del=1 counts as absent, so the Saturday is a day off again.
        QTest::newRow("working saturday deleted") << fri << "2026-12-12 Работаем 1" << mon;
        QTest::newRow("monday off") << fri << "2026-12-14 Отдыхаем 0" << tue;
        QTest::newRow("monday off deleted") << fri << "2026-12-14 Отдыхаем 1" << mon;
        // Rows that only confirm the usual week change nothing: Saturday is off and Monday is
        // worked anyway.
        QTest::newRow("work row on weekday, off row on saturday") << fri << "2026-12-14 Работаем 0;2026-12-12 Отдыхаем 0" << mon;
        QTest::newRow("today sunday") << sun << "" << mon;
        QTest::newRow("today a holiday") << mon << "2026-12-14 Отдыхаем 0" << tue;
        // The search stops at the tenth date. 31 December to 8 January are nine days off, so the
        // tenth, 9 January, is the answer although it is a plain Saturday.
        QTest::newRow("ten days off") << QDate(2026, 12, 30)
                                      << "2026-12-31 Отдыхаем 0;2027-01-01 Отдыхаем 0;2027-01-04 Отдыхаем 0;2027-01-05 Отдыхаем 0;"
                                         "2027-01-06 Отдыхаем 0;2027-01-07 Отдыхаем 0;2027-01-08 Отдыхаем 0"
                                      << QDate(2027, 1, 9);
    }
    void nextWorkDay()
    {
        QFETCH(QDate, today);
        QFETCH(QString, exceptions);
        QFETCH(QDate, expected);
        for (const QString& e : exceptions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList p = e.split(QLatin1Char(' '));
            admin->exec(QStringLiteral("INSERT INTO school_t.rd SET date='%1', work='%2', del=%3").arg(p[0], p[1], p[2]));
        }
        px::SessionAccess::setToday(pxtest::session(), today);
        // The counter is global to the server, so SELECTs from any other client during the test
        // would be counted too.
        const int before = admin->value(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='COM_SELECT'")).toInt();
        px::SessionAccess::setNextWorkDay(pxtest::session(), px::next_work_day(pxtest::session().today()));
        const int after = admin->value(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='COM_SELECT'")).toInt();
        QCOMPARE(pxtest::session().nextWorkDay(), expected);
        // One statement per tested date (the counter also sees the first probe above).
        QCOMPARE(after - before - 1, int(today.daysTo(expected)));
    }

    void failedQueriesMeanDaysOff()
    {
        // With the connection closed each lookup fails, and a failed lookup counts as a day off
        // even on a weekday. The search therefore runs to its limit of ten dates: 11 + 10 = 21
        // December.
        pxtest::session().schoolConnection().close();
        px::SessionAccess::setToday(pxtest::session(), QDate(2026, 12, 11));
        px::SessionAccess::setNextWorkDay(pxtest::session(), px::next_work_day(pxtest::session().today()));
        QCOMPARE(pxtest::session().nextWorkDay(), QDate(2026, 12, 21));
    }
};

QTEST_MAIN(TstCore)
#include "tst_core.moc"
