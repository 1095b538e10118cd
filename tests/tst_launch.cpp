// The built program started as a process of its own from a program folder with its settings:
// POLDIX_EXIT_WHEN_IDLE=1 (used by the launch benchmark) ends it with status 0 only after the
// whole start-up sequence has reached the server; without the variable it keeps running.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"
#include "windows/main/main_window.h"

using namespace pxtest;

class TstLaunch : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;

    // The statements of the school connections opened since the log was switched on.
    QList<QStringList> schoolQueries(QueryLog& log)
    {
        QList<QStringList> out;
        for (const QString& id : admin->column(QStringLiteral("SELECT thread_id FROM mysql.general_log WHERE command_type='Connect'"
                                                              " AND argument LIKE 'px_school@%' ORDER BY event_time")))
            out << log.queries(id.toULong());
        return out;
    }

private slots:
    void initTestCase() { admin = std::make_unique<Admin>(); }

    void exitWhenIdle_data()
    {
        QTest::addColumn<bool>("hook");
        QTest::newRow("POLDIX_EXIT_WHEN_IDLE=1") << true;
        QTest::newRow("unset") << false;
    }
    void exitWhenIdle()
    {
        QFETCH(bool, hook);
        standard_fixture(*admin);
        admin->exec(QStringLiteral("USE school_t; INSERT INTO vp VALUES (1,'Наличные',0);"
                                   "INSERT INTO dm (nomer_dm,date,name,cena,nm1) VALUES (1,CURDATE(),'Комплекс №1',80.00,1);"
                                   "INSERT INTO dp (nomer_ls,nomer_vp,date,summa_dp,comment) VALUES ('7001',1,CURDATE(),500.00,'Оплата');"
                                   "INSERT INTO ds (nomer_ls,nomer_dm,date,summa_ds,status,comment) VALUES ('7001',1,CURDATE(),80.00,'Заказан','');"));

        // What one start-up sequence sends to the school, from the main window in this process.
        QStringList expected;
        {
            pxtest::new_session();
            use_test_settings();
            QueryLog log(*admin);
            MainWindow w(pxtest::session());
            w.onActivated();
            QVERIFY(pxtest::wait_idle());
            QCOMPARE(int(pxtest::session().lastStart().stage), 2);
            const QList<QStringList> runs = schoolQueries(log);
            QCOMPARE(runs.size(), 1);
            expected = runs.first();
            pxtest::new_session();
        }
        QVERIFY(expected.size() > 3);

        QTemporaryDir folder;
        const QString exe = folder.filePath(QStringLiteral("poldix_user"));
        QVERIFY(QFile::copy(QStringLiteral(POLDIX_PROGRAM), exe));
        QFile ini(folder.filePath(QStringLiteral("poldix_user.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("bound_account=7001\ncentral_host=%1\ncentral_user=%2\ncentral_password=%3\nupdate_site=%4\n")
                      .arg(server_host(), QString::fromLatin1(kCentralUser), QString::fromLatin1(kCentralPassword), quiet_update_site().url())
                      .toUtf8());
        ini.close();

        QueryLog log(*admin);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The screen the expected run had (the tests' offscreen screen).
        if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).startsWith(QLatin1String("offscreen")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (hook)
            env.insert(QStringLiteral("POLDIX_EXIT_WHEN_IDLE"), QStringLiteral("1"));
        else
            env.remove(QStringLiteral("POLDIX_EXIT_WHEN_IDLE"));
        p.setProcessEnvironment(env);
        p.start(exe, {});
        QVERIFY(p.waitForStarted());
        if (hook) {
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            // It ended after the whole sequence, not at the first idle moment before it.
            QCOMPARE(schoolQueries(log), QList<QStringList>{expected});
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(schoolQueries(log), QList<QStringList>{expected}, 30000);
            QVERIFY(!p.waitForFinished(1000));
            QCOMPARE(p.state(), QProcess::Running);
            p.kill();
            p.waitForFinished();
        }
    }
};

QTEST_MAIN(TstLaunch)
#include "tst_launch.moc"
