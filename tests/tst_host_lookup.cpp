// Host names of the database servers: looked up away from the window, within the connect's
// time-out, their addresses raced, messages naming the host as the settings give it, and the
// server's certificate checked against the name rather than the address.
//
// The cases need a resolver of their own: the test runs itself again in a mount namespace
// where /etc/hosts names a few test hosts and /etc/resolv.conf points at a loopback port that
// takes queries and never answers (root and unshare(1) needed; skipped otherwise).
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <errmsg.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/account_lines.h"
#include "core/host_lookup.h"
#include "core/main_loop.h"
#include "core/mysql.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/event_spy.h"
#include "tests/harness/testdb.h"
#include "windows/common/ui_support.h"

using namespace px;
using namespace pxtest;

namespace {

const char* const kInside = "POLDIX_TEST_RESOLVER_NAMESPACE";
const char* const kSilentResolver = "127.0.0.77";

bool inside() { return qEnvironmentVariableIsSet(kInside); }

// No wait here may come near this: the silent resolver's own time-out is far beyond it.
constexpr qint64 kHangMs = 15000;

}   // namespace

class TstHostLookup : public QObject {
    Q_OBJECT

private slots:
    // Outside: the namespace is made and this test runs in it; its verdict is this one's.
    void inNamespace()
    {
        if (inside())
            QSKIP("already inside");
        if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("needs root and unshare(1) for a resolver of its own");
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(udp >= 0);
        const auto closeUdp = qScopeGuard([udp] { close(udp); });
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        inet_pton(AF_INET, kSilentResolver, &at.sin_addr);
        if (bind(udp, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
            QSKIP("the silent resolver's port is taken");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile resolv(dir.filePath(QStringLiteral("resolv.conf"))), hosts(dir.filePath(QStringLiteral("hosts")));
        QVERIFY(resolv.open(QIODevice::WriteOnly) && hosts.open(QIODevice::WriteOnly));
        resolv.write(QByteArray("nameserver ") + kSilentResolver + "\noptions timeout:30 attempts:2\n");
        hosts.write("127.0.0.1 localhost\n"
                    "127.0.0.1 school.poldix.test\n"
                    "::1 two.poldix.test\n"
                    "127.0.0.1 two.poldix.test\n"
                    "127.0.0.1 tls.poldix.test\n"
                    "::1 race.poldix.test\n"
                    "127.0.0.1 race.poldix.test\n");
        resolv.close();
        hosts.close();

        // The namespace and the two mounts first on their own: where they cannot be made, skip.
        const auto inNamespace = [&](const QString& program, QProcess& run) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kInside), QStringLiteral("1"));
            run.setProcessEnvironment(env);
            run.start(QStringLiteral("unshare"),
                      {QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/hosts && exec \"$3\""),
                       QStringLiteral("sh"), resolv.fileName(), hosts.fileName(), program});
            return run.waitForFinished(240000) && run.exitStatus() == QProcess::NormalExit;
        };
        QProcess probe;
        if (!inNamespace(QStringLiteral("true"), probe) || probe.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("no mount namespace here: ") + QString::fromLocal8Bit(probe.readAllStandardError())));
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        QVERIFY(inNamespace(QCoreApplication::applicationFilePath(), run));
        QCOMPARE(run.exitCode(), 0);
    }

    // Inside: the names of /etc/hosts and a name only the silent resolver could answer.
    void lookUp()
    {
        if (!inside())
            QSKIP("runs in the namespace");
        const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(5); };
        HostLookup listed = look_up_host("two.poldix.test", soon());
        QCOMPARE(int(listed.status), int(HostLookup::Found));
        QVERIFY(listed.lookedUp);
        std::sort(listed.addresses.begin(), listed.addresses.end());
        QCOMPARE(listed.addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
        for (const char* given : {"127.0.0.1", "::1", "localhost", ""}) {
            const HostLookup asIs = look_up_host(given, soon());
            QCOMPARE(int(asIs.status), int(HostLookup::Found));
            QVERIFY(!asIs.lookedUp);
            QCOMPARE(asIs.addresses, std::vector<std::string>{given});
        }

        QElapsedTimer t;
        t.start();
        const HostLookup silent = look_up_host("central.poldix.test", std::chrono::steady_clock::now() + std::chrono::seconds(1));
        QVERIFY2(t.elapsed() < kHangMs, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(int(silent.status), int(HostLookup::TimedOut));
        QCOMPARE(silent.error, EAI_AGAIN);
    }

    // A connect by name reaches the server through the first address that answers; one that
    // reaches none, or whose name finds no answer, says so with the host's name.
    void connectByName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<unsigned>("error");
        QTest::addColumn<QString>("message");
        const QString port = QString::number(server_port());
        QTest::newRow("one address") << "school.poldix.test:" + port << true << 0u << QString();
        QTest::newRow("the first address refused, the second answers") << "two.poldix.test:" + port << true << 0u << QString();
        QTest::newRow("nothing listens") << QStringLiteral("school.poldix.test:1") << false << unsigned(CR_CONNECTION_ERROR)
                                         << QStringLiteral("Can't connect to server on 'school.poldix.test' (111)");
        QTest::newRow("the resolver is silent") << "central.poldix.test:" + port << false << unsigned(CR_UNKNOWN_HOST)
                                                << QStringLiteral("Unknown server host 'central.poldix.test' (%1)").arg(EAI_AGAIN);
    }
    void connectByName()
    {
        if (!inside())
            QSKIP("runs in the namespace");
        QFETCH(QString, host);
        QFETCH(bool, connects);
        QFETCH(unsigned, error);
        QFETCH(QString, message);
        // The server listens on 127.0.0.1 only: the name's other address, ::1, is refused.
        if (host.startsWith(QLatin1String("two."))
            && look_up_host("two.poldix.test", std::chrono::steady_clock::now() + std::chrono::seconds(5)).addresses.front() != "::1")
            QSKIP("this system does not put the IPv6 address first");
        Connection c;
        QElapsedTimer t;
        t.start();
        const bool connected = c.connect(host, QString::fromLatin1(kCentralUser), QString::fromLatin1(kCentralPassword),
                                         QStringLiteral("serverpx"), 2, 2);
        QVERIFY2(t.elapsed() < kHangMs, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(connected, connects);
        if (connects) {
            QVERIFY(c.exec(QStringLiteral("SELECT 1")));
            return;
        }
        QCOMPARE(c.lastErrno(), error);
        QCOMPARE(c.lastError(), message);
    }

    // In verify mode the certificate must carry the name the settings give, not just the
    // address it leads to: the test server's certificate names 127.0.0.1, tls.poldix.test and
    // localhost, and school.poldix.test leads to 127.0.0.1 too.
    void verifyByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");   // empty: connects
        QTest::newRow("the certificate's name") << "tls.poldix.test" << QString();
        QTest::newRow("another name of the same address")
            << "school.poldix.test" << QStringLiteral("Сертификат сервера school.poldix.test выдан на другое имя.");
    }
    void verifyByName()
    {
        if (!inside())
            QSKIP("runs in the namespace");
        QFETCH(QString, name);
        QFETCH(QString, message);
        Connection c;
        c.setTls(DbTls{DbTls::Verify, tls_authority()});
        const bool connected = c.connect(QStringLiteral("%1:%2").arg(name).arg(server_port()), QString::fromLatin1(kCentralUser),
                                         QString::fromLatin1(kCentralPassword), QStringLiteral("serverpx"), 2, 2);
        QCOMPARE(connected, message.isEmpty());
        if (connected) {
            QVERIFY(c.encrypted());
            QVERIFY(c.exec(QStringLiteral("SELECT 1")));
            return;
        }
        QCOMPARE(c.lastError(), message);
        QVERIFY(!c.isOpen());
    }

    // A name whose first address is silent (its SYNs are dropped: a listener whose queue is
    // full) and whose second is the server: the connects race, so the start-up does not wait
    // out the first address. One connect waiting for it would take the whole 10 s.
    void silentFirstAddress()
    {
        if (!inside())
            QSKIP("runs in the namespace");
        if (look_up_host("race.poldix.test", std::chrono::steady_clock::now() + std::chrono::seconds(5)).addresses.front() != "::1")
            QSKIP("this system does not put the IPv6 address first");
        const int silent = socket(AF_INET6, SOCK_STREAM, 0);
        QVERIFY(silent >= 0);
        std::vector<int> queued;
        const auto closeAll = qScopeGuard([&] {
            for (int fd : queued)
                close(fd);
            close(silent);
        });
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_port = htons(quint16(server_port()));
        at.sin6_addr = in6addr_loopback;
        if (bind(silent, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || listen(silent, 0) != 0)
            QSKIP("the silent address's port is taken");
        // Its queue filled: further connects get no answer at all.
        for (int i = 0; i < 3; ++i) {
            const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
            QVERIFY(fd >= 0);
            queued.push_back(fd);
            const int started = ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
            QVERIFY(started == 0 || errno == EINPROGRESS);
        }
        {
            const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
            QVERIFY(probe >= 0);
            const int started = ::connect(probe, reinterpret_cast<const sockaddr*>(&at), sizeof at);
            QVERIFY(started != 0 && errno == EINPROGRESS);
            pollfd p{probe, POLLOUT, 0};
            const int answered = poll(&p, 1, 500);
            close(probe);
            QCOMPARE(answered, 0);   // silent indeed
        }

        Admin admin;
        standard_fixture(admin);
        use_test_settings();
        const QString host = QStringLiteral("race.poldix.test:%1").arg(server_port());
        settings().central_host = host;
        settings().connect_timeout = 10;
        settings().read_timeout = 10;
        admin.exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(host));
        RecordingView view;
        QElapsedTimer t;
        t.start();
        pxtest::start_session(view);
        const qint64 ms = t.elapsed();
        qInfo("both connects by a name whose first address is silent: %lld ms", ms);
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QVERIFY(view.account);
        QCOMPARE(view.account->name, QStringLiteral("Иванов Иван Иванович"));
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
        pxtest::new_session();
    }

    // While the name waits on the silent resolver a window shown just before paints and the
    // pointer is the busy cursor; the start-up's first connect ends within its time-out with
    // the status line naming the host.
    void waitShows()
    {
        if (!inside())
            QSKIP("runs in the namespace");
        Admin admin;
        standard_fixture(admin);
        use_test_settings();
        settings().central_host = QStringLiteral("central.poldix.test:%1").arg(server_port());
        settings().connect_timeout = 2;
        settings().read_timeout = 2;
        show_busy_cursor_while_working(pxtest::session());

        bool waiting = false;
        int paints = 0;
        Qt::CursorShape shape = Qt::ArrowCursor;
        QLineEdit edit;
        EventSpy spy(&edit, [&](QEvent* e) {
            if (waiting && e->type() == QEvent::Paint) {
                ++paints;
                if (const QCursor* cursor = QGuiApplication::overrideCursor())
                    shape = cursor->shape();
            }
        });
        RecordingView view;
        waiting = true;
        edit.show();   // not yet painted: only the wait can let it
        QElapsedTimer t;
        t.start();
        pxtest::start_session(view);
        waiting = false;
        QVERIFY2(t.elapsed() < kHangMs, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(int(pxtest::session().lastStart().stage), 0);
        QVERIFY(!view.account);
        QCOMPARE(view.status(), QStringLiteral("Ошибка! Unknown server host 'central.poldix.test' (%1)").arg(EAI_AGAIN));
        QVERIFY(paints > 0);
        QCOMPARE(int(shape), int(Qt::WaitCursor));
        QTRY_VERIFY(!QGuiApplication::overrideCursor());
        pxtest::new_session();
    }
};

QTEST_MAIN(TstHostLookup)
#include "tst_host_lookup.moc"
