// The program on a real network: the connections it keeps between activations, what it does
// when one of them went meanwhile, how many round trips an activation costs, and that a
// server which stops answering holds no call longer than the time-outs.
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "core/account_lines.h"
#include "core/calendar.h"
#include "core/gateway.h"
#include "core/main_loop.h"
#include "core/school/school.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/update.h"
#include "tests/harness/event_spy.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"
#include "windows/common/ui_support.h"

using namespace px;
using namespace pxtest;

namespace {

int port_of(const QString& url)
{
    return url.section(QLatin1Char(':'), -1).section(QLatin1Char('/'), 0, 0).toInt();
}

// What connect_and_load shows, and every text the status line showed on the way.
class StatusTrail : public pxtest::RecordingView {
public:
    void showStatus(const QString& t) override
    {
        RecordingView::showStatus(t);
        l1 << t;
    }
    // The pupil line as the main window would show it ("Ученик:" when no account was shown).
    QString pupilLine() const { return account ? px::account_lines(*account).pupil : QStringLiteral("Ученик:"); }
    QStringList l1;
    bool triedToConnect() const
    {
        return std::any_of(l1.begin(), l1.end(), [](const QString& t) { return t.startsWith(QStringLiteral("Попытка подключения к серверу:")); });
    }
};

// No wait in these tests may come near this: only a hang fails it.
constexpr qint64 kHangMs = 20000;

}   // namespace

