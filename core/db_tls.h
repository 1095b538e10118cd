#pragma once
// Encryption of the database connections (settings db_tls, db_tls_ca) and the check of a
// server's certificate against the host name the settings or the directory give.
#include <QByteArray>
#include <QString>

struct st_mysql;

namespace px {

struct DbTls {
    enum Mode {
        Preferred,   // encrypted when the server offers it, plain otherwise
        Required,   // a server that offers no encryption is refused
        Verify,   // also its certificate: a trusted authority's, issued to the host's name
    };
    Mode mode = Preferred;
    // Verify: the authorities' PEM file; empty: the system's authorities.
    QString caFile;

    bool operator==(const DbTls&) const = default;

    // The setting's words ("preferred", "required", "verify"); false for any other.
    static bool parseMode(const QString& text, Mode& mode);
};

// What the check of an established connection found.
enum class PeerVerdict {
    Trusted,   // encrypted, and as the mode asks
    NotEncrypted,   // the session is plain
    Untrusted,   // no certificate, or one no trusted authority issued
    OtherName,   // issued to another name
    CannotCheck,   // the client library's TLS cannot be inspected here
};

// Checks the session of a connected handle against the mode: `host` is the name (or
// address) as the settings or the directory give it, not the address connected to.
PeerVerdict check_peer(st_mysql* m, DbTls::Mode mode, const QByteArray& host);

// Where the system keeps its authorities for OpenSSL: a PEM file and a hashed folder,
// each empty when absent.
void system_authorities(QByteArray& file, QByteArray& folder);

}   // namespace px
