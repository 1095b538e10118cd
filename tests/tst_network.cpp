// The program on a slow network: how many round trips its start-up and a later activation
// cost, which connections it keeps, and how long a silent server can hold it.
#include <QTemporaryDir>
#include <QtTest>

#include "core/calendar.h"
#include "core/client_state.h"
#include "core/connect.h"
#include "core/gateway.h"
#include "core/school/school.h"
#include "core/settings.h"
#include "core/update.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"

using namespace px;
using namespace pxtest;

namespace {

int port_of(const QString& url)
{
    return url.section(QLatin1Char(':'), -1).section(QLatin1Char('/'), 0, 0).toInt();
}

}   // namespace

class TstNetwork : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    Fixture fx;
    // The database server (both connections) and the update site, each behind a proxy.
    std::unique_ptr<TcpProxy> db, site;
    QTemporaryDir folder;

    void route()
    {
        db = std::make_unique<TcpProxy>(server_port());
        site = std::make_unique<TcpProxy>(port_of(quiet_update_site().url()));
        admin->exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(db->host()));
        settings().central_host = db->host();
        settings().update_site = QStringLiteral("http://") + site->host();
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
        LabelSink view;
        state().nomer_ls = settings().bound_account;
        connect_and_load(view);
        if (state().connect_stage != 2)
            return false;
        state().today = QDate(2026, 12, 14);
        find_next_work_day();
        return school::receipts(state().nomer_ls).has_value() && school::write_offs(state().nomer_ls).has_value();
    }

private slots:
    void initTestCase() { admin = std::make_unique<Admin>(); }
    void init()
    {
        fx = standard_fixture(*admin);
        state().reset();
        use_test_settings();
    }
    void cleanup()
    {
        state().reset();
        db.reset();
        site.reset();
    }

    // Round trips of a start-up and of the activation that follows, on a link of 25 ms each
    // way at 20 Mbit/s.
    void roundTripsPerActivation()
    {
        route();
        db->setLink(25, 20);
        site->setLink(25, 20);
        StatementLog log(*admin);
        struct Figures {
            int db, site, connections, siteConnections, initDb;
            qint64 ms;
        };
        auto measure = [&] {
            db->resetCounts();
            site->resetCounts();
            const int initBefore = admin->value(QStringLiteral("SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Init DB'")).toInt();
            QElapsedTimer t;
            t.start();
            const bool ok = activation();
            const qint64 ms = t.elapsed();
            const int initAfter = admin->value(QStringLiteral("SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Init DB'")).toInt();
            return std::make_pair(ok, Figures{db->roundTrips(), site->roundTrips(), db->connections(), site->connections(), initAfter - initBefore, ms});
        };
        const auto [firstOk, first] = measure();
        QVERIFY(firstOk);
        const auto [secondOk, second] = measure();
        QVERIFY(secondOk);
        for (const auto& [name, f] : {std::make_pair("start-up", first), std::make_pair("next activation", second)})
            qInfo("%-16s round trips: %2d database + %d update site = %2d; connections: %d database, %d site; Init DB: %d; %lld ms",
                  name, f.db, f.site, f.db + f.site, f.connections, f.siteConnections, f.initDb, f.ms);
    }
};

QTEST_MAIN(TstNetwork)
#include "tst_network.moc"
