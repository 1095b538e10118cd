// Core routines: dates, number and label formats, settings, the query gateway and its
// journal, and the working-day calendar, against the real test server.
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "core/account_lines.h"
#include "core/calendar.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/mysql.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/testdb.h"
#include "windows/common/ui_support.h"

using namespace px;
using namespace pxtest;

class TstCore : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    Fixture fx;

    void reconnect(bool hosted)
    {
        use_test_settings();
        if (hosted)
            settings().central_host_default = settings().central_host;
        QVERIFY(connect_client());
        QCOMPARE(pxtest::session().hosted(), hosted);
    }
    QStringList journal_ex() { return admin->column(QStringLiteral("SELECT sql_text FROM school_t.ex ORDER BY id_ex")); }
    QStringList journal_central() { return admin->column(QStringLiteral("SELECT CONCAT(db_id,'|',db_status,'|',db_sql) FROM serverpx.db_changes ORDER BY change_no")); }

private slots:
    void initTestCase()
    {
        admin = std::make_unique<Admin>();
        fx = standard_fixture(*admin);
    }
    void init()
    {
        admin->exec(QStringLiteral("DELETE FROM school_t.ex; DELETE FROM serverpx.db_changes; DELETE FROM school_t.rd; DELETE FROM school_t.ds"));
        pxtest::new_session();
        reconnect(false);
    }

    // ---- pure routines ----

    void sqlDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("leading zeros") << QDate(2011, 9, 3) << "2011-09-03";
        QTest::newRow("two-digit month and day") << QDate(2024, 12, 31) << "2024-12-31";
        QTest::newRow("small year") << QDate(999, 1, 1) << "0999-01-01";
    }
    void sqlDate()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(sql_date(date), text);
    }

    void accountFormats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("card 8") << "card"
                                << "12345678"
                                << "123,45678";
        QTest::newRow("card 7") << "card"
                                << "1234567"
                                << "012,34567";
        QTest::newRow("card 6") << "card"
                                << "123456"
                                << "001,23456";
        QTest::newRow("card 5") << "card"
                                << "12345"
                                << "";
        QTest::newRow("card 0") << "card"
                                << "0"
                                << "";
        QTest::newRow("card NULL") << "card"
                                   << ""
                                   << "";
        QTest::newRow("card 9") << "card"
                                << "123456789"
                                << "";
        QTest::newRow("lgotnik 1") << "lgotnik"
                                   << "1"
                                   << "Льготник: ДА";
        QTest::newRow("lgotnik 0") << "lgotnik"
                                   << "0"
                                   << "Льготник: НЕТ";
        QTest::newRow("lgotnik 2") << "lgotnik"
                                   << "2"
                                   << "Льготник: НЕТ";
        QTest::newRow("lgotnik NULL") << "lgotnik"
                                      << ""
                                      << "Льготник: НЕТ";
        QTest::newRow("sms 0") << "sms"
                               << "0"
                               << "Оповещение по SMS: Отсутствует";
        QTest::newRow("sms 1") << "sms"
                               << "1"
                               << "Оповещение по SMS: Базовое(бесплатно)";
        QTest::newRow("sms 2") << "sms"
                               << "2"
                               << "Оповещение по SMS: Расширенное(платное)";
        QTest::newRow("sms 3") << "sms"
                               << "3"
                               << "<unchanged>";
        QTest::newRow("sms NULL") << "sms"
                                  << ""
                                  << "<unchanged>";
    }
    void accountFormats()
    {
        QFETCH(QString, kind);
        QFETCH(QString, in);
        QFETCH(QString, out);
        if (kind == "card")
            QCOMPARE(format_card(in), out);
        else if (kind == "lgotnik")
            QCOMPARE(privilege_caption(in), out);
        else
            QCOMPARE(sms_caption(in).value_or(QStringLiteral("<unchanged>")), out);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("amount") << "125.50" << true << 125.5;
        QTest::newRow("zero") << "0.00" << true << 0.0;
        QTest::newRow("cent") << "0.01" << true << 0.01;
        QTest::newRow("negative") << "-3.20" << true << -3.2;
        QTest::newRow("comma") << "1,5" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        // The largest double in 15 digits rounds past the range: refused, not read as infinity.
        QTest::newRow("largest double, formatted") << "-1.79769313486232e+308" << false << 0.0;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        if (ok) {
            QCOMPARE(to_number(text), value);
        } else {
            QVERIFY_THROWS_EXCEPTION(ConversionError, to_number(text));
        }
        QCOMPARE(number_text(0.1 + 0.2), QStringLiteral("0.3"));
        QCOMPARE(number_text(1250.5), QStringLiteral("1250.5"));
        QCOMPARE(number_text(-0.01), QStringLiteral("-0.01"));
    }

    // Escaping into a double-quoted literal needs no connection (a lone backslash once
    // crashed inside the client library when no handle had been made).
    void escapeLiteral_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<bool>("noBackslashEscapes");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("backslash") << QByteArray("\\") << false << QByteArray("\\\\");
        QTest::newRow("backslash, NBE") << QByteArray("\\") << true << QByteArray("\\");
        QTest::newRow("quotes") << QByteArray("a'b\"c`") << false << QByteArray("a\\'b\\\"c`");
        QTest::newRow("quotes, NBE") << QByteArray("a'b\"c`") << true << QByteArray("a'b\"\"c`");
        QTest::newRow("controls") << QByteArray("\0\n\r\032\t", 5) << false << QByteArray("\\0\\n\\r\\Z\t");
        QTest::newRow("controls, NBE") << QByteArray("\0\n", 2) << true << QByteArray("\0\n", 2);
        QTest::newRow("patterns and Cyrillic") << QByteArray("%_\xC0\xFF") << false << QByteArray("%_\xC0\xFF");
    }
    void escapeLiteral()
    {
        QFETCH(QByteArray, in);
        QFETCH(bool, noBackslashEscapes);
        QFETCH(QByteArray, out);
        QCOMPARE(escape_literal(in, noBackslashEscapes), out);
    }

    // The file is read as plain key=value lines: values keep ",", ";" and "=", blanks
    // around them go (not in passwords), comments and sections are skipped.
    void settingsFile_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("field");   // the value checked when the file loads
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");   // empty: loads
        const QString acc = QStringLiteral("bound_account=170045\n");
        QTest::newRow("good") << acc + "central_host=db.example:3307\nconnect_timeout=3\n"
                              << "central_host"
                              << "db.example:3307"
                              << "";
        QTest::newRow("timeout read") << acc + "connect_timeout=3\n"
                                      << "connect_timeout"
                                      << "3"
                                      << "";
        QTest::newRow("password with , and ;") << acc + "central_password=40,4;17\n"
                                               << "central_password"
                                               << "40,4;17"
                                               << "";
        QTest::newRow("password keeps blanks") << acc + "central_password= 4 0 \n"
                                               << "central_password"
                                               << " 4 0 "
                                               << "";
        QTest::newRow("password with =") << acc + "update_password=a=b==\n"
                                         << "update_password"
                                         << "a=b=="
                                         << "";
        QTest::newRow("host trimmed") << acc + "  central_host =  db.example  \n"
                                      << "central_host"
                                      << "db.example"
                                      << "";
        QTest::newRow("Cyrillic user") << acc + "central_user=Пользователь\n"
                                       << "central_user"
                                       << "Пользователь"
                                       << "";
        QTest::newRow("CRLF lines") << "bound_account=170045\r\ncentral_user=px\r\n"
                                    << "central_user"
                                    << "px"
                                    << "";
        QTest::newRow("BOM") << QStringLiteral("\uFEFFbound_account=170045\n") << "bound_account"
                             << "170045"
                             << "";
        QTest::newRow("comments") << acc + "#central_user=a\n; central_user=b\ncentral_user=c\n"
                                  << "central_user"
                                  << "c"
                                  << "";
        QTest::newRow("section ignored") << "[General]\nbound_account=170045\n[x]\ncentral_user=u\n"
                                         << "central_user"
                                         << "u"
                                         << "";
        QTest::newRow("quoted value") << acc + "central_password=\"4,0;1\"\n"
                                      << "central_password"
                                      << "4,0;1"
                                      << "";
        QTest::newRow("missing key default") << acc << "central_host" << QString::fromLatin1(kBuiltinCentralHost) << "";
        QTest::newRow("line without =") << acc + "garbage\ncentral_user=u\n"
                                        << "central_user"
                                        << "u"
                                        << "";
        QTest::newRow("read timeout default") << acc << "read_timeout"
                                              << "30"
                                              << "";
        QTest::newRow("read timeout") << acc + "read_timeout=5\n"
                                      << "read_timeout"
                                      << "5"
                                      << "";
        QTest::newRow("no key") << "central_host=x\n"
                                << ""
                                << ""
                                << "не задан номер лицевого счета (ключ bound_account)";
        QTest::newRow("empty key") << "bound_account=\n"
                                   << ""
                                   << ""
                                   << "не задан номер лицевого счета (ключ bound_account)";
        QTest::newRow("not digits") << "bound_account=17A45\n"
                                    << ""
                                    << ""
                                    << "ключ bound_account должен содержать только цифры";
        QTest::newRow("no file") << "<none>"
                                 << ""
                                 << ""
                                 << "Не найден файл настроек";
        QTest::newRow("host outside cp1251") << acc + "central_host=db\u4e2d.example\n"
                                             << ""
                                             << ""
                                             << "ключ central_host содержит символ";
        QTest::newRow("user outside cp1251") << acc + "central_user=\u00e6x\n"
                                             << ""
                                             << ""
                                             << "ключ central_user содержит символ";
        QTest::newRow("password outside cp1251") << acc + "central_password=\U0001F600\n"
                                                 << ""
                                                 << ""
                                                 << "ключ central_password содержит символ";
        QTest::newRow("huge connect timeout") << acc + "connect_timeout=4294968\n"
                                              << ""
                                              << ""
                                              << "ключ connect_timeout должен быть целым числом секунд от 1 до 86400";
        QTest::newRow("zero read timeout") << acc + "read_timeout=0\n"
                                           << ""
                                           << ""
                                           << "ключ read_timeout должен быть целым числом секунд";
        QTest::newRow("timeout not a number") << acc + "connect_timeout=ten\n"
                                              << ""
                                              << ""
                                              << "ключ connect_timeout должен быть целым числом секунд";
        QTest::newRow("negative update timeout") << acc + "update_timeout=-1\n"
                                                 << ""
                                                 << ""
                                                 << "ключ update_timeout должен быть целым числом секунд";
        // Which of two values was meant cannot be told; a commented-out line is no value.
        QTest::newRow("key given twice") << acc + "central_user=a\ncentral_user=b\n"
                                         << ""
                                         << ""
                                         << "ключ central_user задан несколько раз";
        QTest::newRow("key twice in two sections") << "[a]\nbound_account=1\n[b]\nbound_account=2\n"
                                                   << ""
                                                   << ""
                                                   << "ключ bound_account задан несколько раз";
        QTest::newRow("key once and once commented") << acc + "#central_user=a\ncentral_user=b\n"
                                                     << "central_user"
                                                     << "b"
                                                     << "";
        // A NUL would cut the value short on its way to the client library.
        QTest::newRow("NUL in a password") << acc + QStringLiteral("central_password=12") + QChar(0) + QStringLiteral("345\n")
                                           << ""
                                           << ""
                                           << "ключ central_password содержит нулевой символ";
        QTest::newRow("NUL before the =") << acc + QStringLiteral("central") + QChar(0) + QStringLiteral("_user=u\n")
                                          << ""
                                          << ""
                                          << "строка 2 содержит нулевой символ";
        QTest::newRow("NUL in a comment") << acc + QStringLiteral("# a") + QChar(0) + QStringLiteral("b\ncentral_user=u\n")
                                          << "central_user"
                                          << "u"
                                          << "";
        // 1 MiB is read; a byte more is refused unread.
        const QString fill = QStringLiteral("#") + QString(1024 * 1024 - acc.size() - 2, QLatin1Char('x')) + QStringLiteral("\n");
        QTest::newRow("file of 1 MiB") << acc + fill << "bound_account"
                                       << "170045"
                                       << "";
        QTest::newRow("file over 1 MiB") << acc + fill + QStringLiteral("\n") << ""
                                         << ""
                                         << "больше 1 МБ";
    }
    void settingsFile()
    {
        QFETCH(QString, content);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = write_ini(dir, content);
        try {
            const Settings s = Settings::load(path);
            QVERIFY2(error.isEmpty(), "loaded although it should not");
            const QMap<QString, QString> values{
                {"bound_account", s.bound_account}, {"central_host", s.central_host}, {"central_user", s.central_user}, {"central_password", s.central_password}, {"update_password", s.update_password}, {"connect_timeout", QString::number(s.connect_timeout)}, {"read_timeout", QString::number(s.read_timeout)}};
            QVERIFY(values.contains(field));
            QCOMPARE(values.value(field), expected);
        } catch (const SettingsError& e) {
            const QString msg = QString::fromUtf8(e.what());
            QVERIFY2(!error.isEmpty(), qPrintable(msg));
            QVERIFY2(msg.contains(error), qPrintable(msg));
            QVERIFY2(msg.contains(QDir::toNativeSeparators(path)), qPrintable(msg));   // names the file
            QVERIFY2(!msg.contains(QStringLiteral("\U0001F600")), "a password is never repeated");
        }
    }

    // A file holding a password that other users can read: made owner-only when this user
    // owns it, otherwise said in the status note. Files without passwords are left as they are.
    void settingsFileOpenToOthers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("note");
        QTest::newRow("readable by all") << 0644 << true << true << 0600 << false;
        QTest::newRow("readable by the group") << 0640 << true << true << 0600 << false;
        QTest::newRow("readable by others only") << 0604 << true << true << 0600 << false;
        QTest::newRow("run bits") << 0755 << true << true << 0700 << false;
        QTest::newRow("owner only") << 0600 << true << true << 0600 << false;
        QTest::newRow("no password") << 0644 << false << true << 0644 << false;
        QTest::newRow("another user's file") << 0644 << true << false << 0644 << true;
    }
    void settingsFileOpenToOthers()
    {
        QFETCH(int, mode);
        QFETCH(bool, password);
        QFETCH(bool, mine);
        QFETCH(int, after);
        QFETCH(bool, note);
        QTemporaryDir dir;
        const QString path = write_ini(dir, QStringLiteral("bound_account=7001\ncentral_user=u\n") + (password ? QStringLiteral("update_password=0123456789\n") : QString()));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        if (!mine) {
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
        const Settings s = Settings::load(path);
        struct stat st { };
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), after);
        if (note) {
            QVERIFY2(s.status_note.contains(QDir::toNativeSeparators(path)), qPrintable(s.status_note));
            QVERIFY(s.status_note.contains(QStringLiteral("другие пользователи")));
            QVERIFY(!s.status_note.contains(QStringLiteral("0123456789")));
        } else {
            QCOMPARE(s.status_note, QString());
        }
    }

    // The settings template shipped beside the program: every key the reader takes, each with
    // the reader's own default, and no secret filled in.
    void settingsTemplate()
    {
        QFile f(QStringLiteral(POLDIX_INI_EXAMPLE));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QStringList listed;
        const QRegularExpression line(QStringLiteral("^\\s*([^#;\\[\\s][^=]*?)\\s*="), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(text)); it.hasNext();)
            listed << it.next().captured(1);
        QStringList known = Settings::keys();
        listed.sort();
        known.sort();
        QCOMPARE(listed, known);

        // Ready once the account is filled in; everything else reads as the defaults.
        QVERIFY(text.contains("\nbound_account=\n"));
        QByteArray filled = text;
        filled.replace("\nbound_account=\n", "\nbound_account=7001\n");
        const Settings s = Settings::parse(filled, QStringLiteral("poldix_user.ini"));
        const Settings d;
        QCOMPARE(s.bound_account, QStringLiteral("7001"));
        QCOMPARE(s.central_host, d.central_host);
        QCOMPARE(s.connect_timeout, d.connect_timeout);
        QCOMPARE(s.read_timeout, d.read_timeout);
        QCOMPARE(s.update_timeout, d.update_timeout);
        for (const QString& value : {s.central_user, s.central_password, s.update_site, s.update_password, s.update_public_key})
            QCOMPARE(value, QString());
    }

    void builtinHostIsHosted()
    {
        Settings s;
        QVERIFY(s.hosted());
        s.central_host = QStringLiteral("127.0.0.1");
        QVERIFY(!s.hosted());
    }

    // ---- gateway and journal ----

    void journalRecognition_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("journaled");
        QTest::newRow("UPDATE") << "UPDATE ds SET del=TRUE WHERE id_ds=\"0\"" << true;
        QTest::newRow("lower update") << "update ds SET del=TRUE WHERE id_ds=\"0\"" << true;
        QTest::newRow("mixed insert") << "InSeRt INTO ds SET nomer_ls=\"0\",nomer_dm=\"0\"" << true;
        QTest::newRow("select") << "SELECT id_ds FROM ds" << false;
        QTest::newRow("leading blank") << " UPDATE ds SET del=TRUE WHERE id_ds=\"0\"" << false;
        QTest::newRow("leading newline") << "\nUPDATE ds SET del=TRUE WHERE id_ds=\"0\"" << false;
        QTest::newRow("comment first") << "/*x*/UPDATE ds SET del=TRUE WHERE id_ds=\"0\"" << false;
        QTest::newRow("short") << "UPDAT" << false;
        QTest::newRow("replace") << "REPLACE INTO ex SET sql_text=\"x\"" << false;
    }
    void journalRecognition()
    {
        QFETCH(QString, statement);
        QFETCH(bool, journaled);
        QCOMPARE(is_journaled(statement), journaled);
        run_query(statement);   // the short and the REPLACE statement are refused by the server
        const QStringList j = journal_ex();
        QCOMPARE(j, journaled ? QStringList{journal_text(statement)} : QStringList{});
    }

    // Quotes become backquotes; backslashes and single quotes survive exactly.
    void journalTextExact()
    {
        const QString typed = QStringLiteral("O'Brien \\ \"Ёлка\" \\n %_");
        const QString stmt = QStringLiteral("UPDATE ls SET name=") + lit(typed) + QStringLiteral(" WHERE nomer_ls=\"7001\"");
        QVERIFY(run_query(stmt).ok());
        QCOMPARE(admin->value(QStringLiteral("SELECT name FROM school_t.ls WHERE nomer_ls='7001'")), typed);
        const QStringList j = journal_ex();
        QCOMPARE(j.size(), 1);
        QCOMPARE(j.front(), journal_text(stmt));
        QVERIFY(!j.front().contains(QLatin1Char('"')));
        QCOMPARE(j.front().count(QLatin1Char('`')), stmt.count(QLatin1Char('"')));
        admin->exec(QStringLiteral("UPDATE school_t.ls SET name='Иванов Иван Иванович' WHERE nomer_ls='7001'"));
    }

    // With the server in NO_BACKSLASH_ESCAPES mode the literals still hold exactly.
    void noBackslashEscapes()
    {
        QVERIFY(pxtest::session().schoolConnection().exec(QStringLiteral("SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'")));
        QVERIFY(pxtest::session().schoolConnection().exec(QStringLiteral("DO 1")));
        const QString typed = QStringLiteral("a\"b'c\\d\\\"e");
        const QString stmt = QStringLiteral("UPDATE ls SET adr_street=") + lit(typed) + QStringLiteral(" WHERE nomer_ls=\"7001\"");
        QVERIFY(run_query(stmt).ok());
        QCOMPARE(admin->value(QStringLiteral("SELECT adr_street FROM school_t.ls WHERE nomer_ls='7001'")), typed);
        QCOMPARE(journal_ex(), QStringList{journal_text(stmt)});
        admin->exec(QStringLiteral("UPDATE school_t.ls SET adr_street='Ленина' WHERE nomer_ls='7001'"));
    }

    void hostedJournalGoesCentral()
    {
        reconnect(true);
        const QString stmt = QStringLiteral("INSERT INTO ds SET nomer_ls=\"7001\",nomer_dm=\"1\",date=\"2026-12-15\",summa_ds=\"0.00\",comment=\"Изменено/Введено пользователем через ИМП\",status=\"Ожидает\"");
        QVERIFY(run_query(stmt).ok());
        QCOMPARE(journal_central(), QStringList{fx.dbId + QStringLiteral("|Ожидает|") + journal_text(stmt)});
        QCOMPARE(journal_ex(), QStringList{});
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ds")), QStringLiteral("1"));
    }

    void localJournalStatus()
    {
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
        const StatementOutcome o = run_query(stmt);
        if (!hosted)
            admin->exec(QStringLiteral("GRANT INSERT ON school_t.ex TO 'px_school'@'%'; FLUSH PRIVILEGES"));
        QCOMPARE(o.status, StatementOutcome::HeldBack);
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
        const QString noRow = QStringLiteral("UPDATE ls SET name=\"x\" WHERE nomer_ls=\"7999\" AND NOT del");
        for (bool hosted : {false, true}) {
            const char* kind = hosted ? "db_changes" : "ex";
            QTest::addRow("%s: too long", kind) << hosted << tooLong << int(StatementOutcome::Refused) << 1406u;
            QTest::addRow("%s: no table", kind) << hosted << noTable << int(StatementOutcome::Refused) << 1142u;   // no right on it
            QTest::addRow("%s: bad number", kind) << hosted << badInsert << int(StatementOutcome::Refused) << 1366u;
            QTest::addRow("%s: no live row", kind) << hosted << noRow << int(StatementOutcome::NoMatch) << 0u;
        }
    }
    void refusedWriteLeavesNoJournalRow()
    {
        QFETCH(bool, hosted);
        QFETCH(QString, statement);
        QFETCH(int, status);
        QFETCH(unsigned, error);
        reconnect(hosted);
        const QStringList before = admin->rows(QStringLiteral("SELECT * FROM school_t.ls ORDER BY nomer_ls")).front();
        const StatementOutcome o = run_query(statement, RowRule::MustMatch);
        QCOMPARE(int(o.status), status);
        QCOMPARE(o.error, error);
        if (error != 0)
            QVERIFY(!o.reason.isEmpty());
        QVERIFY(!o.journalLeft);
        QCOMPARE(journal_ex(), QStringList{});
        QCOMPARE(journal_central(), QStringList{});
        QCOMPARE(admin->rows(QStringLiteral("SELECT * FROM school_t.ls ORDER BY nomer_ls")).front(), before);
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM school_t.ds")), QStringLiteral("0"));
        // The next write goes through, with its journal row.
        const QString good = QStringLiteral("UPDATE ls SET adr_flat=\"35\" WHERE nomer_ls=\"7001\" AND NOT del");
        const StatementOutcome next = run_query(good, RowRule::MustMatch);
        QVERIFY(next.ok());
        QCOMPARE(next.rows, 1u);
        QCOMPARE(hosted ? journal_central() : journal_ex(),
                 QStringList{hosted ? fx.dbId + QStringLiteral("|Ожидает|") + journal_text(good) : journal_text(good)});
        admin->exec(QStringLiteral("UPDATE school_t.ls SET adr_flat='34' WHERE nomer_ls='7001'"));
    }

    // An UPDATE that matches its row without changing it is a good save (rows matched count).
    void unchangedRowIsMatched()
    {
        const QString same = QStringLiteral("UPDATE ls SET adr_flat=\"34\" WHERE nomer_ls=\"7001\" AND NOT del");
        const StatementOutcome o = run_query(same, RowRule::MustMatch);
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
        admin->exec(QStringLiteral("ALTER TABLE %1 ENGINE=MyISAM").arg(table));
        const QString stmt = QStringLiteral("UPDATE ls SET mob_phone=\"91234567890\" WHERE nomer_ls=\"7001\" AND NOT del");
        const StatementOutcome o = run_query(stmt);
        const QStringList left = hosted ? journal_central() : journal_ex();
        admin->exec(QStringLiteral("DELETE FROM %1; ALTER TABLE %1 ENGINE=InnoDB").arg(table));
        QCOMPARE(o.status, StatementOutcome::Refused);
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
        QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM information_schema.column_privileges WHERE grantee=\"'px_central'@'%'\"")),
                 QStringLiteral("0"));
        const QString refused = QStringLiteral("UPDATE ls SET mob_phone=\"91234567890\" WHERE nomer_ls=\"7001\" AND NOT del");
        const QString good = QStringLiteral("UPDATE ls SET adr_flat=\"36\" WHERE nomer_ls=\"7001\" AND NOT del");
        QCOMPARE(run_query(refused).status, StatementOutcome::Refused);
        const StatementOutcome o = run_query(good, RowRule::MustMatch);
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
        const StatementOutcome lost = run_query(QStringLiteral("SELECT 1"));
        QCOMPARE(lost.status, StatementOutcome::Lost);
        QVERIFY(pxtest::session().schoolConnection().broken());
        Result r = select(QStringLiteral("select name from ls WHERE nomer_ls=\"7001\""));
        QVERIFY(r.next());
        QCOMPARE(r.value(0), QStringLiteral("Иванов Иван Иванович"));
        QVERIFY(pxtest::session().schoolConnection().threadId() != before);
        QVERIFY(!pxtest::session().schoolConnection().broken());
    }

    void valueFromDatabaseIsEscaped()
    {
        reconnect(true);
        px::SessionAccess::school(pxtest::session()).id = QStringLiteral("1\",db_status=\"Готово");
        QCOMPARE(run_query(QStringLiteral("UPDATE ds SET del=TRUE WHERE id_ds=\"0\"")).status, StatementOutcome::HeldBack);   // db_id is not a number
        QCOMPARE(journal_central(), QStringList{});
    }

    // The code page table: every byte round-trips, agrees with the system's converter,
    // and the characters the program writes have their known bytes.
    void codePage()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = from_cp1251(all);
        QCOMPARE(to_cp1251(text), all);
        QStringDecoder icu("windows-1251");
        const QString reference = icu.decode(all);
        for (int i = 0; i < 256; ++i)
            if (i != 0x98)   // unassigned in the code page
                QCOMPARE(text.at(i), reference.at(i));
        QCOMPARE(to_cp1251(QStringLiteral("№Ёё")), QByteArray("\xB9\xA8\xB8"));
        QCOMPARE(to_cp1251(QStringLiteral("Ая")), QByteArray("\xC0\xFF"));
    }

    void unencodableText()
    {
        QVERIFY_THROWS_EXCEPTION(EncodingError, lit(QStringLiteral("日本")));
        QCOMPARE(lit(QStringLiteral("Ёж №5")), QStringLiteral("\"Ёж №5\""));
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
        QTest::newRow("working saturday deleted") << fri << "2026-12-12 Работаем 1" << mon;
        QTest::newRow("monday off") << fri << "2026-12-14 Отдыхаем 0" << tue;
        QTest::newRow("monday off deleted") << fri << "2026-12-14 Отдыхаем 1" << mon;
        QTest::newRow("work row on weekday, off row on saturday") << fri << "2026-12-14 Работаем 0;2026-12-12 Отдыхаем 0" << mon;
        QTest::newRow("today sunday") << sun << "" << mon;
        QTest::newRow("today a holiday") << mon << "2026-12-14 Отдыхаем 0" << tue;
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
        const int before = admin->value(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='COM_SELECT'")).toInt();
        px::SessionAccess::setNextWorkDay(pxtest::session(), px::next_work_day(pxtest::session().today()));
        const int after = admin->value(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='COM_SELECT'")).toInt();
        QCOMPARE(pxtest::session().nextWorkDay(), expected);
        // One statement per tested date (the counter also sees the first probe above).
        QCOMPARE(after - before - 1, int(today.daysTo(expected)));
    }

    void failedStatementsMeanDaysOff()
    {
        pxtest::session().schoolConnection().close();
        px::SessionAccess::setToday(pxtest::session(), QDate(2026, 12, 11));
        px::SessionAccess::setNextWorkDay(pxtest::session(), px::next_work_day(pxtest::session().today()));
        QCOMPARE(pxtest::session().nextWorkDay(), QDate(2026, 12, 21));
    }
};

QTEST_MAIN(TstCore)
#include "tst_core.moc"
