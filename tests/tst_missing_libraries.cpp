// A system without the database client or a TLS library for Qt: built with a run-time name of
// the database client that no system has, and with Qt's TLS backend without TLS (the one Qt
// falls back on when it finds no OpenSSL), the program says which library it could not load
// instead of ending or hanging, and says it at the first step that needs the library.
#include <QSslSocket>
#include <QtTest>
#include <stdexcept>

#include "core/client_libraries.h"
#include "core/main_loop.h"
#include "core/mysql.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/update.h"
#include "core/web_access.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"
#include "windows/main/main_window.h"

using namespace px;
using namespace pxtest;

class TstMissingLibraries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(QSslSocket::setActiveBackend(QStringLiteral("cert-only"))); }

    void sayWhichLibraryIsMissing()
    {
        client_libraries::load_in_background();
        QVERIFY(!client_libraries::mariadb());
        const QString why = client_libraries::error(), tlsWhy = web::tls_unavailable();
        QVERIFY2(why.startsWith(QStringLiteral("Не удалось загрузить библиотеку " POLDIX_MARIADB_LIBRARY ":")), qPrintable(why));
        QVERIFY2(tlsWhy.startsWith(QStringLiteral("Не удалось загрузить библиотеку TLS")), qPrintable(tlsWhy));
    }

    // A plain http update site needs neither library.
    void updateCheckOverHttp()
    {
        settings().update_site = quiet_update_site().url();
        QVERIFY(probe_update_site());
    }

    // The connect fails as a connect does, with the reason as its error.
    void connectFailsWithTheReason()
    {
        Connection c;
        QVERIFY(!c.connect(server_host(), QString::fromLatin1(kCentralUser), QString::fromLatin1(kCentralPassword), QStringLiteral("serverpx"), 2, 2));
        QVERIFY(!c.isOpen());
        QVERIFY(c.lastErrno() != 0);
        QCOMPARE(c.lastError(), client_libraries::error());
    }

    // The activation's first step is the update check: for an https site its message names
    // the TLS library, and nothing is connected.
    void activationShowsTheReason()
    {
        settings().update_site = QStringLiteral("https://127.0.0.1:1");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, probe_update_site());
        MainWindow w(pxtest::session());
        MessageCatcher mc;
        w.onActivated();
        QCOMPARE(mc.texts, QStringList{web::tls_unavailable()});
        QVERIFY(!pxtest::session().centralConnection().isOpen() && !pxtest::session().schoolConnection().isOpen());
    }
};

QTEST_MAIN(TstMissingLibraries)
#include "tst_missing_libraries.moc"
