#include "core/update.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <sodium.h>
#include <stdexcept>
#include <utility>

#include "core/main_loop.h"
#include "core/platform/platform.h"
#include "core/settings.h"
#include "core/update_release.h"
#include "core/web_access.h"

namespace px {

namespace {

// The name the unpacked executable has, whatever the base name of the check.
const QString kFresh = QStringLiteral("poldix_user.ex_");

std::string utf8(const QString& s) { return s.toStdString(); }

// The site's base address as a folder, with one trailing "/": "http://host:port/poldix" is
// asked for as "/poldix/" (a web server answers the bare name of a folder with a redirect),
// and the update files lie in "updates/" under it.
QString site_base()
{
    QString s = settings().update_site;
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s + QLatin1Char('/');
}

// Every request to the site: the program's user agent, no redirect followed, update_timeout
// for the whole request, so that neither a silent site nor one that sends a byte now and then
// can hold the window longer. The requests of one activation share the site's connection.
web::Request site_request(web::Method method, const QString& url)
{
    web::Request r;
    r.method = method;
    r.url = url;
    r.timeoutSeconds = settings().update_timeout;
    r.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    return r;
}

// An https site without a TLS library for Qt cannot be checked: the program says why, as it
// does for the database client.
void require_tls(const QString& url)
{
    if (!url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        return;
    if (const QString why = web::tls_unavailable(); !why.isEmpty())
        throw std::runtime_error(why.toStdString());
}

bool succeeded(const web::Answer& a) { return a.complete() && a.status >= 200 && a.status < 300; }

// What became of the package's download.
enum class PackageCheck { Whole,
                          NotFetched,   // the site or the file failed: nothing to tell
                          WrongSize,   // longer or shorter than signed
                          WrongHash };

// Downloads the package into `file`, hashed on the way and refused as soon as it passes the
// size the signed version file gives, and checks it against the signed size and SHA-256.
PackageCheck download_package(const QString& url, const QString& file, const release::Release& meta)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return PackageCheck::NotFetched;
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    quint64 received = 0;
    bool tooLong = false;
    web::Request r = site_request(web::Method::Get, url);
    r.body = [&](const char* data, qsizetype size) {
        if (quint64(size) > meta.package_size - received) {
            tooLong = true;
            return false;
        }
        received += quint64(size);
        crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(data), quint64(size));
        return f.write(data, size) == size;
    };
    const bool ok = succeeded(web::perform(r));
    f.close();
    if (tooLong)
        return PackageCheck::WrongSize;
    if (!ok || f.error() != QFile::NoError)
        return PackageCheck::NotFetched;
    if (received != meta.package_size)
        return PackageCheck::WrongSize;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return meta.package_sha256 == hex ? PackageCheck::Whole : PackageCheck::WrongHash;
}

// The version file's bytes against their Ed25519 signature and update_public_key.
bool signed_by_publisher(const QByteArray& data, const QByteArray& signature)
{
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES)
        return false;
    const QByteArray keyHex = settings().update_public_key.trimmed().toLatin1();
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    size_t keyLen = 0;
    if (keyHex.isEmpty()
        || sodium_hex2bin(key, sizeof key, keyHex.constData(), size_t(keyHex.size()), nullptr, &keyLen, nullptr) != 0
        || keyLen != sizeof key)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<unsigned long long>(data.size()), key)
        == 0;
}

// The highest publication number this installation has accepted; 0 before the first.
quint64 accepted_publication(const UpdatePlace& place)
{
    QFile f(place.folder + QLatin1String(kPublicationFile));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const std::optional<std::uint64_t> n = release::parse_number(f.read(64).toStdString());
    return n ? *n : 0;
}

// A publication lower than the one installed is an older release replayed. An installation
// that knows no publication yet (installed by hand, or from a package built without one) takes
// no release older than its own version: only the publisher's next publication of an older
// build, once a number is known, rolls it back.
bool publication_acceptable(const release::Release& r, const UpdatePlace& place)
{
    const quint64 accepted = accepted_publication(place);
    if (accepted > 0)
        return r.publication >= accepted;
    const std::optional<int> order = release::compare_versions(r.version, utf8(place.version));
    return !order || *order >= 0;
}

