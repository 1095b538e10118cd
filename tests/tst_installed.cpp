// The installed Debian package, started through its launcher as a user would: the program
// runs from the user's own copy and sends the main window's start-up statements; the launcher
// keeps a copy that updated itself and refreshes a copy the package has overtaken.
// Runs only when POLDIX_INSTALLED_PROGRAM names the installed launcher (scripts/test, stage
// "package", installs the package and sets it).
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <sys/stat.h>

#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/update.h"
#include "tests/harness/controls.h"
#include "tests/harness/files.h"
#include "tests/harness/messages.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"
#include "tests/harness/x_display.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_window.h"

using namespace px;
using namespace pxtest;

namespace {

const QString kPackaged = QStringLiteral("/opt/poldix_user");
const QString kVersion = QStringLiteral(POLDIX_VERSION);
const QString kSystemSettings = QStringLiteral("/etc/poldix_user/poldix_user.ini");

// The packaged program restamped with another version ("<none>": without one), as the
// self-update would leave a copy.
void restamp(const QString& exe, const QString& version)
{
    run(QStringLiteral(POLDIX_OBJCOPY), {QStringLiteral("--remove-section=.fileversion"), exe});
    if (version == QLatin1String("<none>"))
        return;
    const QString text = exe + QStringLiteral(".version");
    writeAll(text, version.toUtf8());
    run(QStringLiteral(POLDIX_OBJCOPY), {QStringLiteral("--add-section"), QStringLiteral(".fileversion=") + text, QStringLiteral("--set-section-flags"), QStringLiteral(".fileversion=noload,readonly"), exe});
    QFile::remove(text);
}

// No one but the owner may read, write or enter it.
bool privateToOwner(const QString& path)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return (QFileInfo(path).permissions() & others) == QFile::Permissions();
}

ino_t inode(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// One user's start of the launcher, with a home folder of its own and no display.
class Launch {
public:
    // Without `display` the program runs offscreen.
    Launch(const QString& launcher, const QString& home, const XDisplay* display = nullptr)
    {
        QProcessEnvironment env = display ? display->env : QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        if (!display)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home);
        p.start(launcher, {});
        p.waitForStarted();
    }
    ~Launch()
    {
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(5000)) {
                p.kill();
                p.waitForFinished();
            }
        }
    }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // What the launcher's process runs once the launcher has handed over to the program
    // (empty when it ended or did not within 20 s).
    QString program()
    {
        const QString exe = QStringLiteral("/proc/%1/exe").arg(p.processId());
        for (int i = 0; i < 400 && p.state() == QProcess::Running; ++i) {
            QString target = QFileInfo(exe).symLinkTarget();
            if (QFileInfo(target).fileName() == QLatin1String("poldix_user"))
                return target;
            QTest::qWait(50);
        }
        return {};
    }
    // The version stamped into the running image (the file may have been replaced since).
    QString runningVersion() { return read_file_version(QStringLiteral("/proc/%1/exe").arg(p.processId())); }
    QString errors() { return QString::fromUtf8(p.readAllStandardError()); }

    QProcess p;
};

}   // namespace

class TstInstalled : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    QString launcher;
    QStringList centralQueries, schoolQueries;   // one start-up, as the library sends it

    // The settings of the tests, as a user would write them.
    QByteArray iniText()
    {
        const Settings& s = settings();
        return QStringLiteral("bound_account=%1\ncentral_host=%2\ncentral_user=%3\ncentral_password=%4\n"
                              "connect_timeout=%5\nupdate_site=%6\nupdate_timeout=%7\n")
            .arg(s.bound_account, s.central_host, s.central_user, s.central_password)
            .arg(s.connect_timeout)
            .arg(s.update_site)
            .arg(s.update_timeout)
            .toUtf8();
    }
    // A home folder whose copy folder holds the settings.
    QString prepareHome(const QTemporaryDir& home)
    {
        QString copy = home.filePath(QStringLiteral(".local/share/poldix_user"));
        if (!QDir().mkpath(copy))
            throw HarnessError("cannot make " + copy.toStdString());
        writeAll(copy + QStringLiteral("/poldix_user.ini"), iniText());
        return copy;
    }
    QStringList queriesOf(QueryLog& log, const QString& user)
    {
        const QStringList threads = admin->column(QStringLiteral("SELECT thread_id FROM mysql.general_log WHERE command_type='Connect' AND argument LIKE '%1@%' ORDER BY event_time").arg(user));
        return threads.isEmpty() ? QStringList() : log.of(threads.last().toULong());
    }

