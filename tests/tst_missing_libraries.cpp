// A system without a TLS library for Qt: with Qt's TLS backend without TLS (the one Qt falls
// back on when it finds no OpenSSL), the program says which library it could not load instead
// of ending or hanging, and says it at the first step that needs the library.
#include <QSslSocket>
#include <QtTest>
#include <stdexcept>

#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/update.h"
#include "core/web_access.h"
#include "tests/harness/messages.h"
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
        const QString why = web::tls_unavailable();
        QVERIFY2(why.startsWith(QStringLiteral("Не удалось загрузить библиотеку TLS")), qPrintable(why));
    }

    // A plain http update site needs no TLS library.
    void updateCheckOverHttp()
    {
        settings().update_site = quiet_update_site().url();
        QVERIFY(probe_update_site());
    }

    // The activation's first step is the update check: for an https site its message names
    // the TLS library, and nothing is connected.
    void activationShowsTheReason()
    {
        settings().update_site = QStringLiteral("https://127.0.0.1:1");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, probe_update_site());
        Session session;
        MainWindow w(session);
        MessageCatcher mc;
        w.onActivated();
        QTRY_VERIFY(!session.busy());
        QCOMPARE(mc.texts, QStringList{web::tls_unavailable()});
        QVERIFY(!session.centralConnection().isOpen() && !session.schoolConnection().isOpen());
    }
};

QTEST_MAIN(TstMissingLibraries)
#include "tst_missing_libraries.moc"
