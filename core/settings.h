#pragma once
// Installation settings: poldix_user.ini beside the executable.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "core/db_tls.h"

namespace px {

// The service's own hosted central server; `hosted` compares the setting with it.
inline constexpr const char* kBuiltinCentralHost = "central.poldix.example";

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One entry of bound_account, which may list several pupils' accounts separated by commas.
struct AccountEntry {
    enum Verdict {
        Good,   // digits: an account number the program can connect for
        Blank,   // nothing between two commas: skipped
        Duplicate,   // the same text as an earlier entry: dropped, the first one stays
        Bad,   // not digits: kept, so that the user sees it listed as unusable
    };
    QString number;   // as written, blanks around it dropped
    Verdict verdict = Good;

    bool kept() const { return verdict == Good || verdict == Bad; }
    bool good() const { return verdict == Good; }
    bool operator==(const AccountEntry&) const = default;
};

struct Settings {
    QString file;   // where they were read from
    // The first good account of bound_account: the pupil the program starts with when no
    // other choice is remembered (with one number, that number).
    QString bound_account;
    // The kept entries of bound_account (good and bad) in the order given.
    QList<AccountEntry> accounts;
    QString central_host = QString::fromLatin1(kBuiltinCentralHost);
    QString central_user;
    QString central_password;
    QString update_site;
    QString update_password;
    QString update_public_key;
    unsigned connect_timeout = 10;   // seconds, connecting to a database server
    unsigned read_timeout = 30;   // seconds, each read or write on a database connection
    unsigned update_timeout = 30;   // seconds, each request to the update site as a whole
    // Encryption of both database connections (db_tls, db_tls_ca).
    DbTls db_tls;

    // What the status line says about the file itself (passwords other users can read); empty
    // when there is nothing to say.
    QString status_note;

    // Larger files are refused unread.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // Time-outs above this are refused: the client library counts them in milliseconds
    // in a signed int, so larger values wrap around and never expire.
    static constexpr unsigned kMaxTimeout = 86400;

    // The built-in default of central_host; tests may point it elsewhere.
    QString central_host_default = QString::fromLatin1(kBuiltinCentralHost);

    bool hosted() const { return central_host == central_host_default; }

    // The pupils to choose from: the kept entries, or bound_account alone when the settings
    // were filled in without the list.
    QList<AccountEntry> account_choices() const;

    // Splits a bound_account value at its commas: every entry in order with its verdict.
    static QList<AccountEntry> split_accounts(const QString& value);

    // Reads the file; a missing or malformed bound_account (no entry, a single entry that is
    // not digits, or several entries none of which is digits), a value Windows-1251 cannot
    // carry to the server, a time-out out of range, a db_tls other than preferred, required or
    // verify, a db_tls_ca that is no readable file, a key given twice, a NUL in a value or a
    // file over kMaxFileSize throws SettingsError with a message that names the file and the
    // key. A file holding a password that other users can read is made owner-only when this
    // user owns it; otherwise status_note says so.
    static Settings load(const QString& path);
    // The same from the file's bytes; `file` is only used in messages.
    static Settings parse(const QByteArray& text, const QString& file);
    static QString defaultPath();   // poldix_user.ini beside the executable
    // Every key the reader takes from the file (the settings template lists the same).
    static const QStringList& keys();
};

// The settings of this process (loaded by the program entry; tests fill them directly).
Settings& settings();

}   // namespace px
