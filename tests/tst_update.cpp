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

#include "core/main_loop.h"
#include "core/platform/platform.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/update.h"
#include "core/update_release.h"
#include "tests/harness/controls.h"
#include "tests/harness/files.h"
#include "tests/harness/messages.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"
#include "tests/harness/x_display.h"
#include "windows/common/ui_support.h"
#include "windows/main/main_window.h"
#include "windows/menu/menu_window.h"

using namespace px;
using namespace pxtest;

namespace {

const QString kVersion = QStringLiteral("1.1.6.23");
const QString kPassword = QStringLiteral("4815162342");
const QString kUpdateMessage = QStringLiteral("Обнаружено обновление! Приложение перезапустится!");
const QString kNoInternet = QStringLiteral("Отсутствует соединение с интернетом! Работа невозможна!");
const QString kSkipped = QStringLiteral("Сайт обновлений не отвечает: проверка обновлений пропущена.");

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

QByteArray sha256Hex(const QByteArray& data)
{
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    return QByteArray(reinterpret_cast<const char*>(d), sizeof d).toHex();
}

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 procStatus(const char* key)
{
    for (const QByteArray& line : readAll(QStringLiteral("/proc/self/status")).split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}
// Starts a new measure of the process's peak memory (the peak goes back to what is resident now).
void resetPeakMemory() { writeAll(QStringLiteral("/proc/self/clear_refs"), "5"); }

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

    // A fresh program folder (also the current directory) and site folder. The archiver in
    // the folder is the real one behind a wrapper that notes its arguments outside the folder.
    struct Place {
        QTemporaryDir root;
        QString prog, site;
        UpdatePlace place;
        std::unique_ptr<UpdateSite> server;
        QString archiverArgs() const { return root.filePath(QStringLiteral("archiver-arguments")); }
    };
    std::unique_ptr<Place> makePlace(bool withArchiver = true, const QString& folderName = QStringLiteral("Программа с пробелами"),
                                     const QString& base = QString())
    {
        auto p = std::make_unique<Place>();
        p->prog = p->root.filePath(folderName);
        p->site = p->root.filePath(QStringLiteral("site"));
        QDir().mkpath(p->prog);
        QDir().mkpath(p->site + QStringLiteral("/updates"));
        if (withArchiver) {
            const QString real = p->root.filePath(QStringLiteral("rar.real"));
            QFile::copy(QStringLiteral(POLDIX_RAR), real);
            const QString wrapper = p->prog + QStringLiteral("/rar");
            writeAll(wrapper, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexec '%2' \"$@\"\n").arg(p->archiverArgs(), real).toUtf8());
            QFile(wrapper).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        p->place.folder = p->prog + QLatin1Char('/');
        p->place.exe = p->prog + QStringLiteral("/poldix_user");
        p->place.pid = QCoreApplication::applicationPid();
        p->place.start_script = false;   // the script itself is run in restartScriptRuns
        p->place.version = kVersion;
        p->place.announce = [](const QString& text) { show_message(text); };   // as the main window does
        p->server = std::make_unique<UpdateSite>(p->site, base);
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
    // A signed version file for a package the publishing tool would never make (or for a
    // version other than its executable's).
    quint64 customNumber = 1000000;
    void publishCustom(const Place& p, const QByteArray& version, const QByteArray& package)
    {
        const QString updates = p.site + QStringLiteral("/updates/");
        writeAll(updates + QStringLiteral("poldix_user.dbf"), package);
        release::Release r;
        r.version = version.toStdString();
        r.publication = ++customNumber;
        r.package_size = quint64(package.size());
        r.package_sha256 = sha256Hex(package).toStdString();
        const QByteArray text = QByteArray::fromStdString(release::text(r));
        writeAll(updates + QStringLiteral("poldix_user.ver"), text);
        writeAll(updates + QStringLiteral("poldix_user.ver.sig"), sign(text, readAll(keys.secretFile).trimmed()));
    }
    static quint64 publishedNumber(const Place& p)
    {
        const auto r = release::parse(readAll(p.site + QStringLiteral("/updates/poldix_user.ver")).toStdString());
        return r ? r->publication : 0;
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
        pxtest::new_session();
        use_test_settings();
        settings().update_password = kPassword;
        settings().update_public_key = keys.publicKey;
    }
    void cleanup()
    {
        QDir::setCurrent(startDir);
        px::reset_program_end();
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
        QVERIFY(readAll(p->site + QStringLiteral("/updates/poldix_user.ver")).startsWith("2.0.0.1\r\n"));
        QCOMPARE(readAll(p->site + QStringLiteral("/updates/poldix_user.dbf.sig")).size(), 64);
        // Neither secret reaches what the tool prints.
        const QByteArray secretHex = readAll(keys.secretFile).trimmed();
        for (const QByteArray& printed : {out.toUtf8(), run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("publish"), QStringLiteral("--exe"), p->root.filePath(QStringLiteral("new_build")), QStringLiteral("--password-file"), passwordFile, QStringLiteral("--secret"), keys.secretFile, QStringLiteral("--site"), p->site}).toUtf8()}) {
            QVERIFY(!printed.contains(secretHex));
            QVERIFY(!printed.contains(kPassword.toLatin1()));
        }
    }

