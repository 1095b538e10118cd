// Connecting and loading the account, shown in the real main window's labels.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "core/account_lines.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/controls.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "windows/main/main_window.h"

using namespace px;
using namespace pxtest;

// Runs the real MainWindow and session against a live database server and reads the result back
// from the window's labels. A test first changes rows through admin or values in settings(), then
// builds the window, calls start_session and checks lastStart().stage along with the label texts.
// The stage says how far connecting got: 0 when a login or session set-up fails, 1 when a database
// is not found, 2 once both connections stand. Changes have to come before start_session, because
// the labels are filled during that call.
class TstConnect : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    // Replaced by init() before each test, so ids read from it belong to the rows now in the
    // database.
    Fixture fx;

    // Builds the expected status line around the host the tests connect to. The tail carries the
    // school and class parts, each starting with its own comma and spacing, so a test for a
    // missing row just leaves out that part.
    QString connectedLine(const QString& tail) const
    {
        return QStringLiteral("Подключение выполнено.   Сервер:  ") + server_host()
            + QStringLiteral(",     База данных: school_t") + tail;
    }

private slots:
    // Qt Test calls this once before the first test, so all tests share one administrative
    // connection.
    void initTestCase() { admin = std::make_unique<Admin>(); }
    // Qt Test calls this before each test and again before each data row. That is why tests may
    // drop a database or spoil a password without undoing it. Server-wide variables such as
    // sql_mode and lc_messages are put back by the tests that change them.
    void init()
    {
        fx = standard_fixture(*admin);
        pxtest::new_session();
        use_test_settings();
    }

    void loadsAccount()
    {
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        const px::Session& s = pxtest::session();
        QVERIFY(s.lastStart().ok());
        QCOMPARE(controls(w).statusLine->text(), connectedLine(QStringLiteral(",      Школа №7,      Класс: 5А")));
        QCOMPARE(controls(w).syncLine->text(), QStringLiteral("Дата и время последней синхронизации со школьной БД:  2026-12-14 15:42:07"));
        QCOMPARE(s.lastSync(), QStringLiteral("2026-12-14 15:42:07"));
        QCOMPARE(controls(w).balanceLabel->text(), QStringLiteral("125.50 р."));
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
        QCOMPARE(controls(w).accountLabel->text(), QStringLiteral("Лицевой счет № 7001"));
        // The part after the comma is the last five digits of the card number, and the part before
        // it is three digits wide.
        QCOMPARE(controls(w).cardLabel->text(), QStringLiteral("Бесконтактная карта № 123,45678"));
        QCOMPARE(controls(w).defaultMealLabel->text(), QStringLiteral("Комплекс по умолчанию: Комплекс №2"));
        QCOMPARE(controls(w).benefitLabel->text(), QStringLiteral("Льготник: ДА"));
        QCOMPARE(controls(w).settlementLabel->text(), QStringLiteral("Адрес.Насел.пункт: г. Тверь"));
        QCOMPARE(controls(w).streetLabel->text(), QStringLiteral("Улица: Ленина"));
        QCOMPARE(controls(w).houseLabel->text(), QStringLiteral("Дом: 12    кв.:34"));
        QCOMPARE(controls(w).phoneLabel->text(), QStringLiteral("Мобильный: 9161234567"));
        QCOMPARE(controls(w).smsLabel->text(), QStringLiteral("Оповещение по SMS: Базовое(бесплатно)"));
        // Only an exact "1" enables a set meal: 1, 2, 5 here ("0", "01", " 1", NULL, "true", "").
        const std::array<bool, 10> expected{false, true, true, false, false, true, false, false, false, false};
        // Index 0 is expected false and index 1 true, so a list shifted by one place would fail
        // here.
        for (int n = 0; n < 10; ++n)
            QCOMPARE(s.offersMeal(n), expected[size_t(n)]);
        QCOMPARE(s.school().id, fx.dbId);
        QCOMPARE(s.account().className, QStringLiteral("5А"));
        QCOMPARE(s.account().user, QStringLiteral("Ученик"));
        QVERIFY(!s.hosted());
    }

    // Each row gives a raw SQL assignment for the pupil's record, the object name of the label it
    // affects and the full text expected there.
    void accountLabels_data()
    {
        QTest::addColumn<QString>("assignments");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        // The number is padded with zeros to eight digits and split before the last five: 1234567
        // becomes 01234567 and is shown as 012,34567.
        QTest::newRow("card 7 digits") << "nomer_em=1234567"
                                       << "cardLabel"
                                       << "Бесконтактная карта № 012,34567";
        // Two zeros are needed here: 123456 becomes 00123456 and is shown as 001,23456.
        QTest::newRow("card 6 digits") << "nomer_em=123456"
                                       << "cardLabel"
                                       << "Бесконтактная карта № 001,23456";
        // Zero counts as having no card, just like the NULL of the next row. The caption keeps its
        // trailing space and no padded zeros appear.
        QTest::newRow("no card") << "nomer_em=0"
                                 << "cardLabel"
                                 << "Бесконтактная карта № ";
        QTest::newRow("card NULL") << "nomer_em=NULL"
                                   << "cardLabel"
                                   << "Бесконтактная карта № ";
        QTest::newRow("lgotnik 0") << "lgotnik='0'"
                                   << "benefitLabel"
                                   << "Льготник: НЕТ";
        // A value other than 0 is not enough to count as a benefit: '2' gives the same НЕТ as '0'
        // and NULL.
        QTest::newRow("lgotnik 2") << "lgotnik='2'"
                                   << "benefitLabel"
                                   << "Льготник: НЕТ";
        QTest::newRow("lgotnik NULL") << "lgotnik=NULL"
                                      << "benefitLabel"
                                      << "Льготник: НЕТ";
        QTest::newRow("sms 0") << "sms_info='0'"
                               << "smsLabel"
                               << "Оповещение по SMS: Отсутствует";
        QTest::newRow("sms 2") << "sms_info='2'"
                               << "smsLabel"
                               << "Оповещение по SMS: Расширенное(платное)";
        // The expected text has no space after the colon, unlike the other SMS rows, which shows
        // that the label was left alone and not rewritten with an empty value.
        QTest::newRow("sms NULL keeps design caption") << "sms_info=NULL"
                                                       << "smsLabel"
                                                       << "Оповещение по SMS:";
        QTest::newRow("negative balance") << "summa_ostatka=-12.30"
                                          << "balanceLabel"
                                          << "-12.30 р.";
        // A missing flat empties only its own part; the house number in the same label stays.
        QTest::newRow("empty flat") << "adr_flat=NULL"
                                    << "houseLabel"
                                    << "Дом: 12    кв.:";
    }
    void accountLabels()
    {
        QFETCH(QString, assignments);
        QFETCH(QString, label);
        QFETCH(QString, text);
        // The assignment goes into the statement unquoted, so a row can set NULL or a number as
        // well as a quoted string.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET %1 WHERE nomer_ls='7001'").arg(assignments));
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        // Checked before the label, so that a failed connection is reported as such and not as a
        // wrong caption.
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QCOMPARE(control<QLabel>(w, qPrintable(label))->text(), text);
    }

    // A refused login or unreachable server is stage 0, while a login that works but finds no
    // database is stage 1. A stage of -1 means the row only asks that the run is not ok().
    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("l1");   // "^" prefix: starts with
        // This setup is a keyword that failures() turns into a settings change; the other
        // non-empty setups are SQL run as they stand.
        QTest::newRow("central refuses") << "central password"
                                         << "7001" << 0
                                         << "^Ошибка! Access denied for user 'px_central'@'127.0.0.1' (using password: YES)";
        QTest::newRow("serverpx missing") << "DROP DATABASE serverpx"
                                          << "7001" << 1 << "Ошибка. Что с сервером?";
        // The central connection still works here. It supplies the directory row whose password is
        // now wrong, so the refusal names the school's user.
        QTest::newRow("school refuses") << "UPDATE serverpx.db SET db_passwd='wrong'"
                                        << "7001" << 0
                                        << "^Ошибка! Access denied for user 'px_school'@'127.0.0.1' (using password: YES)";
        QTest::newRow("school database missing") << "UPDATE serverpx.db SET db_name='school_none'"
                                                 << "7001" << 1 << "Ошибка. Где база?";
        QTest::newRow("school server dead") << "UPDATE serverpx.db SET db_hostname='127.0.0.1:1'"
                                            << "7001" << 0
                                            << "^Ошибка! Can't connect to server on '127.0.0.1'";
        // Nothing is broken in the database; only the account number differs, and the directory
        // has no entry for it.
        QTest::newRow("no directory row") << ""
                                          << "8001" << -1 << "^Ошибка";
    }
    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, account);
        QFETCH(int, stage);
        QFETCH(QString, l1);
        if (setup == "central password")
            settings().central_password = QStringLiteral("00000");
        else if (!setup.isEmpty())
            admin->exec(setup);
        settings().bound_account = account;
        // init() has already created the session, so the number is written both to the settings
        // and to the session's account to keep the two in agreement.
        px::SessionAccess::account(pxtest::session()).number = account;
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        if (stage >= 0)
            QCOMPARE(int(pxtest::session().lastStart().stage), stage);
        else
            QVERIFY(!pxtest::session().lastStart().ok());
        const QString got = controls(w).statusLine->text();
        // The caret marks a prefix and is cut off before comparing. It is used where the message
        // goes on with text that the row does not fix, such as an error number.
        if (l1.startsWith('^'))
            QVERIFY2(got.startsWith(l1.mid(1)), qPrintable(got));
        else
            QCOMPARE(got, l1);
        QVERIFY(!got.endsWith(' ') && !got.endsWith('\n'));   // the library's text is trimmed
        // Nothing of the account was shown.
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик:"));
        // This label has no caption of its own, so before anything is loaded it is empty. QCOMPARE
        // treats a null QString and an empty one as equal.
        QCOMPARE(controls(w).balanceLabel->text(), QString());
    }

    // A server that accepts the connection and never answers: the connect timeout ends the
    // wait with the library's error instead of freezing the window.
    void silentServer()
    {
        // The system completes the TCP handshake for a listening socket, so the client gets
        // connected, but nobody ever sends the greeting that the database protocol starts with. No
        // port is given to listen(), so the system picks a free one and serverPort() reports it.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='127.0.0.1:%1'").arg(silent.serverPort()));
        // Has to be set before start_session, which opens the connection. The small value keeps
        // the test short.
        settings().connect_timeout = 1;
        MainWindow w(pxtest::session());
        QElapsedTimer t;
        t.start();
        pxtest::start_session(w);
        QCOMPARE(int(pxtest::session().lastStart().stage), 0);
        // Only the prefix is compared, because the rest is the client library's own wording.
        QVERIFY2(controls(w).statusLine->text().startsWith(QStringLiteral("Ошибка! ")), qPrintable(controls(w).statusLine->text()));
        qInfo("gave up after %lld ms", t.elapsed());
    }

    // The server's own messages arrive in the connection's code page.
    void russianServerError()
    {
        // The language is set server-wide because a login that is refused never gets a session in
        // which to choose its own.
        admin->exec(QStringLiteral("SET GLOBAL lc_messages='ru_RU'"));
        settings().central_password = QStringLiteral("00000");
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        // Put back before the first check: a failing QCOMPARE returns from the function at once
        // and would leave later tests with Russian messages where they expect English ones.
        admin->exec(QStringLiteral("SET GLOBAL lc_messages='en_US'"));
        QCOMPARE(int(pxtest::session().lastStart().stage), 0);
        const QString l1 = controls(w).statusLine->text();
        // Readable Cyrillic here proves the decoding; text taken in the wrong code page would not
        // match this prefix.
        QVERIFY2(l1.startsWith(QStringLiteral("Ошибка! Доступ закрыт для пользователя 'px_central'")), qPrintable(l1));
    }

    // A port after "localhost" is a TCP port, not a hint the library drops for its socket.
    void localhostWithPort()
    {
        // The proxy passes traffic on to the real server and counts connections, which makes the
        // route taken visible.
        TcpProxy proxy(server_port());
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='localhost:%1'").arg(proxy.port()));
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        // The pupil's label alone would not prove the route, since a connection over the local
        // socket could load the same data. Only the school's host was pointed at the proxy, so
        // exactly one connection is expected.
        QCOMPARE(proxy.accepted(), 1);
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
    }

    // A school server that stops answering in the middle of the account load: each read
    // gives up after read_timeout, the run ends and nothing waits forever.
    void stalledServer_data()
    {
        QTest::addColumn<QByteArray>("pattern");   // the statement that meets the silence
        QTest::addColumn<int>("stage");
        // The silence begins after the login, so the stage is still 2. Stage 2 therefore means
        // that the connections were made, not that the account was loaded.
        QTest::newRow("during the parameters") << QByteArray("from param limit 1") << 2;
        QTest::newRow("during the account") << QByteArray("from ls") << 2;
        // The login packet carries the database name, so matching on it stalls the connection
        // before the login is answered, which is stage 0.
        QTest::newRow("logging in (the login names the database)") << QByteArray("school_t") << 0;
    }
    void stalledServer()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(int, stage);
        TcpProxy proxy(server_port());
        // Only the school connection goes through the proxy; the central one stays direct and can
        // still deliver the directory row.
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(proxy.host()));
        settings().read_timeout = 1;
        // Armed before the run: traffic flows normally until the client sends bytes containing the
        // pattern, and from then on the server seems silent.
        proxy.armOnClientData(pattern, TcpProxy::Mode::Stall);
        MainWindow w(pxtest::session());
        QElapsedTimer t;
        t.start();
        pxtest::start_session(w);
        const qint64 ms = t.elapsed();
        // Without this check a pattern that no longer matches the program's statements would go
        // unnoticed, as no stall would have taken place.
        QVERIFY(proxy.armFired());
        QCOMPARE(int(pxtest::session().lastStart().stage), stage);
        // Nothing after the silence was shown as loaded.
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик:"));
        // Only a hang is a failure here; the figure is for the log.
        QVERIFY2(ms < 30000, qPrintable(QString::number(ms)));
        qInfo("gave up after %lld ms", ms);
        // The window is usable afterwards: the next run connects again.
        proxy.setMode(TcpProxy::Mode::Forward);
        // The same window and session are used again, so this covers recovery from the broken
        // connection and not just a fresh start.
        pxtest::start_session(w);
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
    }

    // Stored text is shown as text: markup in a name is neither interpreted nor fetched.
    void markupShownAsText()
    {
        // The picture does not exist, but its width attribute would still reserve 300 pixels if
        // the text were laid out as markup.
        const QString name = QStringLiteral("<b>x</b><img src=\"/nonexistent.png\" width=300>");
        // Quotes are doubled on a copy, because replace() changes the string in place and the
        // original is compared with the label later.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET name='%1' WHERE nomer_ls='7001'").arg(QString(name).replace("'", "''")));
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        auto* u1 = w.findChild<QLabel*>(QStringLiteral("pupilLabel"));
        QVERIFY(u1);
        // text() returns the stored string whether or not the label interprets it, so this check
        // cannot detect markup. The size comparison below does that.
        QCOMPARE(u1->text(), QStringLiteral("Ученик: ") + name);
        // As markup the label would be one bold letter plus a 300-pixel picture wide.
        QLabel plain;
        // Both reference labels take the font of the real one, so that any difference in size
        // comes from the text format alone.
        plain.setFont(u1->font());
        plain.setTextFormat(Qt::PlainText);
        plain.setText(u1->text());
        QCOMPARE(u1->sizeHint(), plain.sizeHint());
        QLabel rich;
        rich.setFont(u1->font());
        rich.setTextFormat(Qt::RichText);
        rich.setText(u1->text());
        // Shows that the measure can tell the two formats apart; if both gave the same size, the
        // comparison with the plain label would prove nothing.
        QVERIFY(rich.sizeHint() != plain.sizeHint());
    }

    // Encryption of both connections as db_tls asks, seen from the server's side of each
    // session; a server that does not satisfy it is refused in the status line, naming the
    // host and the reason. "no TLS" goes through a proxy that shows the server without it.
    void encryption_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("authority");   // db_tls_ca is the test authority (else the system's)
        QTest::addColumn<QString>("central");   // "tls", "no TLS" or "localhost" (TLS, by that name)
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("refusal");   // empty: both connect, encrypted where TLS is offered
        const QString notOffered = QStringLiteral("Ошибка! Сервер %1 не предлагает шифрование соединения, а настройка db_tls требует его.");
        QTest::newRow("preferred") << "preferred" << false << "tls"
                                   << "tls" << QString();
        // With "preferred" a server without TLS is no error: the run succeeds and both sessions
        // are expected to be unencrypted.
        QTest::newRow("preferred, no TLS") << "preferred" << false << "no TLS"
                                           << "no TLS" << QString();
        QTest::newRow("required") << "required" << false << "tls"
                                  << "tls" << QString();
        QTest::newRow("required, central without TLS") << "required" << false << "no TLS"
                                                       << "tls" << notOffered.arg("127.0.0.1");
        // The school is reached by name here while the central server is reached by address, so
        // "localhost" in the refusal shows that it was the school connection that was turned down.
        QTest::newRow("required, school without TLS") << "required" << false << "tls"
                                                      << "no TLS localhost" << notOffered.arg("localhost");
        // This row and the next use the same authority with an address and with a name, so the
        // server's certificate has to be accepted for both.
        QTest::newRow("verify by address") << "verify" << true << "tls"
                                           << "tls" << QString();
        QTest::newRow("verify by name") << "verify" << true << "localhost"
                                        << "tls" << QString();
        QTest::newRow("verify, no TLS") << "verify" << true << "no TLS"
                                        << "tls" << notOffered.arg("127.0.0.1");
        // No authority file is set, so the system's own list decides, and the test authority that
        // signed the certificate is not on it.
        QTest::newRow("verify against the system's authorities")
            << "verify" << false << "localhost"
            << "tls"
            << "Ошибка! Сертификат сервера localhost не заверен доверенным центром сертификации: TLS/SSL error: self-signed certificate in certificate chain";
    }
    void encryption()
    {
        QFETCH(QString, mode);
        QFETCH(bool, authority);
        QFETCH(QString, central);
        QFETCH(QString, school);
        QFETCH(QString, refusal);
        TcpProxy plain(server_port());
        // The proxy presents the server as one that offers no TLS. It runs for every row but
        // carries traffic only when one of the hosts is a "no TLS" kind.
        plain.hideTls(true);
        // Turns a kind from the data table into a host: "localhost" goes straight to the server by
        // name, "no TLS" to the proxy by address, "no TLS localhost" to the proxy by name.
        // Anything else, here "tls", gives the server's usual address.
        const auto host = [&](const QString& kind) {
            if (kind == QLatin1String("localhost"))
                return QStringLiteral("localhost:%1").arg(server_port());
            if (kind == QLatin1String("no TLS"))
                return plain.host();
            if (kind == QLatin1String("no TLS localhost"))
                return QStringLiteral("localhost:%1").arg(plain.port());
            return server_host();
        };
        // The two hosts come from different places: the central one from the settings, the
        // school's from the directory row read over the central connection.
        settings().central_host = host(central);
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(host(school)));
        // parseMode reports whether the word is known and stores the result in its second
        // argument.
        QVERIFY(DbTls::parseMode(mode, settings().db_tls.mode));
        settings().db_tls.caFile = authority ? tls_authority() : QString();
        // Logging to a table lets the test query it with SQL. The table is emptied first so that
        // logins of earlier rows are not counted.
        admin->exec(QStringLiteral("SET GLOBAL log_output='TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log=ON"));
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        // Switched off before any check, since a failed check or the return for refused rows would
        // otherwise leave the log running.
        admin->exec(QStringLiteral("SET GLOBAL general_log=OFF"));
        const QString status = controls(w).statusLine->text();
        if (!refusal.isEmpty()) {
            QCOMPARE(status, refusal);
            QCOMPARE(int(pxtest::session().lastStart().stage), 0);
            // A certificate that is to be checked is checked before the login is sent: a
            // server that cannot show one never sees the login to pass on.
            if (mode == QLatin1String("verify"))
                QCOMPARE(admin->value(QStringLiteral("SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Connect' AND argument LIKE '%1@%'")
                                          .arg(QString::fromLatin1(kCentralUser))),
                         QStringLiteral("0"));
            return;
        }
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
        // Pairs each open connection with the kind of host it was given, so the two can differ
        // within a row.
        for (auto [connection, kind] : {std::pair{&pxtest::session().centralConnection(), central}, std::pair{&pxtest::session().schoolConnection(), school}}) {
            // The server reports an empty cipher for a session that is not encrypted, which makes
            // this its own view and not the client's.
            QVERIFY(connection->exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")));
            Result r = connection->storeResult();
            QVERIFY(r.next());
            const bool offered = !kind.startsWith(QLatin1String("no TLS"));
            // Exactly one of the two must hold: with TLS offered the cipher must not be empty
            // (false != true), without it the cipher must be empty (true != false).
            QVERIFY2(r.value(1).isEmpty() != offered, qPrintable(kind + QStringLiteral(": ") + r.value(1)));
            // The connection's own answer has to agree with what the server reported.
            QCOMPARE(connection->encrypted(), offered);
        }
    }

    // A wrong db_tls is refused at start, naming the key and the file; so is a db_tls_ca that
    // names no file.
    void encryptionSettings_data()
    {
        // Rows that expect an error give 0 as the mode, which is never compared because loading
        // throws first.
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("error");   // empty: loads
        QTest::addColumn<int>("mode");
        const QString acc = QStringLiteral("bound_account=7001\n");
        QTest::newRow("default") << acc << QString() << int(DbTls::Preferred);
        // An empty value counts as the key not being set and gives the default mode.
        QTest::newRow("empty") << acc + "db_tls=\n"
                               << QString() << int(DbTls::Preferred);
        QTest::newRow("required") << acc + "db_tls=required\n"
                                  << QString() << int(DbTls::Required);
        QTest::newRow("verify, an authority beside") << acc + "db_tls=verify\ndb_tls_ca=ca.pem\n"
                                                     << QString() << int(DbTls::Verify);
        QTest::newRow("a word of its own") << acc + "db_tls=yes\n"
                                           << "ключ db_tls должен быть preferred, required или verify, а содержит \"yes\"" << 0;
        // The words are case sensitive, and the message repeats the value as it was written.
        QTest::newRow("upper case") << acc + "db_tls=VERIFY\n"
                                    << "ключ db_tls должен быть preferred, required или verify, а содержит \"VERIFY\"" << 0;
        // Only the beginning of the message is given, because the path that follows lies in a
        // temporary directory with a different name each time.
        QTest::newRow("no such authority") << acc + "db_tls=verify\ndb_tls_ca=missing.pem\n"
                                           << "ключ db_tls_ca называет файл" << 0;
    }
    void encryptionSettings()
    {
        QFETCH(QString, content);
        QFETCH(QString, error);
        QFETCH(int, mode);
        QTemporaryDir dir;
        // A real authority file is placed in the settings directory as ca.pem; missing.pem is
        // never created.
        QVERIFY(QFile::copy(tls_authority(), dir.filePath(QStringLiteral("ca.pem"))));
        const QString path = write_ini(dir, content);
        try {
            const Settings s = Settings::load(path);
            // Reached only when load() did not throw, so a row that expects an error fails here.
            QVERIFY2(error.isEmpty(), "loaded although it should not");
            QCOMPARE(int(s.db_tls.mode), mode);
            if (content.contains(QLatin1String("ca.pem")))
                QCOMPARE(s.db_tls.caFile, dir.filePath(QStringLiteral("ca.pem")));   // beside the settings file
        } catch (const SettingsError& e) {
            const QString msg = QString::fromUtf8(e.what());
            QVERIFY2(!error.isEmpty(), qPrintable(msg));
            QVERIFY2(msg.contains(error), qPrintable(msg));
            // The message shows the path with the platform's separators, so the expected path is
            // converted the same way.
            QVERIFY2(msg.contains(QDir::toNativeSeparators(path)), qPrintable(msg));
        }
    }

    // A server whose mode reads double-quoted text as names still gets our values as values:
    // the reads of the start-up find the pupil, and a value that is also a column's name is
    // written as that text. The composite modes bring ANSI_QUOTES back when the session's list
    // is set again unless they go too.
    void serverModeWithAnsiQuotes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("ANSI_QUOTES") << "ANSI_QUOTES";
        QTest::newRow("ANSI") << "ANSI";
        QTest::newRow("ANSI_QUOTES with others") << "STRICT_TRANS_TABLES,ANSI_QUOTES,NO_BACKSLASH_ESCAPES";
        // These are composite modes: setting one makes the server add several others to its list,
        // ANSI_QUOTES among them.
        for (const char* composite : {"ORACLE", "MSSQL", "POSTGRESQL", "DB2", "MAXDB"})
            QTest::newRow(composite) << QString::fromLatin1(composite);
        QTest::newRow("ORACLE with NO_BACKSLASH_ESCAPES") << "ORACLE,NO_BACKSLASH_ESCAPES";
    }
    void serverModeWithAnsiQuotes()
    {
        QFETCH(QString, mode);
        const QString saved = admin->value(QStringLiteral("SELECT @@GLOBAL.sql_mode"));
        // A global mode applies only to sessions opened afterwards, so it is set before
        // start_session.
        admin->exec(QStringLiteral("SET GLOBAL sql_mode='%1'").arg(mode));
        // The guard runs on every way out, including the return of a failed check, so the saved
        // mode is restored for later tests.
        const auto restore = qScopeGuard([&] { admin->exec(QStringLiteral("SET GLOBAL sql_mode='%1'").arg(saved)); });
        // Confirms the precondition: if the server did not expand a composite such as ORACLE to
        // include ANSI_QUOTES, the row would test nothing.
        QVERIFY2(admin->value(QStringLiteral("SELECT @@GLOBAL.sql_mode")).contains(QStringLiteral("ANSI_QUOTES")),
                 qPrintable(admin->value(QStringLiteral("SELECT @@GLOBAL.sql_mode"))));
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
        Result r = select(QStringLiteral("SELECT @@SESSION.sql_mode"));
        QVERIFY(r.next());
        const QString session = r.value(0);
        // The shorter word catches both ANSI and ANSI_QUOTES.
        QVERIFY2(!session.contains(QStringLiteral("ANSI")), qPrintable(session));
        for (const char* composite : {"ORACLE", "MSSQL", "POSTGRESQL", "DB2", "MAXDB"})
            QVERIFY2(!session.split(QLatin1Char(',')).contains(QLatin1String(composite)), qPrintable(session));
        // Unrelated modes must survive. This one decides whether a backslash inside quoted text is
        // an escape, so losing it would change how values are read.
        if (mode.contains(QStringLiteral("NO_BACKSLASH")))
            QVERIFY(session.contains(QStringLiteral("NO_BACKSLASH_ESCAPES")));

        // A write as the first statement of a session waits for the set-up: a fresh session.
        Connection c;
        QVERIFY(c.connect(server_host(), QStringLiteral("px_school"), QStringLiteral("58213"), QString::fromLatin1(Fixture::school), 5, 5));
        // The value "name" is also a column of this table. Read as an identifier it would copy the
        // pupil's name into the street, giving "Иванов Иван Иванович" instead of the four letters.
        QVERIFY2(c.exec(QStringLiteral("UPDATE ls SET adr_street=") + c.quote(QStringLiteral("name")) + QStringLiteral(" WHERE nomer_ls=")
                        + c.quote(QStringLiteral("7001"))),
                 qPrintable(c.lastError()));
        QCOMPARE(c.affectedRows(), 1u);
        // Read back over the admin connection, so the check does not depend on the mode of the
        // session that wrote the value.
        QCOMPARE(admin->value(QStringLiteral("SELECT adr_street FROM school_t.ls WHERE nomer_ls='7001'")), QStringLiteral("name"));
    }

    // A server that refuses a session's set-up of its mode (here the account's statements of
    // the hour are used up) ends the run as a refused login does, in the server's words, and
    // the connection is closed rather than used in the server's own mode.
    void refusedSessionSetUp_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("central") << "central";
        QTest::newRow("school") << "school";
    }
    void refusedSessionSetUp()
    {
        QFETCH(QString, which);
        const bool central = which == QLatin1String("central");
        // The school's login is taken from the same directory row that the program uses for its
        // school connection.
        const QString user = central ? QString::fromLatin1(kCentralUser) : admin->value(QStringLiteral("SELECT db_username FROM serverpx.db"));
        const QString password = central ? QString::fromLatin1(kCentralPassword) : admin->value(QStringLiteral("SELECT db_passwd FROM serverpx.db"));
        const QString database = central ? QStringLiteral("serverpx") : admin->value(QStringLiteral("SELECT db_name FROM serverpx.db"));
        // arg() replaces only %1. The lone % after the @ is the SQL wildcard for any host and
        // stays as it is.
        admin->exec(QStringLiteral("ALTER USER '%1'@'%' WITH MAX_QUERIES_PER_HOUR 1").arg(user));
        // A limit of 0 means unlimited, and the flush clears the counts already used. Without
        // both, later tests using this account could still be refused.
        const auto restore = qScopeGuard([&] {
            admin->exec(QStringLiteral("ALTER USER '%1'@'%' WITH MAX_QUERIES_PER_HOUR 0").arg(user));
            admin->exec(QStringLiteral("FLUSH USER_RESOURCES"));
        });
        // The hour's one statement goes to another session of the same account.
        Connection other;
        QVERIFY(other.connect(server_host(), user, password, database, 5, 5));
        // The result is not checked, because this session's own set-up may already have used the
        // one statement. The allowance is spent either way.
        other.exec(QStringLiteral("SELECT 1"));

        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        // The password was accepted, yet the stage is 0, the same as for a refused login.
        QCOMPARE(int(pxtest::session().lastStart().stage), 0);
        const QString l1 = controls(w).statusLine->text();
        QVERIFY2(l1.startsWith(QStringLiteral("Ошибка! User '%1' has exceeded the 'max_queries_per_hour' resource").arg(user)), qPrintable(l1));
        const Connection& refused = central ? pxtest::session().centralConnection() : pxtest::session().schoolConnection();
        // The connection remembers why it was closed, so sessionRefused() still answers after
        // isOpen() has become false.
        QVERIFY(refused.sessionRefused());
        QVERIFY(!refused.isOpen());
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик:"));
    }

    // Missing rows leave what they would have set as it was.
    void missingRows_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("l1tail");
        QTest::addColumn<bool>("account");
        QTest::addColumn<bool>("sync");
        // The synchronisation time is lost with this row, while the school, the class and the
        // pupil still load.
        QTest::newRow("no db_tables row") << "DELETE FROM serverpx.db_tables"
                                          << ",      Школа №7,      Класс: 5А" << true << false;
        // The school's name disappears from the status line, but the class stays because it comes
        // from another table.
        QTest::newRow("no param row") << "DELETE FROM school_t.param"
                                      << ",      Класс: 5А" << true << true;
        // The class row still exists and is only marked as deleted, which is enough to leave it
        // out.
        QTest::newRow("class deleted") << "UPDATE school_t.vk SET del=TRUE"
                                       << ",      Школа №7" << true << true;
    }
    void missingRows()
    {
        QFETCH(QString, setup);
        QFETCH(QString, l1tail);
        QFETCH(bool, account);
        QFETCH(bool, sync);
        admin->exec(setup);
        MainWindow w(pxtest::session());
        // A marker text put in before the run tells a line that was left alone from one that was
        // rewritten.
        w.showSyncLine("before");
        pxtest::start_session(w);
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QCOMPARE(controls(w).statusLine->text(), connectedLine(l1tail));
        QCOMPARE(controls(w).pupilLabel->text(), account ? QStringLiteral("Ученик: Иванов Иван Иванович") : QStringLiteral("Ученик:"));
        QCOMPARE(controls(w).syncLine->text(), sync ? QStringLiteral("Дата и время последней синхронизации со школьной БД:  2026-12-14 15:42:07") : QStringLiteral("before"));
        // Unlike the label, which keeps the marker, the session has its own default text for a
        // time that was never read.
        QCOMPARE(pxtest::session().lastSync(), sync ? QStringLiteral("2026-12-14 15:42:07") : QStringLiteral("Не известно..."));
    }

    // Fields keep the previous run's values when a later run does not reach them.
    void laterRunKeepsValues()
    {
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        // Changed between two runs of the same session: the account is marked as deleted and the
        // parameters row is gone, so the second run finds neither.
        admin->exec(QStringLiteral("UPDATE school_t.ls SET del=TRUE; DELETE FROM school_t.param"));
        pxtest::start_session(w);
        // Missing rows are not a connection failure, so the stage is still 2 and cannot be used to
        // tell whether the values are fresh.
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QCOMPARE(pxtest::session().account().name, QStringLiteral("Иванов Иван Иванович"));
        QVERIFY(pxtest::session().offersMeal(1));
        QCOMPARE(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Иванов Иван Иванович"));
    }

    // A second run keeps both connections: the server never sees more than one of each kind.
    void twoRunsKeepOneConnectionEach()
    {
        MainWindow w(pxtest::session());
        pxtest::start_session(w);
        // The thread id is given by the server to each connection, so a silent reconnect would
        // show up as a different number.
        const unsigned long firstCentral = pxtest::session().centralConnection().threadId(), firstSchool = pxtest::session().schoolConnection().threadId();
        pxtest::start_session(w);
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QCOMPARE(pxtest::session().centralConnection().threadId(), firstCentral);
        QCOMPARE(pxtest::session().schoolConnection().threadId(), firstSchool);
        // A closed connection may take a moment to leave the process list.
        QString central, school;
        // Waits up to about two seconds, 100 tries of 20 ms, and stops as soon as both counts are
        // 1. The counts are by user name, so connections still closing from earlier tests are
        // included too.
        for (int i = 0; i < 100; ++i) {
            central = admin->value(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER='px_central'"));
            school = admin->value(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER='px_school'"));
            if (central == "1" && school == "1")
                break;
            QTest::qWait(20);
        }
        // Checked after the loop, so a timeout fails with the last count that was seen.
        QCOMPARE(central, QStringLiteral("1"));
        QCOMPARE(school, QStringLiteral("1"));
    }
};

// Provides main(), which creates the application object that widgets need and runs the private
// slots. The moc file is included below because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(TstConnect)
#include "tst_connect.moc"
