// OpenSSL's error texts: not loaded when the libraries are set up (their tables would hold
// about a megabyte for the whole run), loaded when a TLS failure is told, so that the message
// still names the failure in words. Built without the test harness: its own libraries set
// OpenSSL up with the texts as they load.
#include <QtTest>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "core/client_libraries.h"
#include "core/web_client.h"

using namespace px;

class TstTlsTexts : public QObject {
    Q_OBJECT
private slots:
    void toldInWordsWhenNeeded()
    {
        // The database client brings OpenSSL and sets it up.
        QVERIFY2(client_libraries::mariadb(), qPrintable(client_libraries::error()));
        void* ssl = dlopen(POLDIX_SSL_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        QVERIFY2(ssl, "the database client did not load OpenSSL");
        // The libraries' names come with the crypto library's texts, the reasons with each
        // library's own.
        const auto library = reinterpret_cast<decltype(&::ERR_lib_error_string)>(dlsym(ssl, "ERR_lib_error_string"));
        const auto reason = reinterpret_cast<decltype(&::ERR_reason_error_string)>(dlsym(ssl, "ERR_reason_error_string"));
        QVERIFY(library && reason);
        const unsigned long wrongVersion = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_WRONG_VERSION_NUMBER);
        const unsigned long keyMismatch = ERR_PACK(ERR_LIB_X509, 0, X509_R_KEY_VALUES_MISMATCH);
        QCOMPARE(library(wrongVersion), nullptr);
        QCOMPARE(reason(keyMismatch), nullptr);

        // A site that answers in plain HTTP on the https address: the handshake fails.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        QVERIFY(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0);
        QVERIFY(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0);
        std::thread site([listener] {
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            char hello[4096];
            (void)!read(c, hello, sizeof hello);
            const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            (void)!write(c, answer, sizeof answer - 1);
            shutdown(c, SHUT_WR);
            while (read(c, hello, sizeof hello) > 0) {
            }
            close(c);
        });
        web::Request r;
        r.url = QStringLiteral("https://127.0.0.1:%1/updates/a.ver").arg(ntohs(a.sin_port));
        r.timeoutSeconds = 10;
        const web::Answer got = web::perform(r);
        web::close_connection();
        site.join();
        close(listener);

        QCOMPARE(got.status, 0);
        QVERIFY2(got.error.startsWith(QStringLiteral("TLS: error:")) && got.error.contains(QStringLiteral("SSL routines")), qPrintable(got.error));
        QCOMPARE(QString::fromLatin1(library(wrongVersion)), QStringLiteral("SSL routines"));
        QCOMPARE(QString::fromLatin1(reason(keyMismatch)), QStringLiteral("key values mismatch"));
        dlclose(ssl);
    }
};

QTEST_MAIN(TstTlsTexts)
#include "tst_tls_texts.moc"