    // Every publication under a key gets the next number, kept beside the secret key, whatever
    // the site; the version file carries it with the package's size and hash, all signed.
    void publicationNumbers()
    {
        QTemporaryDir dir;
        const Keys k = keygen(dir.path());
        const QString counter = k.secretFile + QStringLiteral(".publication");
        const QString siteA = dir.filePath(QStringLiteral("a")), siteB = dir.filePath(QStringLiteral("b"));
        const QString exe = dir.filePath(QStringLiteral("build"));
        stamped(exe, QStringLiteral("3.0.0.1"));
        auto publishTo = [&](const QString& site, int* rc = nullptr) {
            run(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("publish"), QStringLiteral("--exe"), exe, QStringLiteral("--password-file"), passwordFile, QStringLiteral("--secret"), k.secretFile, QStringLiteral("--site"), site}, rc);
        };
        // The signed release of a site, checked here with the public key as a client would.
        auto published = [&](const QString& site) -> std::optional<release::Release> {
            const QByteArray text = readAll(site + QStringLiteral("/updates/poldix_user.ver"));
            const QByteArray sig = readAll(site + QStringLiteral("/updates/poldix_user.ver.sig"));
            unsigned char pk[crypto_sign_PUBLICKEYBYTES];
            const QByteArray pkBytes = QByteArray::fromHex(k.publicKey.toLatin1());
            memcpy(pk, pkBytes.constData(), sizeof pk);
            if (sig.size() != crypto_sign_BYTES
                || crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()), reinterpret_cast<const unsigned char*>(text.constData()), quint64(text.size()), pk) != 0)
                return std::nullopt;
            return release::parse(text.toStdString());
        };

        publishTo(siteA);
        auto r = published(siteA);
        QVERIFY(r);
        QCOMPARE(r->version, std::string("3.0.0.1"));
        QCOMPARE(r->publication, quint64(1));
        const QByteArray package = readAll(siteA + QStringLiteral("/updates/poldix_user.dbf"));
        QCOMPARE(r->package_size, quint64(package.size()));
        QCOMPARE(QByteArray::fromStdString(r->package_sha256), sha256Hex(package));
        QCOMPARE(readAll(counter), QByteArray("1\n"));

        publishTo(siteA);
        QCOMPARE(published(siteA)->publication, quint64(2));
        publishTo(siteB);   // another site, the same key: the count goes on
        QCOMPARE(published(siteB)->publication, quint64(3));
        QCOMPARE(readAll(counter), QByteArray("3\n"));

        // A lost counter starts above what the site publishes, never at 1 again.
        QVERIFY(QFile::remove(counter));
        publishTo(siteB);
        QCOMPARE(published(siteB)->publication, quint64(4));

        // The site's version file counts only when this key signed it: one that claims a far
        // later publication without a signature, or with another key's, is passed over.
        auto publishTold = [&](const QString& site, int& rc) {
            QProcess tool;
            tool.start(QStringLiteral(POLDIX_PUBLISH), {QStringLiteral("publish"), QStringLiteral("--exe"), exe, QStringLiteral("--password-file"), passwordFile, QStringLiteral("--secret"), k.secretFile, QStringLiteral("--site"), site});
            if (!tool.waitForFinished(60000))
                return QString();
            rc = tool.exitCode();
            return QString::fromUtf8(tool.readAllStandardError());
        };
        auto claim = [&](const QString& site, quint64 number, const QByteArray& secretHex) {
            release::Release fake = *published(siteB);
            fake.publication = number;
            const QByteArray text = QByteArray::fromStdString(release::text(fake));
            writeAll(site + QStringLiteral("/updates/poldix_user.ver"), text);
            const QString sigFile = site + QStringLiteral("/updates/poldix_user.ver.sig");
            if (secretHex.isEmpty())
                QFile::remove(sigFile);
            else
                writeAll(sigFile, sign(text, secretHex));
        };
        const QByteArray ownSecret = readAll(k.secretFile).trimmed(), otherSecret = readAll(keys.secretFile).trimmed();
        int rc = 0;
        for (const QByteArray& secret : {QByteArray(), otherSecret}) {
            claim(siteB, 9223372036854775806ULL, secret);
            const quint64 next = readAll(counter).trimmed().toULongLong() + 1;
            const QString told = publishTold(siteB, rc);
            QCOMPARE(rc, 0);
            QVERIFY2(told.contains(QStringLiteral("not signed by this key")), qPrintable(told));
            QCOMPARE(published(siteB)->publication, next);
            QCOMPARE(readAll(counter), QByteArray::number(next) + "\n");
        }
        // Absurd numbers stop the publication with a true message and change nothing: a signed
        // site far ahead of the counter, a counter or signed site at the end of any real count.
        struct Absurd {
            QByteArray counter;
            quint64 siteNumber;
            const char* told;
        };
        for (const Absurd& a : {Absurd{"10\n", 5000, "publications apart"}, Absurd{"1000000000\n", 0, "past any real count"},
                                Absurd{"", 2000000000, "past any real count"}}) {
            if (a.siteNumber != 0)
                claim(siteB, a.siteNumber, ownSecret);
            if (a.counter.isEmpty())
                QFile::remove(counter);
            else
                writeAll(counter, a.counter);
            const QByteArray verBefore = readAll(siteB + QStringLiteral("/updates/poldix_user.ver"));
            const QString told = publishTold(siteB, rc);
            QVERIFY(rc != 0);
            QVERIFY2(told.contains(QLatin1String(a.told)), qPrintable(told));
            QCOMPARE(readAll(siteB + QStringLiteral("/updates/poldix_user.ver")), verBefore);
            QCOMPARE(readAll(counter), a.counter);
        }
        // A lost counter goes on from the publication the key signed on the site.
        claim(siteB, 40, ownSecret);
        QFile::remove(counter);
        publishTo(siteB);
        QCOMPARE(published(siteB)->publication, quint64(41));

        // A counter that cannot be read stops the publication before anything changes.
        writeAll(counter, "vier\n");
        const QByteArray before = readAll(siteB + QStringLiteral("/updates/poldix_user.ver"));
        publishTo(siteB, &rc);
        QVERIFY(rc != 0);
        QCOMPARE(readAll(siteB + QStringLiteral("/updates/poldix_user.ver")), before);
        QCOMPARE(QDir(siteB + QStringLiteral("/updates")).entryList(QDir::Files, QDir::Name),
                 (QStringList{"poldix_user.dbf", "poldix_user.dbf.sig", "poldix_user.ver", "poldix_user.ver.sig"}));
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
        QTest::newRow("path") << "path" << true << QStringList{"HEAD /poldix/"};
        QTest::newRow("path, trailing slash") << "path/" << true << QStringList{"HEAD /poldix/"};
        QTest::newRow("redirect") << "moved" << false << QStringList{"HEAD /moved/"};
        QTest::newRow("not found") << "missing" << false << QStringList{"HEAD /missing/"};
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
        UpdateSite server(dir.path(), site.startsWith(QLatin1String("path")) ? QStringLiteral("/poldix") : QString());
        SilentPort silent;
        settings().update_timeout = 1;
        const QMap<QString, QString> urls{
            {"root", server.url()},
            {"root/", server.url() + "/"},
            {"path", server.url()},
            {"path/", server.url() + "/"},
            {"moved", server.url() + "/moved"},
            {"missing", server.url() + "/missing"},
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

        // The check that follows a probe takes the probe's answer; one called on its own probes.
        QVERIFY(probe_update_site());
        QVERIFY(!check_for_update(QStringLiteral("poldix_user"), p->place));
        QCOMPARE(server.requests(), (QStringList{"HEAD /", "GET /updates/poldix_user.ver"}));
        QVERIFY(!check_for_update(QStringLiteral("poldix_user"), p->place));
        QCOMPARE(server.requests(), (QStringList{"HEAD /", "GET /updates/poldix_user.ver", "HEAD /", "GET /updates/poldix_user.ver"}));
        QCOMPARE(proxy.accepted(), 1);

        proxy.setMode(TcpProxy::Mode::Cut);   // the site drops the idle connection
        QTRY_VERIFY(!probe_update_site());
        proxy.setMode(TcpProxy::Mode::Forward);
        QVERIFY(probe_update_site());
        QCOMPARE(server.requests().size(), 5);
    }

    // The update check from the version file to the unpacked executable, against a site that
    // may be careless or hostile. Each case: what is installed, what was asked, what the
    // program folder holds afterwards (each attempt leaves it as it found it, apart from an
    // installation) and how far the process's peak memory grew.
    void checkForUpdate_data()
    {
        QTest::addColumn<QString>("site");   // what the site publishes, see checkForUpdate
        QTest::addColumn<QString>("running");   // the running program's version
        QTest::addColumn<QString>("accepted");   // publication accepted before: none, later, earlier
        QTest::addColumn<QString>("folder");   // the program folder's name
        QTest::addColumn<QString>("base");   // path of update_site
        QTest::addColumn<bool>("archiver");
        QTest::addColumn<QString>("installed");   // version of the unpacked executable; empty: no update
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("left");   // files of the program folder afterwards
        QTest::addColumn<QString>("refusal");   // what the sentence telling a refusal says; empty: none

        const QString ver = "GET /updates/poldix_user.ver", sig = "GET /updates/poldix_user.ver.sig", dbf = "GET /updates/poldix_user.dbf";
        const QStringList toVer{"HEAD /", ver}, toSig{"HEAD /", ver, sig}, toDbf{"HEAD /", ver, sig, dbf};
        const QStringList nothing{"rar"}, installed{"poldix_user.ex_", "poldix_user.publication", "rar", "tmp.sh"};
        const QString v = kVersion, folder = "Программа с пробелами";
        auto row = [&](const char* tag, const QString& site, const QString& inst, const QStringList& asked, const QStringList& left,
                       const QString& refusal = QString()) {
            QTest::newRow(tag) << site << v << "none" << folder << "" << true << inst << asked << left << refusal;
        };
        const QString bySignature = "подпись", byPublication = "более ранний выпуск", bySize = "размер пакета",
                      byHash = "содержимое пакета", byVersion = "версия программы в пакете", noProgram = "нет программы";
        row("equal version", "tool:1.1.6.23", "", toVer, nothing);
        // A fresh installation (no publication known) takes no release older than itself.
        row("older version, fresh installation", "tool:1.1.6.20", "", toSig, nothing, byPublication);
        row("blank after the version", "tool:1.1.6.23 ", "1.1.6.23 ", toDbf, installed);
        row("empty version file", "raw:", "", toVer, nothing);
        row("no version file", "none", "", toVer, nothing);
        row("version file of an earlier release, unsigned", "raw:1.1.6.24\r\n", "", toSig, nothing, bySignature);
        row("version file signed by another key", "tool:1.1.6.24 other key", "", toSig, nothing, bySignature);
        row("signature of the version file missing", "tool:1.1.6.24 no signature", "", toSig, nothing, bySignature);
        row("no key in the settings", "tool:1.1.6.24 no key", "", toSig, nothing, bySignature);
        row("version file changed after signing", "tool:1.1.6.24 version changed", "", toSig, nothing, bySignature);
        row("version file of another package", "relabel:1.1.6.24", "", toDbf, nothing, byVersion);
        row("package missing", "tool:1.1.6.24 no package", "", toDbf, nothing);
        row("package changed after signing", "tool:1.1.6.24 package changed", "", toDbf, nothing, byHash);
        row("package longer than signed", "tool:1.1.6.24 package longer", "", toDbf, nothing, bySize);
        row("wrong password", "tool:1.1.6.24 wrong password", "", toDbf, nothing);
        row("package without the executable", "custom:other", "", toDbf, nothing, noProgram);
        row("extra entry beside the executable", "custom:extra", "1.1.6.24", toDbf, installed);
        row("entry leaves the folder", "custom:escape", "", toDbf, nothing);
        row("entry is a link", "custom:link", "", toDbf, nothing);
        row("archiver fails after the executable", "custom:damaged", "", toDbf, nothing);
        row("endless version file", "tool:1.1.6.24 endless version file", "", toVer, nothing);
        row("dripping version file", "tool:1.1.6.24 dripping version file", "", toVer, nothing);
        row("endless package", "tool:1.1.6.24 endless package", "", toDbf, nothing, bySize);
        row("dripping package", "tool:1.1.6.24 dripping package", "", toDbf, nothing);
        QTest::newRow("archiver missing") << "tool:1.1.6.24" << v << "none" << folder << "" << false << "" << toDbf << QStringList{} << "";
        // A program without a version and a version file whose first line is empty: the package
        // (a text file) is never fetched.
        QTest::newRow("empty version, program without one") << "custom:text"
                                                            << ""
                                                            << "none" << folder << "" << true << "" << toVer << nothing << "";
        // An older signed release served again is refused; the publisher's own rollback is a
        // new publication and installs.
        QTest::newRow("replayed older release") << "tool:1.1.6.20" << v << "later" << folder << "" << true << "" << toSig
                                                << QStringList{"poldix_user.publication", "rar"} << byPublication;
        QTest::newRow("deliberate rollback") << "tool:1.1.6.20" << v << "earlier" << folder << "" << true << "1.1.6.20" << toDbf << installed << "";
        // A folder whose name ends in a backslash, beside a folder of the name without it.
        QTest::newRow("folder name ends in a backslash") << "tool:1.1.6.24" << v << "none"
                                                         << "ash\\"
                                                         << "" << true << "1.1.6.24" << toDbf << installed << "";
        QTest::newRow("site address with a path") << "tool:1.1.6.24" << v << "none" << folder << "/poldix" << true << "1.1.6.24" << toDbf << installed << "";
    }
    void checkForUpdate()
    {
        QFETCH(QString, site);
        QFETCH(QString, running);
        QFETCH(QString, accepted);
        QFETCH(QString, folder);
        QFETCH(QString, base);
        QFETCH(bool, archiver);
        QFETCH(QString, installed);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, left);
        QFETCH(QString, refusal);

        auto p = makePlace(archiver, folder, base);
        if (folder.endsWith(QLatin1Char('\\')))
            QVERIFY(QDir().mkpath(p->root.filePath(folder.chopped(1))));
        p->place.version = running;
        const QString siteFiles = p->site + QStringLiteral("/updates/");
        const QString verFile = siteFiles + QStringLiteral("poldix_user.ver"), dbfFile = siteFiles + QStringLiteral("poldix_user.dbf");
        const QString change = site.section(QLatin1Char(' '), 1);   // what is done to the published files
        const QString what = site.section(QLatin1Char(' '), 0, 0);
        settings().update_timeout = change.startsWith(QLatin1String("dripping")) ? 2 : 10;

        if (what.startsWith(QLatin1String("tool:"))) {
            publish(*p, what.mid(5) + (site.startsWith(QLatin1String("tool:1.1.6.23 ")) && change.isEmpty() ? QStringLiteral(" ") : QString()));
        } else if (what.startsWith(QLatin1String("raw:"))) {
            writeAll(verFile, site.mid(4).toUtf8());
        } else if (what == QLatin1String("relabel:1.1.6.24")) {
            publish(*p, QStringLiteral("1.1.6.25"));
            publishCustom(*p, "1.1.6.24", readAll(dbfFile));
        } else if (what.startsWith(QLatin1String("custom:"))) {
            const QString exe = p->root.filePath(QStringLiteral("inner"));
            stamped(exe, QStringLiteral("1.1.6.24"));
            const QByteArray inner = readAll(exe);
            QList<Entry> entries;
            if (what == QLatin1String("custom:other"))
                entries = {{"other.txt", "text"}};
            else if (what == QLatin1String("custom:extra"))
                entries = {{"poldix_user.ex_", inner}, {"readme.txt", "text"}};
            else if (what == QLatin1String("custom:escape"))
                entries = {{"../poldix_user.ex_", inner}};
            else if (what == QLatin1String("custom:link"))
                entries = {{"poldix_user.ex_", "/bin/true", true}};
            else if (what == QLatin1String("custom:damaged")) {
                QByteArray noise(256 * 1024, '\0');   // does not compress: its middle stays in the middle
                randombytes_buf(noise.data(), size_t(noise.size()));
                entries = {{"poldix_user.ex_", inner}, {"zz.bin", noise}};
            } else
                entries = {{"poldix_user.ex_", "#!/bin/sh\necho replaced\n"}};
            const QString packageFile = p->root.filePath(QStringLiteral("custom.dbf"));
            customPackage(packageFile, entries);
            QByteArray package = readAll(packageFile);
            if (what == QLatin1String("custom:damaged")) {
                // A byte in the middle of the second entry's data: the first entry is whole.
                const qsizetype at = package.indexOf("zz.bin") + 128 * 1024;
                package[at] = char(package[at] ^ 0x55);
            }
            publishCustom(*p, what == QLatin1String("custom:text") ? QByteArray() : QByteArray("1.1.6.24"), package);
        }
        if (change == QLatin1String("other key"))
            settings().update_public_key = otherKeys.publicKey;
        else if (change == QLatin1String("no signature"))
            QFile::remove(verFile + QStringLiteral(".sig"));
        else if (change == QLatin1String("no key"))
            settings().update_public_key.clear();
        else if (change == QLatin1String("version changed"))
            writeAll(verFile, readAll(verFile).replace("1.1.6.24", "1.1.6.25"));
        else if (change == QLatin1String("no package"))
            QFile::remove(dbfFile);
        else if (change == QLatin1String("package changed")) {
            QByteArray d = readAll(dbfFile);
            d[d.size() / 2] = char(d[d.size() / 2] ^ 1);
            writeAll(dbfFile, d);
        } else if (change == QLatin1String("package longer"))
            writeAll(dbfFile, readAll(dbfFile) + "more");
        else if (change == QLatin1String("wrong password"))
            settings().update_password = QStringLiteral("0000000000");
        else if (change == QLatin1String("endless version file"))
            p->server->serve(QStringLiteral("poldix_user.ver"), UpdateSite::Serving::Endless);
        else if (change == QLatin1String("dripping version file"))
            p->server->serve(QStringLiteral("poldix_user.ver"), UpdateSite::Serving::Drip);
        else if (change == QLatin1String("endless package"))
            p->server->serve(QStringLiteral("poldix_user.dbf"), UpdateSite::Serving::Endless);
        else if (change == QLatin1String("dripping package"))
            p->server->serve(QStringLiteral("poldix_user.dbf"), UpdateSite::Serving::Drip);
        else
            QVERIFY2(change.isEmpty(), qPrintable(change));

        const QString numberFile = p->prog + QStringLiteral("/poldix_user.publication");
        const quint64 number = publishedNumber(*p);
        if (accepted == QLatin1String("later"))
            writeAll(numberFile, QByteArray::number(number + 1) + "\n");
        else if (accepted == QLatin1String("earlier"))
            writeAll(numberFile, QByteArray::number(number - 1) + "\n");
        const QByteArray numberBefore = readAll(numberFile);
        // Left over from earlier releases: deleted by the check.
        writeAll(p->prog + QStringLiteral("/poldix_user.ver"), "0.0.0.1\n");
        p->server->clearRequests();

        MessageCatcher mc;
        resetPeakMemory();
        const qint64 residentBefore = procStatus("VmRSS");
        QString refused;
        const bool updates = check_for_update(QStringLiteral("poldix_user"), p->place, &refused);
        const qint64 peakGrowth = procStatus("VmHWM") - residentBefore;
        QCOMPARE(updates, !installed.isEmpty());
        if (refusal.isEmpty())
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        else
            QVERIFY2(refused.startsWith(QStringLiteral("Обновление ")) && refused.contains(refusal), qPrintable(refused));
        QStringList expectedAsked;
        for (const QString& r : asked)
            expectedAsked << QString(r).replace(QStringLiteral(" /"), QStringLiteral(" ") + base + QLatin1Char('/'));
        QCOMPARE(p->server->requests(), expectedAsked);
        QCOMPARE(mc.texts, updates ? QStringList{kUpdateMessage} : QStringList{});
        QCOMPARE(px::program_ending(), updates);
        QCOMPARE(QDir(p->prog).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), left);
        // Nothing went into the folder beside the program folder.
        QCOMPARE(QDir(p->root.path()).entryList({QStringLiteral("poldix_user*")}, QDir::Files), QStringList{});
        if (folder.endsWith(QLatin1Char('\\')))
            QVERIFY(QDir(p->root.filePath(folder.chopped(1))).isEmpty());
        if (updates) {
            QCOMPARE(read_file_version(p->prog + QStringLiteral("/poldix_user.ex_")), installed);
            QCOMPARE(readAll(numberFile), QByteArray::number(publishedNumber(*p)) + "\n");
        } else {
            QCOMPARE(readAll(numberFile), numberBefore);
        }
        // The archiver never had the password on its command line, and got the folder whole.
        if (QFile::exists(p->archiverArgs())) {
            QVERIFY(!readAll(p->archiverArgs()).contains(settings().update_password.toUtf8()));
            QCOMPARE(QString::fromUtf8(readAll(p->archiverArgs())),
                     QStringLiteral("e\n-p\n-y\n-idnul\npoldix_user.dbf\n") + p->prog + QStringLiteral("\\\n"));
        }
        // Nothing was read whole into memory: an endless file costs what a small one does.
        QVERIFY2(peakGrowth < 64 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 kB").arg(peakGrowth)));
        for (const QString& name : {QStringLiteral("poldix_user.ver"), QStringLiteral("poldix_user.dbf")})
            QVERIFY2(p->server->bytesSent(name) < 64 * 1024 * 1024, qPrintable(name));
    }

    // Versions compare by their numbers, not as text; anything else is not comparable (and
    // so never refused as older).
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");   // -1, 0, 1; 2: not comparable
        QTest::newRow("lower last part") << "1.1.6.20"
                                         << "1.1.6.23" << -1;
        QTest::newRow("by number, not by text") << "1.1.6.100"
                                                << "1.1.6.23" << 1;
        QTest::newRow("equal") << "1.1.6.23"
                               << "1.1.6.23" << 0;
        QTest::newRow("missing part counts 0") << "1.1.6"
                                               << "1.1.6.0" << 0;
        QTest::newRow("leading zeros") << "1.01.6.23"
                                       << "1.1.6.23" << 0;
        QTest::newRow("higher first part") << "2.0.0.0"
                                           << "1.9.9.99" << 1;
        QTest::newRow("blank after") << "1.1.6.23 "
                                     << "1.1.6.23" << 2;
        QTest::newRow("empty") << ""
                               << "1.1.6.23" << 2;
        QTest::newRow("empty part") << "1..6.23"
                                    << "1.1.6.23" << 2;
        QTest::newRow("sign") << "-1.1.6.23"
                              << "1.1.6.23" << 2;
        QTest::newRow("past 63 bits") << "99999999999999999999.1"
                                      << "1.1" << 2;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto ab = release::compare_versions(a.toStdString(), b.toStdString());
        const auto ba = release::compare_versions(b.toStdString(), a.toStdString());
        QCOMPARE(ab ? (*ab > 0) - (*ab < 0) : 2, order);
        QCOMPARE(ba ? (*ba > 0) - (*ba < 0) : 2, order == 2 ? 2 : -order);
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
        // A backslash at the end of a name is part of it: the text keeps it, doubled with the
        // conventional one before the closing quote.
        QTest::newRow("name ends in a backslash") << "/tmp/w/ash\\/"
                                                  << " e -p4815162342 -y -idnul \"poldix_user.dbf\" \"/tmp/w/ash\\\\\\\\\"";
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
        // The input reaches the child's standard input whole, and only there.
        const std::string input = "4815162342\n";
        QVERIFY(platform::run_and_wait("/bin/sh", " -c \"read p; [ \\\"$p\\\" = 4815162342 ] && exit 7\"", platform::kShowInFront, &code, &input));
        QCOMPARE(code, 7);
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
        QVERIFY(px::program_ending());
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

    // The update part of an activation on the real main window: probe, caption with the version, update check.
    void activation_data()
    {
        QTest::addColumn<QString>("site");   // quiet, refused
        QTest::addColumn<QString>("installed");   // version of poldix_user in the current folder
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("note");   // the start of the status line; empty: the connection's own
        const QString title = app_title();
        QTest::newRow("stamped") << "quiet"
                                 << "1.1.6.23" << title + " ver.1.1.6.23" << QStringList{} << true << "";
        QTest::newRow("no version") << "quiet"
                                    << "<none>" << title + " ver." << QStringList{} << true << "";
        QTest::newRow("no file") << "quiet"
                                 << "<no file>" << title + " ver." << QStringList{} << true << "";
        QTest::newRow("site unreachable") << "refused"
                                          << "1.1.6.23" << title << QStringList{kNoInternet} << false << "";
        // A release the site offers but this installation refuses is told, and the program
        // goes on with its own version.
        QTest::newRow("release refused") << "foreign release"
                                         << "1.1.6.23" << title + " ver.1.1.6.23" << QStringList{} << true
                                         << "Обновление 1.1.6.24 отклонено: его подпись не подтверждена.   ";
    }
    void activation()
    {
        QFETCH(QString, site);
        QFETCH(QString, installed);
        QFETCH(QString, caption);
        QFETCH(QStringList, messages);
        QFETCH(bool, connected);
        QFETCH(QString, note);
        standard_fixture(*admin);
        auto p = makePlace();
        if (installed != QLatin1String("<no file>"))
            stamped(p->prog + QStringLiteral("/poldix_user"), installed);
        if (site == QLatin1String("refused"))
            settings().update_site = QStringLiteral("http://127.0.0.1:%1").arg(refused_port());
        else if (site == QLatin1String("foreign release")) {
            publish(*p, QStringLiteral("1.1.6.24"));
            settings().update_public_key = otherKeys.publicKey;
        } else
            settings().update_site = quiet_update_site().url();

        MessageCatcher mc;
        MainWindow w(pxtest::session());
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY_WITH_TIMEOUT(px::program_ending() || !controls(w).todayDateLabel->text().isEmpty(), 15000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QCOMPARE(w.windowTitle(), caption);
        QCOMPARE(mc.texts, messages);
        QCOMPARE(px::program_ending(), !connected);
        QCOMPARE(int(pxtest::session().lastStart().stage), connected ? 2 : 0);
        const QString status = controls(w).statusLine->text();
        if (note.isEmpty())
            QVERIFY2(!status.startsWith(QStringLiteral("Обновление")), qPrintable(status));
        else
            QVERIFY2(status.startsWith(note) && status.size() > note.size(), qPrintable(status));
    }
    // Once the session has started, the update site going away costs the update check of one
    // activation: the status line says so, and the account is connected and loaded as always.
    // When the site is back, the next activation checks again.
    void siteOutageOnReactivation()
    {
        standard_fixture(*admin);
        settings().update_site = quiet_update_site().url();
        MainWindow w(pxtest::session());
        MenuWindow menu(pxtest::session());
        w.setWindows(nullptr, nullptr, &menu);
        MessageCatcher mc;
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(controls(w).pupilLabel->text().contains(QStringLiteral("Иванов")), 15000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QVERIFY(!controls(w).statusLine->text().contains(kSkipped));

        settings().update_site = QStringLiteral("http://127.0.0.1:%1").arg(refused_port());
        admin->exec(QStringLiteral("UPDATE school_t.ls SET name='Петров Пётр' WHERE nomer_ls='7001'"));
        w.onMenuClicked();
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        activate(&w);
        QTRY_COMPARE_WITH_TIMEOUT(controls(w).pupilLabel->text(), QStringLiteral("Ученик: Петров Пётр"), 15000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QCOMPARE(mc.texts, QStringList{});
        QVERIFY(!px::program_ending());
        QCOMPARE(int(pxtest::session().lastStart().stage), 2);
        QVERIFY2(controls(w).statusLine->text().startsWith(kSkipped + QStringLiteral("   Подключение выполнено.")), qPrintable(controls(w).statusLine->text()));
        QVERIFY(controls(w).statusLine->text().endsWith(QStringLiteral("Класс: 5А")));

        quiet_update_site().clearRequests();
        settings().update_site = quiet_update_site().url();
        w.onMenuClicked();
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        activate(&w);
        QTRY_VERIFY_WITH_TIMEOUT(quiet_update_site().requests().contains(QStringLiteral("GET /updates/poldix_user.ver")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(controls(w).statusLine->text().endsWith(QStringLiteral("Класс: 5А")), 15000);
        QVERIFY(pxtest::wait_idle());   // the rest of the start-up has been answered too
        QVERIFY(!controls(w).statusLine->text().contains(kSkipped));
        QCOMPARE(mc.texts, QStringList{});
        menu.hide();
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
        QCOMPARE(server.requests().mid(server.requests().lastIndexOf(QStringLiteral("GET /updates/poldix_user.dbf")) + 1),
                 (QStringList{"HEAD /", "GET /updates/poldix_user.ver"}));
        // The downloaded package did not stay; the installed publication is remembered.
        QVERIFY(!QFile::exists(prog + QStringLiteral("/poldix_user.dbf")));
        QVERIFY(QFile::exists(prog + QStringLiteral("/poldix_user.publication")));
    }
};

QTEST_MAIN(TstUpdate)
#include "tst_update.moc"