private slots:
    void initTestCase()
    {
        launcher = qEnvironmentVariable("POLDIX_INSTALLED_PROGRAM");
        if (launcher.isEmpty())
            QSKIP("POLDIX_INSTALLED_PROGRAM does not name an installed launcher: the package is not installed "
                  "(scripts/test --all installs it in stage \"package\" when run as root)");
        QVERIFY2(QFileInfo(launcher).isExecutable(), qPrintable(launcher));
        QCOMPARE(read_file_version(kPackaged + QStringLiteral("/poldix_user")), kVersion);
        admin = std::make_unique<Admin>();
        standard_fixture(*admin);
        pxtest::new_session();
        use_test_settings();

        // What one start-up of the main window sends, made by the library in this process.
        QueryLog log(*admin);
        {
            MainWindow w(pxtest::session());
            MessageCatcher mc;
            activate(&w);
            QTRY_VERIFY_WITH_TIMEOUT(!controls(w).todayDateLabel->text().isEmpty(), 15000);
            QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
            QCOMPARE(mc.texts, QStringList());
            centralQueries = log.of(pxtest::session().centralConnection().threadId());
            schoolQueries = log.of(pxtest::session().schoolConnection().threadId());
        }
        pxtest::new_session();
        QVERIFY(std::any_of(centralQueries.begin(), centralQueries.end(), [](const QString& q) { return q.startsWith(QLatin1String("SELECT db_name")); }));
        QVERIFY(std::any_of(schoolQueries.begin(), schoolQueries.end(), [](const QString& q) { return q.startsWith(QLatin1String("select name, nomer_em")); }));
    }

    void init() { use_test_settings(); }

    // First start of a user: the launcher makes the user's copy, the copy runs (not the
    // packaged program) and its main window sends the start-up statements.
    void firstStart()
    {
        QTemporaryDir home;
        const QString copy = prepareHome(home);
        const QByteArray ini = readAll(copy + QStringLiteral("/poldix_user.ini"));
        QueryLog log(*admin);
        Launch l(launcher, home.path());
        QCOMPARE(l.program(), copy + QStringLiteral("/poldix_user"));
        QTRY_VERIFY_WITH_TIMEOUT(queriesOf(log, QStringLiteral("px_school")).size() >= schoolQueries.size(), 30000);
        QTest::qWait(200);   // nothing more follows
        QCOMPARE(queriesOf(log, QStringLiteral("px_central")), centralQueries);
        QCOMPARE(queriesOf(log, QStringLiteral("px_school")), schoolQueries);
        QVERIFY2(l.p.state() == QProcess::Running, qPrintable(l.errors()));

        // The copy: the program folder with the packaged version, the user's alone; the
        // settings as the user wrote them.
        for (const QString& name : {QStringLiteral("poldix_user"), QStringLiteral("rar"), QStringLiteral("poldix_user.ini.example"),
                                    QStringLiteral("poldix_user.publication")})
            QCOMPARE(readAll(copy + QLatin1Char('/') + name), readAll(kPackaged + QLatin1Char('/') + name));
        QVERIFY(QFileInfo(copy + QStringLiteral("/poldix_user")).isExecutable());
        QVERIFY(QFileInfo(copy + QStringLiteral("/rar")).isExecutable());
        QCOMPARE(read_file_version(copy + QStringLiteral("/poldix_user")), kVersion);
        QVERIFY(privateToOwner(copy + QStringLiteral("/poldix_user")));
        QCOMPARE(QFileInfo(copy + QStringLiteral("/poldix_user")).ownerId(), ::getuid());
        QCOMPARE(readAll(copy + QStringLiteral("/poldix_user.ini")), ini);
        // Nothing was written into the packaged folder.
        QCOMPARE(QDir(kPackaged).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{"poldix_user", "poldix_user.ini.example", "poldix_user.publication", "rar"}));
    }

    // Which program the launcher runs: a copy the self-update made newer stays; a copy the
    // package has overtaken, or one without a version, is replaced by the packaged program.
    // The publication the copy has accepted is never lowered by the package's.
    void launcherChoosesCopy_data()
    {
        QTest::addColumn<QString>("copyVersion");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QByteArray>("copyPublication");   // empty: the copy has no such file
        QTest::newRow("updated itself") << "99.0.0.1" << true << QByteArray("7\n");
        QTest::newRow("same version") << kVersion << true << QByteArray();
        QTest::newRow("newer by number, not by text") << "1.1.6.100" << true << QByteArray();
        QTest::newRow("package newer") << "1.0.0.9" << false << QByteArray();
        QTest::newRow("package newer, copy knows a later publication") << "1.0.0.9" << false << QByteArray("999999\n");
        QTest::newRow("package newer by number, not by text") << "1.1.6.3" << false << QByteArray();
        QTest::newRow("copy without a version") << "<none>" << false << QByteArray();
    }
    void launcherChoosesCopy()
    {
        QFETCH(QString, copyVersion);
        QFETCH(bool, kept);
        QFETCH(QByteArray, copyPublication);
        QTemporaryDir home;
        const QString copy = prepareHome(home);
        const QString exe = copy + QStringLiteral("/poldix_user");
        for (const QString& name : {QStringLiteral("poldix_user"), QStringLiteral("rar")})
            QVERIFY(QFile::copy(kPackaged + QLatin1Char('/') + name, copy + QLatin1Char('/') + name));
        restamp(exe, copyVersion);
        const QString publication = copy + QStringLiteral("/poldix_user.publication");
        if (!copyPublication.isEmpty())
            writeAll(publication, copyPublication);
        // The copy is the user's to rewrite, as the self-update does.
        QVERIFY(QFileInfo(copy).isWritable() && QFileInfo(exe).isWritable());
        const ino_t before = inode(exe);
        const QByteArray ini = readAll(copy + QStringLiteral("/poldix_user.ini"));

        Launch l(launcher, home.path());
        QCOMPARE(l.program(), exe);
        QCOMPARE(l.runningVersion(), kept ? copyVersion : kVersion);
        QCOMPARE(read_file_version(exe), kept ? copyVersion : kVersion);
        QCOMPARE(inode(exe) == before, kept);
        QCOMPARE(readAll(copy + QStringLiteral("/poldix_user.ini")), ini);
        QVERIFY(!QFile::exists(copy + QStringLiteral("/.poldix_user.new")));
        if (!copyPublication.isEmpty())
            QCOMPARE(readAll(publication), copyPublication);
        else
            QCOMPARE(QFile::exists(publication), !kept);
    }

    // The self-update from the installed program: the user's copy finds a newer version
    // published, shows its message, ends and comes back as that version; the next start through
    // the launcher keeps it, and the packaged program stays as installed.
    void updatesItsCopy()
    {
        QTemporaryDir work;
        const QString secret = work.filePath(QStringLiteral("secret.key"));
        const QString publicKey = run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("keygen"), QStringLiteral("--secret"), secret}).trimmed().split(QLatin1Char('\n')).last();
        const QString password = QStringLiteral("4815162342");
        writeAll(work.filePath(QStringLiteral("password")), password.toLatin1() + "\n");
        // Version B: the packaged program with the next number, published on a site.
        QStringList parts = kVersion.split(QLatin1Char('.'));
        parts.last() = QString::number(parts.last().toInt() + 1);
        const QString next = parts.join(QLatin1Char('.'));
        const QString b = work.filePath(QStringLiteral("poldix_user-B"));
        QVERIFY(QFile::copy(kPackaged + QStringLiteral("/poldix_user"), b));
        restamp(b, next);
        const QString site = work.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site));
        run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("publish"), QStringLiteral("--exe"), b, QStringLiteral("--password-file"), work.filePath(QStringLiteral("password")), QStringLiteral("--secret"), secret, QStringLiteral("--site"), site});
        UpdateSite server(site);
        settings().update_site = server.url();

        QTemporaryDir home;
        const QString copy = prepareHome(home);
        const QString exe = copy + QStringLiteral("/poldix_user");
        QFile ini(copy + QStringLiteral("/poldix_user.ini"));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("update_password=%1\nupdate_public_key=%2\n").arg(password, publicKey).toUtf8());
        ini.close();

        XDisplay x;
        {
            Launch l(launcher, home.path(), &x);
            QCOMPARE(l.program(), exe);
            QVERIFY(!x.waitForWindow(QStringLiteral("ver") + QRegularExpression::escape(QStringLiteral(".") + kVersion) + QStringLiteral("$")).isEmpty());
            const QString box = x.waitForWindow(QStringLiteral("^") + QRegularExpression::escape(app_title()) + QStringLiteral("$"));
            QVERIFY2(!box.isEmpty(), "no message box appeared");
            x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box.section(QLatin1Char('\n'), 0, 0)});
            x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            QVERIFY(l.p.waitForFinished(30000));
            QCOMPARE(l.p.exitStatus(), QProcess::NormalExit);
        }
        // B comes up from the same copy, started by the restart script.
        const QString window = x.waitForWindow(QStringLiteral("ver") + QRegularExpression::escape(QStringLiteral(".") + next) + QStringLiteral("$"));
        QVERIFY2(!window.isEmpty(), "the new version did not start");
        const qint64 pid = x.xdotool({QStringLiteral("getwindowpid"), window.section(QLatin1Char('\n'), 0, 0)}).toLongLong();
        QVERIFY(pid > 0);
        const QString runningExe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        ::kill(pid_t(pid), SIGTERM);
        QCOMPARE(runningExe, exe);
        QCOMPARE(read_file_version(exe), next);
        QCOMPARE(read_file_version(kPackaged + QStringLiteral("/poldix_user")), kVersion);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(copy + QStringLiteral("/tmp.sh")), 10000);

        // Started again through the launcher: the updated copy stays.
        Launch again(launcher, home.path());
        QCOMPARE(again.program(), exe);
        QCOMPARE(again.runningVersion(), next);
    }

    // A user without settings of their own gets the system's, private to them; without
    // those the launcher says where the file goes.
    void settingsFromSystem()
    {
        if (QFile::exists(kSystemSettings))
            QSKIP("/etc/poldix_user/poldix_user.ini exists: this machine's own settings are left alone");
        const QString etc = QFileInfo(kSystemSettings).path();
        const bool madeEtc = !QFileInfo::exists(etc);
        if (madeEtc && !QDir().mkpath(etc))
            QSKIP("/etc/poldix_user cannot be made (not root)");
        const QByteArray ini = iniText();
        writeAll(kSystemSettings, ini);
        QTemporaryDir home;
        const QString copy = home.filePath(QStringLiteral(".local/share/poldix_user"));
        {
            Launch l(launcher, home.path());
            const QString program = l.program();
            QFile::remove(kSystemSettings);
            if (madeEtc)
                QDir().rmdir(etc);
            QCOMPARE(program, copy + QStringLiteral("/poldix_user"));
            QCOMPARE(readAll(copy + QStringLiteral("/poldix_user.ini")), ini);
            QVERIFY(privateToOwner(copy));
            QVERIFY(privateToOwner(copy + QStringLiteral("/poldix_user.ini")));
        }
        QTemporaryDir other;
        Launch l(launcher, other.path());
        QVERIFY(!l.program().isEmpty());
        QString said;
        QTRY_VERIFY_WITH_TIMEOUT((said += l.errors()).contains(QStringLiteral("нет файла настроек %1/poldix_user.ini").arg(other.filePath(QStringLiteral(".local/share/poldix_user")))), 5000);
        QVERIFY(!QFile::exists(other.filePath(QStringLiteral(".local/share/poldix_user/poldix_user.ini"))));
    }
};

QTEST_MAIN(TstInstalled)
#include "tst_installed.moc"
