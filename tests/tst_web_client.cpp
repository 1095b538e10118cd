// The update site's HTTP client against sites that answer in every way HTTP/1.1 allows, and
// in some it does not: bodies by length, in chunks or to the end of the stream, interim
// answers, cut and malformed answers, kept and closed connections; and TLS with a trusted,
// an untrusted and a misnamed certificate.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "core/web_client.h"

using namespace px;

namespace {

// A loopback site that answers each request of a connection with the next of its canned
// answers, byte for byte, and closes the connection after an answer marked so (or when it has
// none left).
class ScriptedSite {
public:
    struct Answer {
        QByteArray bytes;
        bool closeAfter = false;
        bool reset = false;   // the connection is reset instead (after the bytes, if any)
    };
    explicit ScriptedSite(QList<Answer> answers) : answers_(std::move(answers))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            qFatal("the scripted site cannot listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedSite()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (const int c = connection_; c >= 0)
            ::shutdown(c, SHUT_RDWR);   // a connection the client keeps open
        ::close(fd_);
        thread_.join();
    }
    ScriptedSite(const ScriptedSite&) = delete;
    ScriptedSite& operator=(const ScriptedSite&) = delete;

    QString url(const char* path = "/") const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path)); }
    int accepted() const { return accepted_; }
    QList<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve()
    {
        qsizetype next = 0;
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            ++accepted_;
            connection_ = c;
            QByteArray in;
            for (;;) {
                char buf[4096];
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (end < 0) {
                    const auto n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    in.append(buf, n);
                    continue;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_ << in.left(end + 4);
                }
                in.remove(0, end + 4);
                if (next >= answers_.size())
                    break;
                const Answer& a = answers_[next++];
                ::send(c, a.bytes.constData(), size_t(a.bytes.size()), MSG_NOSIGNAL);
                if (a.reset) {
                    const linger now{1, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                }
                if (a.closeAfter || a.reset)
                    break;
            }
            connection_ = -1;
            ::close(c);
        }
    }

    QList<Answer> answers_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> connection_{-1};
    mutable std::mutex mutex_;
    QList<QByteArray> requests_;
};

web::Answer get(const QString& url, QByteArray& body, qint64 maxBody = -1)
{
    body.clear();
    web::Request r;
    r.url = url;
    r.timeoutSeconds = 5;
    r.userAgent = "agent/1";
    r.maxBody = maxBody;
    r.body = [&](const char* data, qsizetype size) {
        body.append(data, size);
        return true;
    };
    return web::perform(r);
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}   // namespace