bool accept_publication(const UpdatePlace& place, quint64 number)
{
    if (number <= accepted_publication(place))
        return true;
    QSaveFile f(place.folder + QLatin1String(kPublicationFile));
    const QByteArray text = QByteArray::number(number) + '\n';
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
}

// Whatever an update attempt adds to the program folder goes again when the attempt ends,
// except what it hands over to the restart script: the package, an archiver's half-written
// file, every entry of a package besides the executable.
class NewEntries {
public:
    explicit NewEntries(const QString& folder) : dir_(folder), before_(names()) { }
    ~NewEntries()
    {
        for (const QString& name : names()) {
            if (before_.contains(name) || kept_.contains(name))
                continue;
            const QString path = dir_.filePath(name);
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    NewEntries(const NewEntries&) = delete;
    NewEntries& operator=(const NewEntries&) = delete;
    void keep(const QString& name) { kept_.insert(name); }

private:
    QSet<QString> names() const
    {
        const QStringList list = dir_.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        return QSet<QString>(list.begin(), list.end());
    }
    QDir dir_;
    QSet<QString> before_, kept_;
};

// Text as one argument of a command line split by the Windows rules: in double quotes, a quote
// inside escaped, backslashes before a quote or the end doubled.
QString quoted_argument(const QString& text)
{
    QString out = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        out += QString(c == QLatin1Char('"') ? 2 * backslashes + 1 : backslashes, QLatin1Char('\\'));
        out += c;
        backslashes = 0;
    }
    out += QString(2 * backslashes, QLatin1Char('\\'));
    return out + QLatin1Char('"');
}

}   // namespace

UpdatePlace UpdatePlace::running()
{
    UpdatePlace p;
    p.folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    p.exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    p.pid = QCoreApplication::applicationPid();
    p.version = read_file_version(QString::fromStdString(platform::program_file_name()));
    return p;
}

bool http_fetch(const QString& url, qsizetype maxBytes, QByteArray& body)
{
    body.clear();
    require_tls(url);
    web::Request r = site_request(web::Method::Get, url);
    r.maxBody = maxBytes;
    r.body = [&](const char* data, qsizetype size) {
        body.append(data, size);
        return true;
    };
    return succeeded(web::perform(r));
}

// The site that the last probe found answering, until an update check has used that answer.
static QString g_probed_site;

bool probe_update_site()
{
    g_probed_site.clear();
    if (settings().update_site.isEmpty())
        return false;
    require_tls(site_base());
    if (!succeeded(web::perform(site_request(web::Method::Head, site_base()))))
        return false;
    g_probed_site = site_base();
    return true;
}

QString read_file_version(const QString& file)
{
    return QString::fromStdString(platform::read_file_version(utf8(file)));
}

QString archiver_arguments(const QString& password, const QString& package, const QString& folder)
{
    // The destination is the folder whole, followed by the one backslash that ends a folder
    // by convention. Only the system's own separator is taken off its end first: on POSIX a
    // backslash at the end belongs to the folder's name.
    QString dir = QDir::toNativeSeparators(folder);
    while (dir.size() > 1 && dir.endsWith(QDir::separator()))
        dir.chop(1);
    return QStringLiteral(" e -p") + password + QStringLiteral(" -y -idnul ") + quoted_argument(package) + QLatin1Char(' ')
        + quoted_argument(dir + QLatin1Char('\\'));
}

void write_restart_script(const UpdatePlace& place)
{
    const QString script = place.folder + QString::fromStdString(platform::restart_script_name());
    if (QFile::exists(script))
        QFile::remove(script);
    platform::RestartScript r;
    r.folder = utf8(place.folder);
    r.exe = utf8(place.exe);
    r.script = utf8(script);
    r.pid = place.pid;
    const QByteArray text = QByteArray::fromStdString(platform::restart_script_text(r));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            throw std::runtime_error(QStringLiteral("Не удалось записать файл %1: %2").arg(script, f.errorString()).toStdString());
    }
    if (place.start_script)
        platform::start_restart_script(utf8(script));
    end_program(0);   // the new version takes over
}

