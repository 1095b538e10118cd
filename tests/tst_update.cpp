// Self-update against a real update site on loopback: the probe, the update check with
// signed packages and the archiver, the restart script, the start-up steps on the real main
// window, and one whole replacement of an installed program.
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <sodium.h>
#include <sys/stat.h>

#include "core/client_state.h"
#include "core/platform/platform.h"
#include "core/settings.h"
#include "core/ui_support.h"
#include "core/update.h"
#include "tests/harness/files.h"
#include "tests/harness/messages.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"
#include "tests/harness/x_display.h"
#include "ui_main_unit.h"
#include "windows/main/main_unit.h"

using namespace px;
using namespace pxtest;

namespace {

const QString kVersion = QStringLiteral("1.1.6.23");
const QString kPassword = QStringLiteral("4815162342");
const QString kUpdateMessage = QStringLiteral("Обнаружено обновление! Приложение перезапустится!");
const QString kNoInternet = QStringLiteral("Отсутствует соединение с интернетом! Работа невозможна!");

// An executable file carrying the version (none for "<none>"), stamped the way the build does.
void stamped(const QString& path, const QString& version, const QString& from = QStringLiteral("/bin/true"))
{
    QFile::remove(path);
    if (!QFile::copy(from, path))
        throw HarnessError("cannot copy " + from.toStdString());
    if (version == QLatin1String("<none>"))
        return;
    const QString text = path + QStringLiteral(".version");
    writeAll(text, version.toUtf8());
    run(QStringLiteral(POLDIX_OBJCOPY), {QStringLiteral("--remove-section=.fileversion"), QStringLiteral("--add-section"), QStringLiteral(".fileversion=") + text, QStringLiteral("--set-section-flags"), QStringLiteral(".fileversion=noload,readonly"), path});
    QFile::remove(text);
}

struct Entry {
    QString path;
    QByteArray data;
    bool link = false;   // a symbolic link to `data`
};

// A package made outside the publishing tool, for packages that tool would never make.
void customPackage(const QString& file, const QList<Entry>& entries)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:encryption=aes256");
    archive_write_set_passphrase(a, kPassword.toLatin1().constData());
    archive_write_open_filename(a, file.toLocal8Bit().constData());
    for (const Entry& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.path.toUtf8().constData());
        if (e.link) {
            archive_entry_set_filetype(en, AE_IFLNK);
            archive_entry_set_symlink(en, e.data.constData());
            archive_entry_set_size(en, 0);
        } else {
            archive_entry_set_filetype(en, AE_IFREG);
            archive_entry_set_size(en, e.data.size());
        }
        archive_entry_set_perm(en, 0755);
        archive_write_header(a, en);
        if (!e.link)
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(en);
    }
    archive_write_close(a);
    archive_write_free(a);
}

QByteArray sign(const QByteArray& data, const QByteArray& secretHex)
{
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    size_t len = 0;
    sodium_hex2bin(sk, sizeof sk, secretHex.constData(), size_t(secretHex.size()), nullptr, &len, nullptr);
    unsigned char s[crypto_sign_BYTES];
    crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), sk);
    return QByteArray(reinterpret_cast<const char*>(s), sizeof s);
}

// A key pair made by the publishing tool: the secret key file and the public key text.
struct Keys {
    QString secretFile;
    QString publicKey;
};
Keys keygen(const QString& dir)
{
    Keys k;
    k.secretFile = dir + QStringLiteral("/secret.key");
    const QString out = run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("keygen"), QStringLiteral("--secret"), k.secretFile});
    k.publicKey = out.trimmed().split(QLatin1Char('\n')).last();
    return k;
}

}   // namespace

class TstUpdate : public QObject {
    Q_OBJECT
    std::unique_ptr<Admin> admin;
    QTemporaryDir keysDir;
    Keys keys, otherKeys;
    QString passwordFile;
    QString startDir;