class TstNetwork : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    Fixture fx;
    // The central server, the school's server (the same test server) and the update site,
    // each reached through its own proxy.
    std::unique_ptr<TcpProxy> central, school, site;
    QTemporaryDir folder;

    void route()
    {
        central = std::make_unique<TcpProxy>(server_port());
        school = std::make_unique<TcpProxy>(server_port());
        // The cases here read the protocol's bytes (what a statement meets, what a turn is):
        // the proxies show the database servers without TLS (their default), and the sessions
        // go in the clear. tlsRoundTrips measures what encryption adds.
        site = std::make_unique<TcpProxy>(port_of(quiet_update_site().url()));
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(school->host()));
        settings().central_host = central->host();
        settings().update_site = QStringLiteral("http://") + site->host();
        settings().connect_timeout = 2;
        settings().read_timeout = 1;
    }

    bool load(StatusTrail& view)
    {
        px::SessionAccess::account(pxtest::session()).number = settings().bound_account;
        pxtest::start_session(view);
        return pxtest::session().lastStart().ok();
    }

    // The network part of the main window's start-up sequence, through the core routines:
    // the update site, the connection and account, the working day, both ledgers.
    bool activation()
    {
        UpdatePlace place;
        place.folder = QDir::toNativeSeparators(folder.path() + QLatin1Char('/'));
        place.start_script = false;
        if (!probe_update_site() || check_for_update(QStringLiteral("poldix_user"), place))
            return false;
        StatusTrail view;
        if (!load(view))
            return false;
        px::SessionAccess::setToday(pxtest::session(), QDate(2026, 12, 14));
        px::SessionAccess::setNextWorkDay(pxtest::session(), px::next_work_day(pxtest::session().today()));
        return school::receipts(pxtest::session().account().number, 20).ok() && school::write_offs(pxtest::session().account().number).ok();
    }

    int initDbCount() { return admin->value(QStringLiteral("SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Init DB'")).toInt(); }

    // Waits until the server has let go of a connection it was told to end.
    bool gone(unsigned long threadId)
    {
        return QTest::qWaitFor([&] {
            return admin->value(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=%1").arg(threadId)) == QLatin1String("0");
        });
    }

private slots:
    void initTestCase()
    {
        admin = std::make_unique<Admin>();
    }
    void init()
    {
        fx = standard_fixture(*admin);
        pxtest::new_session();
        use_test_settings();
        route();
    }
    void cleanup()
    {
        pxtest::new_session();
        central.reset();
        school.reset();
        site.reset();
    }

    // An activation after a start-up keeps both connections: no handshake, no login, no
    // database selected apart, the same statements in the same order, and the update check
    // asked again. (How many round trips each takes on a slow link is bench_network's.)
    void activationKeepsConnections()
    {
        QueryLog log(*admin);
        quiet_update_site().clearRequests();
        struct Figures {
            bool ok;
            int connections, initDb;
        };
        auto measure = [&] {
            for (TcpProxy* p : {central.get(), school.get(), site.get()})
                p->resetCounts();
            const int initBefore = initDbCount();
            const bool ok = activation();
            return Figures{ok, central->connections() + school->connections(), initDbCount() - initBefore};
        };
        const Figures first = measure();
        QVERIFY(first.ok);
        const unsigned long c = pxtest::session().centralConnection().threadId(), s = pxtest::session().schoolConnection().threadId();
        const QStringList firstCentral = log.of(c), firstSchool = log.of(s);
        const Figures second = measure();
        QVERIFY(second.ok);

        QCOMPARE(first.connections, 2);
        QCOMPARE(second.connections, 0);
        QCOMPARE(first.initDb + second.initDb, 0);
        QCOMPARE(pxtest::session().centralConnection().threadId(), c);
        QCOMPARE(pxtest::session().schoolConnection().threadId(), s);
        QCOMPARE(quiet_update_site().requests(),
                 (QStringList{"HEAD /", "GET /updates/poldix_user.ver", "HEAD /", "GET /updates/poldix_user.ver"}));

        // Each session's set-up reached the server before anything else of that session.
        QVERIFY2(firstCentral.value(0).startsWith(QStringLiteral("SET SESSION sql_mode")), qPrintable(firstCentral.join('\n')));
        QVERIFY2(firstSchool.value(0).startsWith(QStringLiteral("SET SESSION sql_mode")), qPrintable(firstSchool.join('\n')));
        // The statements themselves: those of the first run but its session set-ups.
        QStringList expectedCentral = firstCentral, expectedSchool = firstSchool;
        for (QStringList* l : {&expectedCentral, &expectedSchool})
            l->removeIf([](const QString& q) { return q.startsWith(QStringLiteral("SET SESSION sql_mode")); });
        QCOMPARE(expectedCentral.size(), firstCentral.size() - 1);
        QCOMPARE(log.of(c).mid(firstCentral.size()), expectedCentral);
        QCOMPARE(log.of(s).mid(firstSchool.size()), expectedSchool);
    }

    // What encryption adds to a start-up on the same slow link: the connects' TLS handshakes,
    // and nothing once the connections are kept. The figures go to the log.
    void tlsRoundTrips()
    {
        struct Figures {
            bool ok;
            int db, site;
        };
        auto measure = [&] {
            for (TcpProxy* p : {central.get(), school.get(), site.get()}) {
                p->setLink(25, 20);
                p->resetCounts();
            }
            const bool ok = activation();
            return Figures{ok, central->roundTrips() + school->roundTrips(), site->roundTrips()};
        };
        const Figures plainFirst = measure(), plainNext = measure();
        QVERIFY(plainFirst.ok && plainNext.ok);
        QVERIFY(!pxtest::session().centralConnection().encrypted() && !pxtest::session().schoolConnection().encrypted());
        pxtest::new_session();
        route();
        central->hideTls(false);
        school->hideTls(false);
        const Figures tlsFirst = measure(), tlsNext = measure();
        QVERIFY(tlsFirst.ok && tlsNext.ok);
        for (Connection* c : {&pxtest::session().centralConnection(), &pxtest::session().schoolConnection()}) {
            QVERIFY(c->exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")));
            Result r = c->storeResult();
            QVERIFY(r.next());
            QVERIFY2(!r.value(1).isEmpty(), "the session is not encrypted");
        }
        qInfo("start-up round trips: plain %d database + %d site = %d; TLS %d database + %d site = %d (%+d per connection)",
              plainFirst.db, plainFirst.site, plainFirst.db + plainFirst.site, tlsFirst.db, tlsFirst.site, tlsFirst.db + tlsFirst.site,
              (tlsFirst.db - plainFirst.db) / 2);
        qInfo("next activation database round trips: plain %d, TLS %d", plainNext.db, tlsNext.db);
        // The handshake costs the same on both connections, and kept connections nothing more.
        QCOMPARE((tlsFirst.db - plainFirst.db) % 2, 0);
        QVERIFY(tlsFirst.db > plainFirst.db);
        QCOMPARE(tlsNext.db, plainNext.db);
    }

    // A session's set-up of its mode goes out with the session's first statement: right
    // behind a read, without waiting for its answer (one turn), but answered before a
    // statement that writes is sent (two turns). The server runs it first either way, so a
    // server whose mode reads double-quoted text as names still gets values.
    void setUpGoesWithFirstQuery_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("turns");
        QTest::addColumn<int>("rows");
        QTest::newRow("a read") << "select name from ls WHERE  NOT del AND nomer_ls=\"7001\"" << 1 << 1;
        QTest::newRow("a write") << "SET @written=\"7001\"" << 2 << 0;
    }
    void setUpGoesWithFirstQuery()
    {
        QFETCH(QString, statement);
        QFETCH(int, turns);
        QFETCH(int, rows);
        const QString savedMode = admin->value(QStringLiteral("SELECT @@GLOBAL.sql_mode"));
        admin->exec(QStringLiteral("SET GLOBAL sql_mode='ANSI_QUOTES'"));
        const auto restore = qScopeGuard([&] { admin->exec(QStringLiteral("SET GLOBAL sql_mode='%1'").arg(savedMode)); });
        school->setLink(25, 20);
        QueryLog log(*admin);
        Connection c;
        QVERIFY(c.connect(school->host(), admin->value(QStringLiteral("SELECT db_username FROM serverpx.db")),
                          admin->value(QStringLiteral("SELECT db_passwd FROM serverpx.db")), QStringLiteral("school_t"), 5, 5));
        school->resetCounts();
        QVERIFY2(c.exec(statement), qPrintable(c.lastError()));
        QCOMPARE(school->roundTrips(), turns);
        Result r = c.storeResult();
        QCOMPARE(r.valid() ? int(r.rowCount()) : 0, rows);
        const QStringList seen = log.of(c.threadId());
        QCOMPARE(seen.size(), 2);
        QVERIFY2(seen[0].startsWith(QStringLiteral("SET SESSION sql_mode")), qPrintable(seen[0]));
        QCOMPARE(seen[1], statement);
    }

    // A kept connection whose link went meanwhile is replaced at the next run: the statement
    // that found it dead, a read, is sent once more on the new connection, and the account
    // loads as usual. A connection that answers is kept without a word of connecting.
    void deadConnectionIsReplaced_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("how");   // the server ends it, or the link is cut on the way
        QTest::newRow("central ended by the server") << "central"
                                                     << "kill";
        QTest::newRow("school ended by the server") << "school"
                                                    << "kill";
        QTest::newRow("central cut on the way") << "central"
                                                << "cut";
        QTest::newRow("school cut on the way") << "school"
                                               << "cut";
        QTest::newRow("both alive") << ""
                                    << "";
    }
    void deadConnectionIsReplaced()
    {
        QFETCH(QString, which);
        QFETCH(QString, how);
        StatusTrail first;
        QVERIFY(load(first));
        QVERIFY(first.triedToConnect());
        Connection& c = which == QLatin1String("central") ? pxtest::session().centralConnection() : pxtest::session().schoolConnection();
        TcpProxy* proxy = which.startsWith(QLatin1String("central")) ? central.get() : school.get();
        proxy->hideTls(!which.endsWith(QLatin1String("over TLS")));
        const unsigned long centralBefore = pxtest::session().centralConnection().threadId(), schoolBefore = pxtest::session().schoolConnection().threadId();
        const unsigned long before = c.threadId();
        if (how == QLatin1String("kill")) {
            admin->exec(QStringLiteral("KILL %1").arg(before));
            QVERIFY(gone(before));
        } else if (how == QLatin1String("cut")) {
            proxy->setMode(TcpProxy::Mode::Cut);
            QTest::qWait(300);   // the proxy closes what it holds
            proxy->setMode(TcpProxy::Mode::Forward);
        }
        QueryLog log(*admin);

        StatusTrail second;
        QVERIFY(load(second));
        QCOMPARE(second.status(),
                 QStringLiteral("Подключение выполнено.   Сервер:  %1,     База данных: school_t,      Школа №7,      Класс: 5А").arg(school->host()));
        QCOMPARE(second.pupilLine(), QStringLiteral("Ученик: Иванов Иван Иванович"));
        QCOMPARE(second.syncLine, QStringLiteral("Дата и время последней синхронизации со школьной БД:  2026-12-14 15:42:07"));
        if (which.isEmpty()) {
            QVERIFY(!second.triedToConnect());
            QCOMPARE(pxtest::session().centralConnection().threadId(), centralBefore);
            QCOMPARE(pxtest::session().schoolConnection().threadId(), schoolBefore);
            QCOMPARE(log.connections(QStringLiteral("px_central")) + log.connections(QStringLiteral("px_school")), 0);
            return;
        }
        // Connecting is shown again, for the connection that is opened anew only.
        QVERIFY(second.triedToConnect());
        QCOMPARE(second.l1.filter(QStringLiteral("Попытка подключения")).size(), 1);
        QVERIFY(c.threadId() != before);
        QCOMPARE(log.connections(QStringLiteral("px_central")), which == QLatin1String("central") ? 1 : 0);
        QCOMPARE(log.connections(QStringLiteral("px_school")), which == QLatin1String("school") ? 1 : 0);
        // The statement that found the link dead never reached the server: it arrives once.
        const QString firstRead = which == QLatin1String("central") ? QStringLiteral("SELECT db_name,") : QStringLiteral("select name_predpr,");
        QCOMPARE(log.queries(c.threadId(), firstRead).size(), 1);
        QCOMPARE(log.queries(0, firstRead).size(), 1);
    }

    // The directory names another server, login or database for the school: the kept school
    // connection makes way for a new one.
    void changedDirectoryMakesNewConnection_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another server") << "host";
        QTest::newRow("another password") << "password";
        QTest::newRow("another database") << "database";
    }
    void changedDirectoryMakesNewConnection()
    {
        QFETCH(QString, change);
        StatusTrail first;
        QVERIFY(load(first));
        const unsigned long before = pxtest::session().schoolConnection().threadId();
        TcpProxy other(server_port());
        QString database = QStringLiteral("school_t"), host = school->host();
        if (change == QLatin1String("host")) {
            host = other.host();
            admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(host));
        } else if (change == QLatin1String("password")) {
            admin->exec(QStringLiteral("SET PASSWORD FOR 'px_school'@'%' = PASSWORD('61111'); UPDATE serverpx.db SET db_passwd='61111'"));
        } else {
            database = QStringLiteral("school_u");
            create_school(*admin, database, QStringLiteral("px_school"), QStringLiteral("58213"));
            admin->exec(QStringLiteral("INSERT INTO school_u.param SELECT * FROM school_t.param; INSERT INTO school_u.vk SELECT * FROM school_t.vk;"
                                       "INSERT INTO school_u.ls SELECT * FROM school_t.ls; UPDATE school_u.ls SET name='Петров Пётр';"
                                       "UPDATE serverpx.db SET db_name='school_u'"));
        }
        StatusTrail second;
        const bool loaded = load(second);
        if (change == QLatin1String("password"))
            admin->exec(QStringLiteral("SET PASSWORD FOR 'px_school'@'%' = PASSWORD('58213')"));
        if (change == QLatin1String("database"))
            admin->exec(QStringLiteral("DROP DATABASE school_u"));
        QVERIFY(loaded);
        QVERIFY(pxtest::session().schoolConnection().threadId() != before);
        QVERIFY(gone(before));
        QCOMPARE(other.accepted(), change == QLatin1String("host") ? 1 : 0);
        QVERIFY2(second.status().startsWith(QStringLiteral("Подключение выполнено.   Сервер:  %1,     База данных: %2,").arg(host, database)),
                 qPrintable(second.status()));
        QCOMPARE(second.pupilLine(),
                 change == QLatin1String("database") ? QStringLiteral("Ученик: Петров Пётр") : QStringLiteral("Ученик: Иванов Иван Иванович"));
        pxtest::new_session();
    }

    // A kept connection found dead, and opening it anew fails: the status line says why, as
    // for any failed connect, and the run ends without the account.
    void failedReconnectIsTold_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("l1");   // "^": starts with
        QTest::newRow("school server unreachable") << "school"
                                                   << "cut" << 0 << "^Ошибка! Lost connection to server at 'handshake: reading initial communication packet'";
        QTest::newRow("school server refuses the login") << "school"
                                                         << "password" << 0 << "^Ошибка! Access denied for user 'px_school'@'127.0.0.1' (using password: YES)";
        QTest::newRow("school database gone") << "school"
                                              << "database" << 1 << "Ошибка. Где база?";
        QTest::newRow("central server unreachable") << "central"
                                                    << "cut" << 0 << "^Ошибка! Lost connection to server at 'handshake: reading initial communication packet'";
        QTest::newRow("central database gone") << "central"
                                               << "database" << 1 << "Ошибка. Что с сервером?";
    }
    void failedReconnectIsTold()
    {
        QFETCH(QString, which);
        QFETCH(QString, fault);
        QFETCH(int, stage);
        QFETCH(QString, l1);
        StatusTrail first;
        QVERIFY(load(first));
        Connection& c = which == QLatin1String("central") ? pxtest::session().centralConnection() : pxtest::session().schoolConnection();
        TcpProxy* proxy = which.startsWith(QLatin1String("central")) ? central.get() : school.get();
        proxy->hideTls(!which.endsWith(QLatin1String("over TLS")));
        if (fault == QLatin1String("cut")) {
            proxy->setMode(TcpProxy::Mode::Cut);   // the kept link and every new one
        } else {
            if (fault == QLatin1String("password"))
                admin->exec(QStringLiteral("SET PASSWORD FOR 'px_school'@'%' = PASSWORD('61111')"));
            else
                admin->exec(QStringLiteral("DROP DATABASE %1").arg(which == QLatin1String("central") ? QStringLiteral("serverpx") : QStringLiteral("school_t")));
            const unsigned long id = c.threadId();
            admin->exec(QStringLiteral("KILL %1").arg(id));
            QVERIFY(gone(id));
        }
        StatusTrail second;
        const bool loaded = load(second);
        if (fault == QLatin1String("password"))
            admin->exec(QStringLiteral("SET PASSWORD FOR 'px_school'@'%' = PASSWORD('58213')"));
        QVERIFY(!loaded);
        QCOMPARE(int(pxtest::session().lastStart().stage), stage);
        const QString got = second.status();
        if (l1.startsWith(QLatin1Char('^')))
            QVERIFY2(got.startsWith(l1.mid(1)), qPrintable(got));
        else
            QCOMPARE(got, l1);
        QVERIFY(second.triedToConnect());
        QCOMPARE(second.pupilLine(), QStringLiteral("Ученик:"));
    }

    // A server that stops answering in the middle of a statement: the statement ends as a
    // lost link after the read time-out. The rest of the same action does not wait again
    // (no new connection is tried); the next action, with the server back, reconnects.
    void silentServerHoldsOneQueryOnly()
    {
        StatusTrail view;
        QVERIFY(load(view));
        const int connections = school->accepted();
        school->armOnClientData(QByteArray("from vk WHERE"), TcpProxy::Mode::Stall);
        QElapsedTimer t;
        t.start();
        const QueryOutcome first = run_query(QStringLiteral("select name from vk WHERE NOT del"));
        const QueryOutcome second = run_query(QStringLiteral("select name from ls WHERE NOT del"));
        const qint64 ms = t.elapsed();
        QVERIFY(school->armFired());
        QCOMPARE(first.status, QueryOutcome::Lost);
        QCOMPARE(second.status, QueryOutcome::Lost);
        QCOMPARE(school->accepted(), connections);
        QVERIFY2(ms < kHangMs, qPrintable(QString::number(ms)));
        qInfo("both statements ended after %lld ms (read_timeout 1 s)", ms);

        school->setMode(TcpProxy::Mode::Forward);
        QCoreApplication::processEvents();   // the action ends: the program is back in its loop
        Result r = select(QStringLiteral("select name from ls WHERE NOT del"));
        QVERIFY(r.next());
        QCOMPARE(r.value(0), QStringLiteral("Иванов Иван Иванович"));
        QCOMPARE(school->accepted(), connections + 1);
    }

    // A server that falls silent at any step of connecting or loading: the run ends with the
    // link lost and the status line saying so, each wait within the time-outs, and the next
    // run, with the server back, loads the account.
    void silentServerAtEachStep_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QByteArray>("pattern");   // the bytes that meet the silence; empty: from the start
        QTest::addColumn<int>("stage");
        QTest::newRow("central: the greeting") << "central" << QByteArray() << 0;
        // The library runs the TLS handshake blocking, within its own connect_timeout.
        QTest::newRow("central over TLS: the handshake") << "central over TLS" << QByteArray("\x16\x03\x01", 3) << 0;
        QTest::newRow("central: the login") << "central" << QByteArray("px_central") << 0;
        QTest::newRow("central: the session set-up, with the directory") << "central" << QByteArray("SET SESSION sql_mode") << 1;
        QTest::newRow("central: the directory") << "central" << QByteArray("FROM db WHERE") << 1;
        QTest::newRow("school: the greeting") << "school" << QByteArray() << 0;
        QTest::newRow("school: the login") << "school" << QByteArray("px_school") << 0;
        QTest::newRow("school: the session set-up, with the school's name") << "school" << QByteArray("SET SESSION sql_mode") << 2;
        QTest::newRow("school: the account") << "school" << QByteArray("from ls") << 2;
    }
    void silentServerAtEachStep()
    {
        QFETCH(QString, which);
        QFETCH(QByteArray, pattern);
        QFETCH(int, stage);
        TcpProxy* proxy = which.startsWith(QLatin1String("central")) ? central.get() : school.get();
        proxy->hideTls(!which.endsWith(QLatin1String("over TLS")));
        if (pattern.isEmpty())
            proxy->setMode(TcpProxy::Mode::Stall);
        else
            proxy->armOnClientData(pattern, TcpProxy::Mode::Stall);
        StatusTrail view;
        QElapsedTimer t;
        t.start();
        QVERIFY(!load(view) || stage == 2);
        const qint64 ms = t.elapsed();
        QVERIFY(pattern.isEmpty() || proxy->armFired());
        qInfo("ended after %lld ms: %s", ms, qPrintable(view.status()));
        QVERIFY2(ms < kHangMs, qPrintable(QString::number(ms)));
        QCOMPARE(int(pxtest::session().lastStart().stage), stage);
        if (stage == 0) {
            const QString expected = which.endsWith(QLatin1String("over TLS"))
                ? QStringLiteral("Ошибка! Защищённое соединение с сервером 127.0.0.1 не установлено: ")
                : QStringLiteral("Ошибка! Lost connection");
            QVERIFY2(view.status().startsWith(expected), qPrintable(view.status()));
        }
        QVERIFY(!view.account);

        proxy->setMode(TcpProxy::Mode::Forward);
        QCoreApplication::processEvents();
        StatusTrail next;
        QVERIFY(load(next));
        QCOMPARE(next.pupilLine(), QStringLiteral("Ученик: Иванов Иван Иванович"));
    }
    // While the session waits on a silent server, the program's thread is free: a window
    // paints, a key is typed at once, a timer fires, under the busy cursor. The answer still
    // comes within the read time-out, and the cursor then comes back.
    void sessionWaitLeavesProgramFree_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("statement") << "statement";
        // The library leaves a TLS session's socket blocking: its wait too must end in time.
        QTest::newRow("statement over TLS") << "statement over TLS";
        QTest::newRow("connect") << "connect";
        QTest::newRow("update request") << "update request";
    }
    void sessionWaitLeavesProgramFree()
    {
        QFETCH(QString, what);
        const bool tls = what == QLatin1String("statement over TLS");
        const bool update = what == QLatin1String("update request");
        for (TcpProxy* p : {central.get(), school.get()})
            p->hideTls(!tls);
        px::Session& session = pxtest::session();
        show_busy_cursor_while_working(session);
        StatusTrail view;
        if (what != QLatin1String("connect"))
            QVERIFY(load(view));
        QVERIFY(pxtest::wait_idle());
        QTRY_VERIFY(!QGuiApplication::overrideCursor());

        QLineEdit edit;
        bool answered = false, failed = false;
        QElapsedTimer t;
        t.start();
        if (update) {
            settings().update_timeout = 2;
            site->setMode(TcpProxy::Mode::Stall);
            session.ask(
                &edit, [] { return probe_update_site(); },
                [&](bool reachable) {
                    answered = true;
                    failed = !reachable;
                });
        } else if (what == QLatin1String("connect")) {
            central->setMode(TcpProxy::Mode::Stall);
            px::SessionAccess::account(session).number = settings().bound_account;
            session.start(settings().bound_account, view, &edit, [&](const StartupOutcome& o) {
                answered = true;
                failed = !o.ok();
            });
        } else {
            if (tls)
                school->setMode(TcpProxy::Mode::Stall);   // the statement's bytes cannot be told apart
            else
                school->armOnClientData(QByteArray("from vk WHERE"), TcpProxy::Mode::Stall);
            QVERIFY(!tls || session.schoolConnection().encrypted());
            session.ask(
                &edit, [] { return run_query(QStringLiteral("select name from vk WHERE NOT del")).status; },
                [&](QueryOutcome::Status status) {
                    answered = true;
                    failed = status == QueryOutcome::Lost;
                });
        }
        QVERIFY(session.busy());
        int paints = 0;
        EventSpy spy(&edit, [&](QEvent* e) {
            if (e->type() == QEvent::Paint)
                ++paints;
        });
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        bool timerRan = false;
        QTimer::singleShot(1, &edit, [&] { timerRan = true; });
        edit.setFocus();
        QTest::keyClick(&edit, Qt::Key_A);
        QTRY_VERIFY(timerRan);
        // All of it while the server is still silent.
        QVERIFY(!answered);
        QVERIFY(session.busy());
        QVERIFY(paints > 0);
        QCOMPARE(edit.text(), QStringLiteral("a"));
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(int(QGuiApplication::overrideCursor()->shape()), int(Qt::WaitCursor));

        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY(failed);
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
        QTRY_VERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TstNetwork)
#include "tst_network.moc"
