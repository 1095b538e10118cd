#include "core/db_tls.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <mysql.h>
#include <type_traits>
// The handle's TLS session: the client library's own headers give its layout. Its TLS header
// is read on its own, after the connection header has declared what it needs.
#include <ma_pvio.h>
#undef MARIADB_TLS
#include <ma_tls.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/client_libraries.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <dlfcn.h>
#endif

namespace px {

bool DbTls::parseMode(const QString& text, Mode& mode)
{
    if (text == QLatin1String("preferred"))
        mode = Preferred;
    else if (text == QLatin1String("required"))
        mode = Required;
    else if (text == QLatin1String("verify"))
        mode = Verify;
    else
        return false;
    return true;
}

namespace {

// OpenSSL's functions as the database client's TLS uses them: the very library it loaded
// (found through its dependencies), so that its session can be read.
struct PeerFunctions {
    decltype(&::SSL_get1_peer_certificate) peer_certificate = nullptr;
    decltype(&::SSL_get_verify_result) verify_result = nullptr;
    decltype(&::X509_check_host) check_host = nullptr;
    decltype(&::X509_check_ip_asc) check_ip = nullptr;
    decltype(&::X509_free) free_certificate = nullptr;
    decltype(&::X509_get_default_cert_file) default_file = nullptr;
    decltype(&::X509_get_default_cert_dir) default_dir = nullptr;
    decltype(&::X509_get_default_cert_file_env) default_file_env = nullptr;
    decltype(&::X509_get_default_cert_dir_env) default_dir_env = nullptr;
    bool complete = false;
};

const PeerFunctions& peer_functions()
{
    static const PeerFunctions f = [] {
        PeerFunctions p;
        // Only where the database client speaks TLS through OpenSSL is its session one.
        const char* library = nullptr;
        const client_libraries::MariaDb* db = client_libraries::mariadb();
        if (!db || db->get_infov(nullptr, MARIADB_TLS_LIBRARY, &library) != 0 || !library || strncmp(library, "OpenSSL", 7) != 0)
            return p;
#ifdef _WIN32
        p.peer_certificate = &::SSL_get1_peer_certificate;
        p.verify_result = &::SSL_get_verify_result;
        p.check_host = &::X509_check_host;
        p.check_ip = &::X509_check_ip_asc;
        p.free_certificate = &::X509_free;
        p.default_file = &::X509_get_default_cert_file;
        p.default_dir = &::X509_get_default_cert_dir;
        p.default_file_env = &::X509_get_default_cert_file_env;
        p.default_dir_env = &::X509_get_default_cert_dir_env;
        // A second copy of OpenSSL could not read the client library's session.
        if (strcmp(library, OpenSSL_version(OPENSSL_VERSION)) != 0)
            return p;
#else
        void* h = dlopen(POLDIX_MARIADB_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!h)
            return p;
        const auto find = [h](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(h, name));
            return slot != nullptr;
        };
        const bool all = find(p.peer_certificate, "SSL_get1_peer_certificate") && find(p.verify_result, "SSL_get_verify_result")
            && find(p.check_host, "X509_check_host") && find(p.check_ip, "X509_check_ip_asc") && find(p.free_certificate, "X509_free")
            && find(p.default_file, "X509_get_default_cert_file") && find(p.default_dir, "X509_get_default_cert_dir")
            && find(p.default_file_env, "X509_get_default_cert_file_env") && find(p.default_dir_env, "X509_get_default_cert_dir_env");
        if (!all)
            return p;
#endif
        p.complete = true;
        return p;
    }();
    return f;
}

bool numeric_address(const QByteArray& host)
{
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.constData(), buf) == 1 || inet_pton(AF_INET6, host.constData(), buf) == 1;
}

}   // namespace

void system_authorities(QByteArray& file, QByteArray& folder)
{
    file.clear();
    folder.clear();
    const PeerFunctions& f = peer_functions();
    if (!f.complete)
        return;
    // As OpenSSL's own default paths: its variables first, then its built-in places.
    file = qgetenv(f.default_file_env());
    if (file.isEmpty())
        file = f.default_file();
    folder = qgetenv(f.default_dir_env());
    if (folder.isEmpty())
        folder = f.default_dir();
    if (!QFileInfo(QFile::decodeName(file)).isFile())
        file.clear();
    if (!QFileInfo(QFile::decodeName(folder)).isDir())
        folder.clear();
}

PeerVerdict check_peer(st_mysql* m, DbTls::Mode mode, const QByteArray& host)
{
    if (mode == DbTls::Preferred)
        return PeerVerdict::Trusted;
    const client_libraries::MariaDb* db = client_libraries::mariadb();
    if (!db || !m)
        return PeerVerdict::CannotCheck;
    if (!db->get_ssl_cipher(m))
        return PeerVerdict::NotEncrypted;
    if (mode == DbTls::Required)
        return PeerVerdict::Trusted;
    const PeerFunctions& f = peer_functions();
    const auto* tls = m->net.pvio ? static_cast<const MARIADB_TLS*>(m->net.pvio->ctls) : nullptr;
    if (!f.complete || !tls || !tls->ssl)
        return PeerVerdict::CannotCheck;
    SSL* ssl = static_cast<SSL*>(tls->ssl);
    // The library checked the chain against the authorities given to it; checked once more
    // here, so that no way through it leaves a certificate unchecked.
    if (f.verify_result(ssl) != X509_V_OK)
        return PeerVerdict::Untrusted;
    X509* certificate = f.peer_certificate(ssl);
    if (!certificate)
        return PeerVerdict::Untrusted;
    const bool matches = numeric_address(host) ? f.check_ip(certificate, host.constData(), 0) == 1
                                               : f.check_host(certificate, host.constData(), size_t(host.size()), 0, nullptr) == 1;
    f.free_certificate(certificate);
    return matches ? PeerVerdict::Trusted : PeerVerdict::OtherName;
}

}   // namespace px
