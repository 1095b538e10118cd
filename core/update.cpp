#include "core/update.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <curl/curl.h>
#include <sodium.h>
#include <stdexcept>

#include "core/client_state.h"
#include "core/platform/platform.h"
#include "core/settings.h"
#include "core/ui_support.h"

namespace px {

namespace {

// The name the unpacked executable has, whatever the base name of the check.
const QString kFresh = QStringLiteral("poldix_user.ex_");

std::string utf8(const QString& s) { return s.toStdString(); }

// The site root without a trailing "/", so that "/updates/…" joins cleanly.
QString site_root()
{
    QString s = settings().update_site;
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// The requests of one activation reuse the site's open connection (and its TLS session)
// instead of opening one each. Requests are made from the GUI thread only.
CURLSH* shared_connections()
{
    static CURLSH* const share = [] {
        CURLSH* sh = curl_share_init();
        if (sh) {
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
        return sh;
    }();
    return share;
}

// One easy handle set up the same way for every request.
class Request {
public:
    explicit Request(const QString& url) : url_(url.toUtf8())
    {
        static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        h_ = ready ? curl_easy_init() : nullptr;
        if (!h_)
            return;
        const long timeout = static_cast<long>(settings().update_timeout);
        curl_easy_setopt(h_, CURLOPT_URL, url_.constData());
        if (CURLSH* sh = shared_connections())
            curl_easy_setopt(h_, CURLOPT_SHARE, sh);
        curl_easy_setopt(h_, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
        curl_easy_setopt(h_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
        // A site that connects and then says nothing fails the request once update_timeout
        // seconds have passed without a byte; a slow but steady download goes on.
        curl_easy_setopt(h_, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(h_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h_, CURLOPT_LOW_SPEED_TIME, timeout);
    }
    ~Request()
    {
        if (h_)
            curl_easy_cleanup(h_);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    CURL* handle() const { return h_; }

    // Performs the request; true for a 2xx answer.
    bool perform()
    {
        if (!h_ || curl_easy_perform(h_) != CURLE_OK)
            return false;
        long code = 0;
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &code);
        return code >= 200 && code < 300;
    }

private:
    QByteArray url_;
    CURL* h_ = nullptr;
};

size_t to_file(char* data, size_t size, size_t n, void* file)
{
    const qint64 len = static_cast<qint64>(size * n);
    return static_cast<QFile*>(file)->write(data, len) == len ? size * n : 0;
}

struct Sink {
    QByteArray* body;
    qsizetype max;
};

size_t to_memory(char* data, size_t size, size_t n, void* sink)
{
    auto* s = static_cast<Sink*>(sink);
    if (s->body->size() + qsizetype(size * n) > s->max)
        return 0;   // too big: the request fails
    s->body->append(data, qsizetype(size * n));
    return size * n;
}

// The package against its Ed25519 signature, published beside it as <package>.sig, and the
// public key of the settings.
bool package_is_authentic(const QString& packageUrl, const QString& package)
{
    if (sodium_init() < 0)
        return false;
    const QByteArray keyHex = settings().update_public_key.trimmed().toLatin1();
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    size_t keyLen = 0;
    if (keyHex.isEmpty()
        || sodium_hex2bin(key, sizeof key, keyHex.constData(), size_t(keyHex.size()), nullptr, &keyLen, nullptr) != 0
        || keyLen != sizeof key)
        return false;
    QByteArray sig;
    if (!http_fetch(packageUrl + QStringLiteral(".sig"), 4096, sig) || sig.size() != crypto_sign_BYTES)
        return false;
    QFile f(package);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFile::NoError)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<unsigned long long>(data.size()), key)
        == 0;
}

// The first line of the version file, or `fallback` when the file is empty.
QString published_version(const QString& file, const QString& fallback)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Не удалось открыть файл %1: %2").arg(file, f.errorString()).toStdString());
    const QByteArray data = f.readAll();
    if (f.error() != QFile::NoError)
        throw std::runtime_error(QStringLiteral("Не удалось прочитать файл %1: %2").arg(file, f.errorString()).toStdString());
    f.close();
    if (data.isEmpty())
        return fallback;
    qsizetype end = 0;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r')
        ++end;
    return QString::fromUtf8(data.left(end));
}

}   // namespace

UpdatePlace UpdatePlace::running()
{
    UpdatePlace p;
    p.folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    p.exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    p.pid = QCoreApplication::applicationPid();
    return p;
}

bool http_download(const QString& url, const QString& file)
{
    Request r(url);
    QFile f(file);
    if (!r.handle() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    curl_easy_setopt(r.handle(), CURLOPT_WRITEFUNCTION, to_file);
    curl_easy_setopt(r.handle(), CURLOPT_WRITEDATA, &f);
    const bool ok = r.perform();
    f.close();
    return ok;
}

bool http_fetch(const QString& url, qsizetype maxBytes, QByteArray& body)
{
    body.clear();
    Request r(url);
    if (!r.handle())
        return false;
    Sink sink{&body, maxBytes};
    curl_easy_setopt(r.handle(), CURLOPT_WRITEFUNCTION, to_memory);
    curl_easy_setopt(r.handle(), CURLOPT_WRITEDATA, &sink);
    return r.perform();
}

bool probe_update_site()
{
    if (settings().update_site.isEmpty())
        return false;
    Request r(settings().update_site);
    if (!r.handle())
        return false;
    curl_easy_setopt(r.handle(), CURLOPT_NOBODY, 1L);
    return r.perform();
}

QString read_file_version(const QString& file)
{
    return QString::fromStdString(platform::read_file_version(utf8(file)));
}

bool run_and_wait(const QString& program, const QString& args, int show)
{
    return platform::run_and_wait(utf8(program), utf8(args), show);
}

QString archiver_arguments(const QString& password, const QString& package, const QString& folder)
{
    // The folder with one trailing backslash of its own; a quote inside it is escaped the way
    // the command line is split again, so it cannot end the argument.
    QString dir = QDir::toNativeSeparators(folder);
    while (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\')))
        dir.chop(1);
    dir += QLatin1Char('\\');
    QString escaped;
    int backslashes = 0;
    for (QChar c : dir) {
        if (c == QLatin1Char('"')) {
            escaped += QString(backslashes + 1, QLatin1Char('\\'));
            backslashes = 0;
        } else {
            backslashes = c == QLatin1Char('\\') ? backslashes + 1 : 0;
        }
        escaped += c;
    }
    return QStringLiteral(" e -p") + password + QStringLiteral(" -y -idnul \"") + package + QStringLiteral("\" \"")
        + escaped + QStringLiteral("\\\"");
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

bool check_for_update(const QString& name, const UpdatePlace& place)
{
    ClientState& s = state();
    if (!probe_update_site())
        return false;
    const QString updates = site_root() + QStringLiteral("/updates/");

    const QString ver = name + QStringLiteral(".ver");
    if (QFile::exists(ver))
        QFile::remove(ver);
    if (!http_download(updates + ver, ver) || !QFile::exists(ver))
        return false;
    const QString published = published_version(ver, s.program_version);
    QFile::remove(ver);
    if (published == s.program_version)
        return false;

    const QString package = name + QStringLiteral(".dbf");
    if (QFile::exists(package))
        QFile::remove(package);
    if (!http_download(updates + package, package) || !QFile::exists(package))
        return false;
    // Nothing unpacks a package that is not signed by the key of this installation.
    if (!package_is_authentic(updates + package, package)) {
        QFile::remove(package);
        return false;
    }

    // Only what this package holds may be installed.
    if (QFile::exists(kFresh))
        QFile::remove(kFresh);
    run_and_wait(place.folder + QString::fromStdString(platform::archiver_file_name()),
                 archiver_arguments(settings().update_password, package, place.folder), platform::kShowInFront);
    if (!QFile::exists(kFresh))
        return false;
    // An executable that does not carry the published version would be installed again at
    // every activation.
    if (read_file_version(kFresh) != published) {
        QFile::remove(kFresh);
        return false;
    }

    show_message(QStringLiteral("Обнаружено обновление! Приложение перезапустится!"));
    write_restart_script(place);
    return true;
}

bool startup_update_steps(QWidget* mainWindow)
{
    ClientState& s = state();
    if (!probe_update_site()) {
        show_message(QStringLiteral("Отсутствует соединение с интернетом! Работа невозможна!"), mainWindow);
        end_program(1);
        return false;
    }
    s.program_version = read_file_version(QString::fromStdString(platform::program_file_name()));
    mainWindow->setWindowTitle(app_title() + QStringLiteral(" ver.") + s.program_version);
    return !check_for_update(QStringLiteral("poldix_user"));
}

}   // namespace px
