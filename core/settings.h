#pragma once
// Installation settings: poldix_user.ini beside the executable.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace px {

// The service's own hosted central server; `hosted` compares the setting with it.
inline constexpr const char* kBuiltinCentralHost = "central.poldix.example";

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Settings {
    QString file;   // where they were read from
    QString bound_account;
    QString central_host = QString::fromLatin1(kBuiltinCentralHost);
    QString central_user;
    QString central_password;
    QString update_site;
    QString update_password;
    QString update_public_key;
    unsigned connect_timeout = 10;   // seconds, connecting to a database server
    unsigned read_timeout = 30;   // seconds, each read or write on a database connection
    unsigned update_timeout = 30;   // seconds, each request to the update site as a whole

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

    // Reads the file; a missing or malformed bound_account, a value Windows-1251 cannot
    // carry to the server, a time-out out of range, a key given twice, a NUL in a value or a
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
