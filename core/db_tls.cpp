#include "core/db_tls.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <mysql.h>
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

// The database client's session is OpenSSL's only where it speaks TLS through OpenSSL, and only
// the OpenSSL the program is linked with can read it (the same version: one copy in the process).
bool tls_is_ours()
{
    static const bool ours = [] {
        const char* library = nullptr;
        return client_libraries::ready() && mariadb_get_infov(nullptr, MARIADB_TLS_LIBRARY, &library) == 0 && library
            && strcmp(library, OpenSSL_version(OPENSSL_VERSION)) == 0;
    }();
    return ours;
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
    if (!tls_is_ours())
        return;
    // As OpenSSL's own default paths: its variables first, then its built-in places.
    file = qgetenv(X509_get_default_cert_file_env());
    if (file.isEmpty())
        file = X509_get_default_cert_file();
    folder = qgetenv(X509_get_default_cert_dir_env());
    if (folder.isEmpty())
        folder = X509_get_default_cert_dir();
    if (!QFileInfo(QFile::decodeName(file)).isFile())
        file.clear();
    if (!QFileInfo(QFile::decodeName(folder)).isDir())
        folder.clear();
}

PeerVerdict check_peer(st_mysql* m, DbTls::Mode mode, const QByteArray& host)
{
    if (mode == DbTls::Preferred)
        return PeerVerdict::Trusted;
    if (!client_libraries::ready() || !m)
        return PeerVerdict::CannotCheck;
    if (!mysql_get_ssl_cipher(m))
        return PeerVerdict::NotEncrypted;
    if (mode == DbTls::Required)
        return PeerVerdict::Trusted;
    const auto* tls = m->net.pvio ? static_cast<const MARIADB_TLS*>(m->net.pvio->ctls) : nullptr;
    if (!tls_is_ours() || !tls || !tls->ssl)
        return PeerVerdict::CannotCheck;
    SSL* ssl = static_cast<SSL*>(tls->ssl);
    // The library checked the chain against the authorities given to it; checked once more
    // here, so that no way through it leaves a certificate unchecked.
    if (SSL_get_verify_result(ssl) != X509_V_OK)
        return PeerVerdict::Untrusted;
    X509* certificate = SSL_get1_peer_certificate(ssl);
    if (!certificate)
        return PeerVerdict::Untrusted;
    const bool matches = numeric_address(host) ? X509_check_ip_asc(certificate, host.constData(), 0) == 1
                                               : X509_check_host(certificate, host.constData(), size_t(host.size()), 0, nullptr) == 1;
    X509_free(certificate);
    return matches ? PeerVerdict::Trusted : PeerVerdict::OtherName;
}

}   // namespace px
