// A system without the database or the web client library: built with run-time names that no
// system has, the program says which library it could not load instead of ending or hanging,
// and says it at the first step that needs the library.
#include <QtTest>
#include <stdexcept>

#include "core/client_libraries.h"
#include "core/client_state.h"
#include "core/mysql.h"
#include "core/settings.h"
#include "core/update.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"
#include "windows/main/main_window.h"

using namespace px;
using namespace pxtest;

class TstMissingLibraries : public QObject {
    Q_OBJECT
private slots:
    void sayWhichLibraryIsMissing()
    {
        client_libraries::load_in_background();
        QVERIFY(!client_libraries::mariadb());
        QVERIFY(!client_libraries::curl());
        const QString why = client_libraries::error();
        QVERIFY2(why.contains(QStringLiteral("Не удалось загрузить библиотеку " POLDIX_MARIADB_LIBRARY ":")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("Не удалось загрузить библиотеку " POLDIX_CURL_LIBRARY ":")), qPrintable(why));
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

    // The activation's first step is the update check: its message names the library, and
    // nothing is connected.
    void activationShowsTheReason()
    {
        settings().update_site = quiet_update_site().url();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, probe_update_site());
        MainWindow w;
        MessageCatcher mc;
        w.onActivated();
        QCOMPARE(mc.texts, QStringList{client_libraries::error()});
        QVERIFY(!state().central.isOpen() && !state().school.isOpen());
    }
};

QTEST_MAIN(TstMissingLibraries)
#include "tst_missing_libraries.moc"