    // A fresh program folder (also the current directory) and site folder.
    struct Place {
        QTemporaryDir root;
        QString prog, site;
        UpdatePlace place;
        std::unique_ptr<UpdateSite> server;
    };
    std::unique_ptr<Place> makePlace(bool withArchiver = true)
    {
        auto p = std::make_unique<Place>();
        p->prog = p->root.filePath(QStringLiteral("Программа с пробелами"));
        p->site = p->root.filePath(QStringLiteral("site"));
        QDir().mkpath(p->prog);
        QDir().mkpath(p->site + QStringLiteral("/updates"));
        if (withArchiver)
            QFile::copy(QStringLiteral(POLDIX_RAR), p->prog + QStringLiteral("/rar"));
        p->place.folder = p->prog + QLatin1Char('/');
        p->place.exe = p->prog + QStringLiteral("/poldix_user");
        p->place.pid = QCoreApplication::applicationPid();
        p->place.start_script = false;   // the script itself is run in restartScriptRuns
        p->server = std::make_unique<UpdateSite>(p->site);
        settings().update_site = p->server->url();
        QDir::setCurrent(p->prog);
        return p;
    }
    void publish(const Place& p, const QString& exeVersion)
    {
        const QString exe = p.root.filePath(QStringLiteral("new_build"));
        stamped(exe, exeVersion);
        run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("publish"), QStringLiteral("--exe"), exe, QStringLiteral("--password-file"), passwordFile, QStringLiteral("--secret"), keys.secretFile, QStringLiteral("--site"), p.site});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sodium_init() >= 0);
        admin = std::make_unique<Admin>();
        startDir = QDir::currentPath();
        keys = keygen(keysDir.path());
        QDir().mkpath(keysDir.filePath(QStringLiteral("other")));
        otherKeys = keygen(keysDir.filePath(QStringLiteral("other")));
        passwordFile = keysDir.filePath(QStringLiteral("password"));
        writeAll(passwordFile, kPassword.toLatin1() + "\n");
    }
    void init()
    {
        state().reset();
        use_test_settings();
        settings().update_password = kPassword;
        settings().update_public_key = keys.publicKey;
        state().program_version = kVersion;
    }
    void cleanup()
    {
        QDir::setCurrent(startDir);
        state().quit_requested = false;
    }

    // The publishing tool: a private secret key, never shown, never overwritten; an
    // executable without a version is refused.
    void publishingTool()
    {
        QFileInfo secret(keys.secretFile);
        QCOMPARE(secret.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(keys.publicKey).hasMatch());
        const QByteArray before = readAll(keys.secretFile);
        int rc = 0;
        const QString out = run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("keygen"), QStringLiteral("--secret"), keys.secretFile}, &rc);
        QVERIFY(rc != 0);
        QCOMPARE(readAll(keys.secretFile), before);

        auto p = makePlace();
        const QString exe = p->root.filePath(QStringLiteral("unstamped"));
        stamped(exe, QStringLiteral("<none>"));
        QProcess tool;
        tool.start(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("publish"), QStringLiteral("--exe"), exe, QStringLiteral("--password-file"), passwordFile, QStringLiteral("--secret"), keys.secretFile, QStringLiteral("--site"), p->site});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY(tool.exitCode() != 0);
        QVERIFY(QDir(p->site + QStringLiteral("/updates")).isEmpty());

        publish(*p, QStringLiteral("2.0.0.1"));
        QCOMPARE(readAll(p->site + QStringLiteral("/updates/poldix_user.ver")), QByteArray("2.0.0.1\r\n"));
        QCOMPARE(readAll(p->site + QStringLiteral("/updates/poldix_user.dbf.sig")).size(), 64);
        // Neither secret reaches what the tool prints.
        const QByteArray secretHex = readAll(keys.secretFile).trimmed();
        for (const QByteArray& printed : {out.toUtf8(), run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("publish"), QStringLiteral("--exe"), p->root.filePath(QStringLiteral("new_build")), QStringLiteral("--password-file"), passwordFile, QStringLiteral("--secret"), keys.secretFile, QStringLiteral("--site"), p->site}).toUtf8()}) {
            QVERIFY(!printed.contains(secretHex));
            QVERIFY(!printed.contains(kPassword.toLatin1()));
        }
    }

    // HEAD of the site itself: only a 2xx answer counts; a redirect is not followed and a
    // silent site fails once update_timeout has passed.
    void probe_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("2xx") << "root" << true << QStringList{"HEAD /"};
        QTest::newRow("2xx, trailing slash") << "root/" << true << QStringList{"HEAD /"};
        QTest::newRow("redirect") << "moved" << false << QStringList{"HEAD /moved"};
        QTest::newRow("refused") << "refused" << false << QStringList{};
        QTest::newRow("silent") << "silent" << false << QStringList{};
        QTest::newRow("not http") << "file" << false << QStringList{};
        QTest::newRow("not set") << "" << false << QStringList{};
    }
    void probe()
    {
        QFETCH(QString, site);
        QFETCH(bool, reachable);
        QFETCH(QStringList, asked);
        QTemporaryDir dir;
        UpdateSite server(dir.path());
        SilentPort silent;
        settings().update_timeout = 1;
        const QMap<QString, QString> urls{
            {"root", server.url()},
            {"root/", server.url() + "/"},
            {"moved", server.url() + "/moved"},
            {"refused", QStringLiteral("http://127.0.0.1:%1").arg(refused_port())},
            {"silent", QStringLiteral("http://127.0.0.1:%1").arg(silent.port())},
            {"file", QStringLiteral("file:///etc/hostname")},
            {"", QString()}};
        settings().update_site = urls[site];
        QCOMPARE(probe_update_site(), reachable);
        QCOMPARE(server.requests(), asked);
        for (const QString& agent : server.userAgents())
            QCOMPARE(agent, QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    }

    // The requests of the start-up share one connection to the site; a connection the site
    // has closed meanwhile is replaced, not reported as a failure.
    void requestsShareOneConnection()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("updates")));
        UpdateSite server(dir.path());
        TcpProxy proxy(server.url().section(QLatin1Char(':'), -1).toInt());
        auto p = makePlace();   // a program folder as the current one
        settings().update_site = QStringLiteral("http://") + proxy.host();
        server.clearRequests();

        QVERIFY(probe_update_site());
        QVERIFY(!check_for_update(QStringLiteral("poldix_user"), p->place));   // HEAD, then the version file
        QCOMPARE(server.requests(), (QStringList{"HEAD /", "HEAD /", "GET /updates/poldix_user.ver"}));
        QCOMPARE(proxy.accepted(), 1);

        proxy.setMode(TcpProxy::Mode::Cut);   // the site drops the idle connection
        QTRY_VERIFY(!probe_update_site());
        proxy.setMode(TcpProxy::Mode::Forward);
        QVERIFY(probe_update_site());
        QCOMPARE(server.requests().size(), 4);
    }

    // The update check from the version file to the unpacked executable.
    void checkForUpdate_data()
    {
        QTest::addColumn<QByteArray>("ver");   // the published version file ("<none>": none)
        QTest::addColumn<QString>("package");   // exe version for the tool, or a custom package
        QTest::addColumn<QString>("signature");   // good, tampered, other key, missing, no key
        QTest::addColumn<bool>("archiver");
        QTest::addColumn<bool>("updates");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("left");   // files of the program folder afterwards

        const QString ver = "GET /updates/poldix_user.ver", dbf = "GET /updates/poldix_user.dbf", sig = "GET /updates/poldix_user.dbf.sig";
        const QStringList toVer{"HEAD /", ver}, toSig{"HEAD /", ver, dbf, sig};
        QTest::newRow("equal version") << QByteArray("1.1.6.23\r\n") << "1.1.6.23"
                                       << "good" << true << false << toVer << QStringList{"rar"};
        QTest::newRow("older version") << QByteArray("1.1.6.20\r\n") << "1.1.6.20"
                                       << "good" << true << true << toSig
                                       << QStringList{"poldix_user.dbf", "poldix_user.ex_", "rar", "tmp.sh"};
        QTest::newRow("blank after the version") << QByteArray("1.1.6.23 \n") << "1.1.6.23 "
                                                 << "good" << true << true << toSig
                                                 << QStringList{"poldix_user.dbf", "poldix_user.ex_", "rar", "tmp.sh"};
        QTest::newRow("empty version file") << QByteArray("") << "1.1.6.24"
                                            << "good" << true << false << toVer << QStringList{"rar"};
        // A failed download leaves what it wrote until the next check deletes it.
        QTest::newRow("no version file") << QByteArray("<none>") << "<none>"
                                         << "good" << true << false << toVer
                                         << QStringList{"poldix_user.ver", "rar"};
        QTest::newRow("package missing") << QByteArray("1.1.6.24") << "<none>"
                                         << "good" << true << false
                                         << QStringList{"HEAD /", ver, dbf} << QStringList{"poldix_user.dbf", "rar"};
        QTest::newRow("tampered package") << QByteArray("1.1.6.24") << "1.1.6.24"
                                          << "tampered" << true << false << toSig << QStringList{"rar"};
        QTest::newRow("other key") << QByteArray("1.1.6.24") << "1.1.6.24"
                                   << "other key" << true << false << toSig << QStringList{"rar"};
        QTest::newRow("missing signature") << QByteArray("1.1.6.24") << "1.1.6.24"
                                           << "missing" << true << false << toSig << QStringList{"rar"};
        QTest::newRow("no key in the settings") << QByteArray("1.1.6.24") << "1.1.6.24"
                                                << "no key" << true << false
                                                << QStringList{"HEAD /", ver, dbf} << QStringList{"rar"};
        QTest::newRow("archiver missing") << QByteArray("1.1.6.24") << "1.1.6.24"
                                          << "good" << false << false << toSig
                                          << QStringList{"poldix_user.dbf"};
        QTest::newRow("wrong password") << QByteArray("1.1.6.24") << "1.1.6.24"
                                        << "good" << true << false << toSig
                                        << QStringList{"poldix_user.dbf", "rar"};
        QTest::newRow("package without the executable") << QByteArray("1.1.6.24") << "custom:other"
                                                        << "good" << true << false << toSig
                                                        << QStringList{"other.txt", "poldix_user.dbf", "rar"};
        QTest::newRow("entry leaves the folder") << QByteArray("1.1.6.24") << "custom:escape"
                                                 << "good" << true << false << toSig
                                                 << QStringList{"poldix_user.dbf", "rar"};
        QTest::newRow("entry is a link") << QByteArray("1.1.6.24") << "custom:link"
                                         << "good" << true << false << toSig
                                         << QStringList{"poldix_user.dbf", "rar"};
        QTest::newRow("unpacked version differs") << QByteArray("1.1.6.24") << "1.1.6.25"
                                                  << "good" << true << false << toSig
                                                  << QStringList{"poldix_user.dbf", "rar"};
    }
    void checkForUpdate()
    {
        QFETCH(QByteArray, ver);
        QFETCH(QString, package);
        QFETCH(QString, signature);
        QFETCH(bool, archiver);
        QFETCH(bool, updates);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, left);

        auto p = makePlace(archiver);
        const QString updatesDir = p->site + QStringLiteral("/updates/");
        const QString dbfFile = updatesDir + QStringLiteral("poldix_user.dbf");
        if (package.startsWith(QLatin1String("custom:"))) {
            const QString exe = p->root.filePath(QStringLiteral("inner"));
            stamped(exe, QStringLiteral("1.1.6.24"));
            const QByteArray inner = readAll(exe);
            QList<Entry> entries;
            if (package == QLatin1String("custom:other"))
                entries = {{"other.txt", "text"}};
            else if (package == QLatin1String("custom:escape"))
                entries = {{"../poldix_user.ex_", inner}};
            else
                entries = {{"poldix_user.ex_", "/bin/true", true}};
            customPackage(dbfFile, entries);
            writeAll(dbfFile + ".sig", sign(readAll(dbfFile), readAll(keys.secretFile).trimmed()));
        } else if (package != QLatin1String("<none>")) {
            publish(*p, package);
        }
        QFile::remove(updatesDir + QStringLiteral("poldix_user.ver"));
        if (ver != "<none>")
            writeAll(updatesDir + QStringLiteral("poldix_user.ver"), ver);
        if (signature == QLatin1String("tampered")) {
            QByteArray d = readAll(dbfFile);
            d[d.size() / 2] = char(d[d.size() / 2] ^ 1);
            writeAll(dbfFile, d);
        } else if (signature == QLatin1String("other key")) {
            settings().update_public_key = otherKeys.publicKey;
        } else if (signature == QLatin1String("missing")) {
            QFile::remove(dbfFile + ".sig");
        } else if (signature == QLatin1String("no key")) {
            settings().update_public_key.clear();
        }
        if (QTest::currentDataTag() == QLatin1String("wrong password"))
            settings().update_password = QStringLiteral("0000000000");
        // Left over from an earlier run: deleted before the download.
        writeAll(p->prog + QStringLiteral("/poldix_user.ver"), "0.0.0.1\n");

        MessageCatcher mc;
        QCOMPARE(check_for_update(QStringLiteral("poldix_user"), p->place), updates);
        QCOMPARE(p->server->requests(), asked);
        QCOMPARE(mc.texts, updates ? QStringList{kUpdateMessage} : QStringList{});
        QCOMPARE(state().quit_requested, updates);
        QCOMPARE(QDir(p->prog).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
        QVERIFY(!QFile::exists(p->root.filePath(QStringLiteral("poldix_user.ex_"))));
        if (updates)
            QCOMPARE(read_file_version(QStringLiteral("poldix_user.ex_")), QString::fromUtf8(ver).section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0));
    }

    // The archiver's text: the package, and the folder with its trailing backslash doubled;
    // split again, it gives the archiver the folder as it is.
    void archiverArguments_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("text");
        QTest::newRow("blanks and Cyrillic") << "/tmp/Программа с пробелами/"
                                             << " e -p4815162342 -y -idnul \"poldix_user.dbf\" \"/tmp/Программа с пробелами\\\\\"";
        QTest::newRow("quote, dollar") << "/tmp/a \"b\" $HOME 'c'/"
                                       << " e -p4815162342 -y -idnul \"poldix_user.dbf\" \"/tmp/a \\\"b\\\" $HOME 'c'\\\\\"";
    }
    void archiverArguments()
    {
        QFETCH(QString, folder);
        QFETCH(QString, text);
        const QString args = archiver_arguments(kPassword, QStringLiteral("poldix_user.dbf"), folder);
        QCOMPARE(args, text);
        const std::vector<std::string> argv = platform::split_command_line(args.toStdString());
        const std::vector<std::string> expected{"e", "-p4815162342", "-y", "-idnul", "poldix_user.dbf",
                                                folder.chopped(1).toStdString() + "\\"};
        QVERIFY(argv == expected);
    }

    // The archiver is waited for to its end, and its exit code is there for whoever asks; a
    // program that cannot be started gives none.
    void runAndWaitExitCode()
    {
        int code = -1;
        QVERIFY(platform::run_and_wait("/bin/sh", " -c \"sleep 0.3; exit 3\"", platform::kShowInFront, &code));
        QCOMPARE(code, 3);
        code = 12345;
        QVERIFY(!platform::run_and_wait("/nonexistent/Rar", " x", platform::kShowInFront, &code));
        QCOMPARE(code, 12345);
    }

    // The restart script waits for the old process, puts the new executable in place with
    // the run bit, starts it and deletes itself, in a folder whose name would break an
    // unquoted script.
    void restartScriptRuns()
    {
        QTemporaryDir root;
        const QString prog = root.filePath(QStringLiteral("Папка с \"кавычками\" $HOME 'и' пробелами"));
        QVERIFY(QDir().mkpath(prog));
        const QString target = prog + QStringLiteral("/poldix_user");
        writeAll(target, "#!/bin/sh\necho old > \"$(dirname \"$0\")/marker\"\n");
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther);
        writeAll(prog + QStringLiteral("/poldix_user.ex_"), "#!/bin/sh\necho new > \"$(dirname \"$0\")/marker\"\n");

        QProcess old;   // stands for the running program
        old.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(old.waitForStarted());
        UpdatePlace place;
        place.folder = prog + QLatin1Char('/');
        place.exe = target;
        place.pid = old.processId();
        QDir::setCurrent(prog);
        write_restart_script(place);
        QVERIFY(state().quit_requested);
        const QString script = prog + QStringLiteral("/tmp.sh");
        // Every path stands in single quotes, a quote inside it closed, escaped and reopened.
        const QString quoted = QStringLiteral("'") + QString(target).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + QStringLiteral("'");
        QVERIFY2(QString::fromUtf8(readAll(script)).contains(QStringLiteral("poldix_user.ex_' ") + quoted + QStringLiteral(" || exit 1\n")),
                 readAll(script).constData());

        // While the old process runs, nothing is replaced.
        QTest::qWait(1500);
        QVERIFY(QFile::exists(prog + QStringLiteral("/poldix_user.ex_")));
        QVERIFY(!QFile::exists(prog + QStringLiteral("/marker")));

        old.kill();
        QVERIFY(old.waitForFinished());
        QTRY_COMPARE_WITH_TIMEOUT(readAll(prog + QStringLiteral("/marker")), QByteArray("new\n"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(script), 15000);
        QVERIFY(!QFile::exists(prog + QStringLiteral("/poldix_user.ex_")));
        QVERIFY(QFileInfo(target).isExecutable());
        QVERIFY(readAll(target).contains("echo new"));
        // $HOME was not expanded into another folder's name.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
    }

    // Steps 2 to 4 on the real main window: probe, caption with the version, update check.
    void activation_data()
    {
        QTest::addColumn<QString>("site");   // quiet, refused
        QTest::addColumn<QString>("installed");   // version of poldix_user in the current folder
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("connected");
        const QString title = app_title();
        QTest::newRow("stamped") << "quiet"
                                 << "1.1.6.23" << title + " ver.1.1.6.23" << QStringList{} << true;
        QTest::newRow("no version") << "quiet"
                                    << "<none>" << title + " ver." << QStringList{} << true;
        QTest::newRow("no file") << "quiet"
                                 << "<no file>" << title + " ver." << QStringList{} << true;
        QTest::newRow("site unreachable") << "refused"
                                          << "1.1.6.23" << title << QStringList{kNoInternet} << false;
    }
    void activation()
    {
        QFETCH(QString, site);
        QFETCH(QString, installed);
        QFETCH(QString, caption);
        QFETCH(QStringList, messages);
        QFETCH(bool, connected);
        standard_fixture(*admin);
        auto p = makePlace();
        if (installed != QLatin1String("<no file>"))
            stamped(p->prog + QStringLiteral("/poldix_user"), installed);
        if (site == QLatin1String("refused"))
            settings().update_site = QStringLiteral("http://127.0.0.1:%1").arg(refused_port());
        else
            settings().update_site = quiet_update_site().url();

        MessageCatcher mc;
        TF1 w;
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY_WITH_TIMEOUT(state().quit_requested || !w.form()->LD0->text().isEmpty(), 15000);
        QCOMPARE(w.windowTitle(), caption);
        QCOMPARE(mc.texts, messages);
        QCOMPARE(state().quit_requested, !connected);
        QCOMPARE(state().connect_stage, connected ? 2 : 0);
    }
    // An installed program (version A) finds version B published by the publishing tool:
    // it shows its message and ends, and the restart script leaves B in place and running.
    void replacesItselfEndToEnd()
    {
        standard_fixture(*admin);
        QTemporaryDir root;
        const QString prog = root.filePath(QStringLiteral("Полдикс 'школа' $HOME"));
        const QString site = root.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site));
        run(QStringLiteral(POLDIX_CMAKE), {QStringLiteral("--install"), QStringLiteral(POLDIX_BUILD_DIR), QStringLiteral("--prefix"), prog});
        QVERIFY(QFileInfo(prog + QStringLiteral("/rar")).isExecutable());
        QCOMPARE(read_file_version(prog + QStringLiteral("/poldix_user")), kVersion);

        // Version B: the same program with another stamp, published on the site.
        const QString b = root.filePath(QStringLiteral("poldix_user-B"));
        stamped(b, QStringLiteral("1.1.6.24"), QStringLiteral(POLDIX_PROGRAM));
        run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("publish"), QStringLiteral("--exe"), b, QStringLiteral("--password-file"), passwordFile, QStringLiteral("--secret"), keys.secretFile, QStringLiteral("--site"), site});
        UpdateSite server(site);
        writeAll(prog + QStringLiteral("/poldix_user.ini"),
                 QStringLiteral("bound_account=7001\ncentral_host=%1\ncentral_user=%2\ncentral_password=%3\n"
                                "update_site=%4\nupdate_password=%5\nupdate_public_key=%6\nupdate_timeout=10\n")
                     .arg(server_host(), QString::fromLatin1(kCentralUser), QString::fromLatin1(kCentralPassword), server.url(), kPassword, keys.publicKey)
                     .toUtf8());

        XDisplay x;
        QProcess a;
        a.setProcessEnvironment(x.env);
        a.setWorkingDirectory(prog);
        a.start(prog + QStringLiteral("/poldix_user"), {});
        QVERIFY(a.waitForStarted());
        // The main window shows A; then the message box, with the application title alone.
        QVERIFY(!x.waitForWindow(QStringLiteral("ver\\.1\\.1\\.6\\.23$")).isEmpty());
        const QString box = x.waitForWindow(QStringLiteral("^") + QRegularExpression::escape(app_title()) + QStringLiteral("$"));
        QVERIFY2(!box.isEmpty(), "no message box appeared");
        QVERIFY(a.state() == QProcess::Running);
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box.section(QLatin1Char('\n'), 0, 0)});
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(a.waitForFinished(30000));
        QCOMPARE(a.exitStatus(), QProcess::NormalExit);

        // B comes up with its own version in the caption.
        const QString window = x.waitForWindow(QStringLiteral("ver\\.1\\.1\\.6\\.24$"));
        QVERIFY2(!window.isEmpty(), "the new version did not start");
        const qint64 pid = x.xdotool({QStringLiteral("getwindowpid"), window.section(QLatin1Char('\n'), 0, 0)}).toLongLong();
        QVERIFY(pid > 0);
        const QString runningExe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        ::kill(pid_t(pid), SIGTERM);
        QCOMPARE(runningExe, prog + QStringLiteral("/poldix_user"));
        QCOMPARE(read_file_version(prog + QStringLiteral("/poldix_user")), QStringLiteral("1.1.6.24"));
        QVERIFY(QFileInfo(prog + QStringLiteral("/poldix_user")).isExecutable());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(prog + QStringLiteral("/tmp.sh")), 10000);
        QVERIFY(!QFile::exists(prog + QStringLiteral("/poldix_user.ex_")));
        // B found its own version published: it fetched the version file and no package.
        QCOMPARE(server.requests().mid(server.requests().lastIndexOf(QStringLiteral("GET /updates/poldix_user.dbf.sig")) + 1),
                 (QStringList{"HEAD /", "HEAD /", "GET /updates/poldix_user.ver"}));
    }
};

QTEST_MAIN(TstUpdate)
#include "tst_update.moc"