class TstWebClient : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { web::close_connection(); }

    // One answer, then a second request: whether the answer left the connection usable is
    // seen in the connections the site accepted.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<qint64>("maxBody");
        QTest::addColumn<int>("status");   // 0: no answer
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("kept");

        const qint64 any = -1;
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << any << 200 << true << QByteArray("hello") << true;
        QTest::newRow("chunks, an extension, a trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nX-T: 1\r\n\r\n") << false << any << 200
            << true << QByteArray("hello world") << true;
        QTest::newRow("to the end, HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << true << any << 200 << true << QByteArray("hello") << false;
        QTest::newRow("HTTP/1.0, keep-alive") << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok") << false << any
                                              << 200 << true << QByteArray("ok") << true;
        QTest::newRow("Connection: close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok") << false << any << 200
                                           << true << QByteArray("ok") << false;
        QTest::newRow("interim answer first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << false
                                              << any << 200 << true << QByteArray("ok") << true;
        QTest::newRow("bytes beyond the answer") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n") << false << any << 200
                                                 << true << QByteArray("ok") << false;
        QTest::newRow("a coding besides a length: to the end")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 2\r\n\r\nokay") << true << any << 200 << true
            << QByteArray("okay") << false;
        QTest::newRow("not found, short page read past") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found") << false
                                                         << any << 404 << true << QByteArray() << true;
        QTest::newRow("not found, page to the end") << QByteArray("HTTP/1.1 404 Not Found\r\n\r\nnot found") << true << any << 404 << true
                                                    << QByteArray() << false;
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << any << 204 << true << QByteArray() << true;
        QTest::newRow("redirect not followed") << QByteArray("HTTP/1.1 301 Moved\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n") << false
                                               << any << 301 << true << QByteArray() << true;
        QTest::newRow("cut short of its length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << true << any << 200 << false
                                                 << QByteArray("hello") << false;
        QTest::newRow("cut within a chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nhello") << true << any << 200
                                            << false << QByteArray("hello") << false;
        QTest::newRow("chunk size not a number") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n") << false
                                                 << any << 200 << false << QByteArray() << false;
        QTest::newRow("two different lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc") << false << any
                                               << 0 << false << QByteArray() << false;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << true << any << 0 << false << QByteArray() << false;
        QTest::newRow("closed without an answer") << QByteArray() << true << any << 0 << false << QByteArray() << false;
        QTest::newRow("longer than allowed, by its length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << qint64(4)
                                                            << 200 << false << QByteArray() << false;
        QTest::newRow("longer than allowed, in chunks")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n") << false << qint64(4) << 200 << false
            << QByteArray("hel") << false;
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfter);
        QFETCH(qint64, maxBody);
        QFETCH(int, status);
        QFETCH(bool, complete);
        QFETCH(QByteArray, body);
        QFETCH(bool, kept);

        ScriptedSite site({{answer, closeAfter}, {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext", false}});
        QByteArray got;
        const web::Answer a = get(site.url("/updates/a.ver"), got, maxBody);
        QCOMPARE(a.status, status);
        QCOMPARE(a.complete(), complete);
        QCOMPARE(a.error.isEmpty(), complete);
        QCOMPARE(got, body);
        const QList<QByteArray> asked = site.requests();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0], QByteArray("GET /updates/a.ver HTTP/1.1\r\nHost: 127.0.0.1:") + QByteArray::number(QUrl(site.url()).port()) + "\r\nUser-Agent: agent/1\r\nAccept: */*\r\n\r\n");

        // The next request: on the same connection only when the answer allowed it.
        const web::Answer next = get(site.url("/b"), got);
        QVERIFY2(next.complete(), qPrintable(next.error));
        QCOMPARE(got, QByteArray("next"));
        QCOMPARE(site.accepted(), kept ? 1 : 2);
    }

    // A kept connection that the site closed while it was idle is replaced, not a failure.
    void closedWhileIdle()
    {
        ScriptedSite site({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true}, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false}});
        QByteArray got;
        QVERIFY(get(site.url(), got).complete());
        QTRY_COMPARE(site.accepted(), 1);
        QTest::qWait(50);   // the site's close arrives
        const web::Answer again = get(site.url(), got);
        QVERIFY2(again.complete(), qPrintable(again.error));
        QCOMPARE(site.accepted(), 2);
    }

    // A kept connection that the site resets instead of answering (its idle time-out struck
    // just as the request went): the request is sent once more on a new connection.
    void resetInsteadOfAnswer()
    {
        ScriptedSite site({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
                           {QByteArray(), false, true},
                           {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext", false}});
        QByteArray got;
        QVERIFY(get(site.url(), got).complete());
        const web::Answer again = get(site.url("/b"), got);
        QVERIFY2(again.complete(), qPrintable(again.error));
        QCOMPARE(got, QByteArray("next"));
        QCOMPARE(site.accepted(), 2);
        QCOMPARE(site.requests().size(), 3);
    }

    // HEAD reads no body, whatever length the head announces.
    void headHasNoBody()
    {
        ScriptedSite site({{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", false}, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false}});
        web::Request r;
        r.method = web::Method::Head;
        r.url = site.url("/poldix/");
        r.timeoutSeconds = 5;
        const web::Answer a = web::perform(r);
        QVERIFY2(a.complete(), qPrintable(a.error));
        QCOMPARE(a.status, 200);
        QVERIFY(site.requests().value(0).startsWith("HEAD /poldix/ HTTP/1.1\r\n"));
        QByteArray got;
        QVERIFY(get(site.url(), got).complete());
        QCOMPARE(got, QByteArray("ok"));
        QCOMPARE(site.accepted(), 1);
    }

    // TLS: the site's certificate must come from an authority the system trusts and name the
    // host asked for. The trusted authorities are the ones OpenSSL's SSL_CERT_FILE names.
    void tls_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("answered");
        QTest::newRow("trusted, names the address") << "good"
                                                    << "127.0.0.1" << true;
        QTest::newRow("trusted, names the host") << "named"
                                                 << "localhost" << true;
        QTest::newRow("trusted, names the host, asked by address") << "named"
                                                                   << "127.0.0.1" << false;
        QTest::newRow("trusted, names another host") << "misnamed"
                                                     << "127.0.0.1" << false;
        QTest::newRow("from an unknown authority") << "stranger"
                                                   << "127.0.0.1" << false;
    }
    void tls()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, host);
        QFETCH(bool, answered);
        static QTemporaryDir dir;
        const auto file = [](const QString& name) { return dir.filePath(name); };
        static bool made = false;
        if (!made) {
            const QString openssl = QStringLiteral("openssl");
            // An authority, certificates it signs for 127.0.0.1 and for another name, and a
            // certificate for 127.0.0.1 that signs itself.
            QVERIFY(run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test authority", "-keyout", file("ca.key"), "-out", file("ca.pem")}));
            for (const auto& [name, san] : {std::pair{QStringLiteral("good"), QStringLiteral("IP:127.0.0.1")},
                                            std::pair{QStringLiteral("named"), QStringLiteral("DNS:localhost")},
                                            std::pair{QStringLiteral("misnamed"), QStringLiteral("DNS:other.example")}}) {
                QVERIFY(run(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=site", "-keyout", file(name + ".key"), "-out", file(name + ".csr")}));
                QFile ext(file(name + ".ext"));
                QVERIFY(ext.open(QIODevice::WriteOnly));
                ext.write("subjectAltName=" + san.toLatin1() + "\n");
                ext.close();
                QVERIFY(run(openssl, {"x509", "-req", "-in", file(name + ".csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", file(name + ".ext"), "-out", file(name + ".pem")}));
            }
            QVERIFY(run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=stranger", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", file("stranger.key"), "-out", file("stranger.pem")}));
            qputenv("SSL_CERT_FILE", QFile::encodeName(file("ca.pem")));
            qputenv("SSL_CERT_DIR", QFile::encodeName(dir.path()));
            made = true;
        }
        httplib::SSLServer server(QFile::encodeName(file(certificate + ".pem")).constData(), QFile::encodeName(file(certificate + ".key")).constData());
        QVERIFY(server.is_valid());
        server.Get("/updates/a.ver", [](const httplib::Request&, httplib::Response& res) { res.set_content("1.1.6.24\r\n", "text/plain"); });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread t([&] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QByteArray got;
        const web::Answer a = get(QStringLiteral("https://%1:%2/updates/a.ver").arg(host).arg(port), got);
        web::close_connection();
        server.stop();
        t.join();
        QCOMPARE(a.complete(), answered);
        if (answered) {
            QCOMPARE(a.status, 200);
            QCOMPARE(got, QByteArray("1.1.6.24\r\n"));
        } else {
            QCOMPARE(a.status, 0);
            QVERIFY2(a.error.startsWith(QStringLiteral("TLS: сертификат сайта не принят")), qPrintable(a.error));
        }
    }
};

QTEST_MAIN(TstWebClient)
#include "tst_web_client.moc"