bool check_for_update(const QString& name, const UpdatePlace& place, QString* refused)
{
    if (refused)
        refused->clear();
    // A release the site offers but this installation will not take is told in one sentence;
    // the program goes on with the version it has.
    auto refuse = [&](const QString& published, const QString& why) {
        if (refused)
            *refused = QStringLiteral("Обновление %1 отклонено: %2").arg(published, why);
        return false;
    };
    // The start-up sequence has just probed the site: its answer serves this check too, one
    // round trip less on every activation. Called on its own, the check probes first.
    const bool probed = std::exchange(g_probed_site, QString()) == site_base();
    if (!probed && !probe_update_site())
        return false;
    g_probed_site.clear();
    const QString updates = site_base() + QStringLiteral("updates/");
    const QString ver = name + QStringLiteral(".ver");
    // Earlier releases saved the version file beside the program.
    QFile::remove(place.folder + ver);

    // The version file and its signature are read into memory, each a few kilobytes at most.
    QByteArray verText;
    if (!http_fetch(updates + ver, qsizetype(release::kMaxVersionFile), verText) || verText.isEmpty())
        return false;
    const QString published = QString::fromUtf8(release::first_line(verText.toStdString()));
    if (published.isEmpty() || published == place.version)
        return false;
    // Nothing more is downloaded for a version file that the publisher has not signed, and a
    // publication older than the one installed (a replayed release) is refused.
    QByteArray signature;
    if (!http_fetch(updates + ver + QStringLiteral(".sig"), qsizetype(release::kMaxVersionFile), signature)
        || !signed_by_publisher(verText, signature))
        return refuse(published, QStringLiteral("его подпись не подтверждена."));
    const std::optional<release::Release> meta = release::parse(verText.toStdString());
    if (!meta)
        return refuse(published, QStringLiteral("файл версии на сайте повреждён."));
    if (!publication_acceptable(*meta, place))
        return refuse(published, QStringLiteral("это более ранний выпуск, чем установленный."));

    const QString package = name + QStringLiteral(".dbf");
    QFile::remove(place.folder + package);
    QFile::remove(place.folder + kFresh);
    NewEntries added(place.folder);
    switch (download_package(updates + package, place.folder + package, *meta)) {
    case PackageCheck::Whole: break;
    case PackageCheck::NotFetched: return false;
    case PackageCheck::WrongSize: return refuse(published, QStringLiteral("размер пакета не тот, что подписан."));
    case PackageCheck::WrongHash: return refuse(published, QStringLiteral("содержимое пакета не то, что подписано."));
    }
    int exitCode = -1;
    const QString archiver = place.folder + QString::fromStdString(platform::archiver_file_name());
    bool unpacked = false;
    if (platform::archiver_reads_password_from_input()) {
        const std::string password = utf8(settings().update_password);
        unpacked = platform::run_and_wait(utf8(archiver), utf8(archiver_arguments(QString(), package, place.folder)),
                                          platform::kShowInFront, &exitCode, &password);
    } else {
        unpacked = platform::run_and_wait(utf8(archiver), utf8(archiver_arguments(settings().update_password, package, place.folder)),
                                          platform::kShowInFront, &exitCode);
    }
    QFile::remove(place.folder + package);
    // Only an archiver that succeeded, and an executable that carries exactly the signed
    // version: anything else would be installed again at every activation, or not run at all.
    if (!unpacked || exitCode != 0)
        return false;
    if (!QFileInfo(place.folder + kFresh).isFile())
        return refuse(published, QStringLiteral("в пакете нет программы."));
    if (read_file_version(place.folder + kFresh) != published)
        return refuse(published, QStringLiteral("версия программы в пакете не та, что объявлена."));
    if (!accept_publication(place, meta->publication))
        return false;

    if (place.announce)
        place.announce(QStringLiteral("Обнаружено обновление! Приложение перезапустится!"));
    write_restart_script(place);
    // Handed on to the restart script; when the script could not be written, they go.
    added.keep(kFresh);
    added.keep(QLatin1String(kPublicationFile));
    added.keep(QString::fromStdString(platform::restart_script_name()));
    return true;
}

}   // namespace px
