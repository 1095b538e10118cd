#pragma once
// A small RAII wrapper over MariaDB Connector/C. Text crosses the wire as Windows-1251;
// the conversion between QString and cp1251 bytes happens here and nowhere else.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/db_tls.h"

struct st_mysql;
struct st_mysql_res;

namespace px {

// Text that Windows-1251 cannot hold: refused rather than silently replaced.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray to_cp1251(const QString& text);   // throws EncodingError
QString from_cp1251(const char* data, size_t len);
inline QString from_cp1251(const QByteArray& b) { return from_cp1251(b.constData(), size_t(b.size())); }

// Windows-1251 bytes escaped for a double-quoted SQL literal: with backslashes, or, when the
// server runs with NO_BACKSLASH_ESCAPES (where a backslash is an ordinary character), by
// doubling the double quote only. Needs no connection: the code page is single-byte.
QByteArray escape_literal(const QByteArray& cp1251, bool noBackslashEscapes);

// The whole result of one statement. Frees its MYSQL_RES on every path.
class Result {
public:
    Result() = default;
    explicit Result(st_mysql_res* res);
    ~Result();
    Result(Result&& o) noexcept;
    Result& operator=(Result&& o) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // False when the statement yielded no result set (it failed or does not return rows).
    bool valid() const { return res_ != nullptr; }
    explicit operator bool() const { return valid(); }
    quint64 rowCount() const;
    unsigned columnCount() const;
    // Moves to the next row; false after the last one.
    bool next();
    // Column of the current row as text; NULL reads as an empty text.
    QString value(unsigned col) const;
    bool isNull(unsigned col) const;
    QStringList row() const;
    // All remaining rows, each as texts.
    std::vector<QStringList> takeRows();

    // The current row as the fetched bytes: column pointers (null for NULL) and lengths,
    // valid until the next fetch. Both null before the first row and after the last.
    const char* const* rawRow() const { return row_; }
    const unsigned long* rawLengths() const { return lengths_; }
    // Back before the first row (the stored result is walked again).
    void rewind();

private:
    st_mysql_res* res_ = nullptr;
    char** row_ = nullptr;
    unsigned long* lengths_ = nullptr;
    unsigned columns_ = 0;
};

// One connection to a server. Every call that talks to the server waits through the
// library's non-blocking interface, so that the wait has bounds of this class's own: a
// statement gives up once the server has been silent for the read time-out, a connect once
// the larger of the two time-outs has passed, whatever the library would retry meanwhile.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // host may be "name" or "name:port" (a port means TCP, also for localhost). `database`
    // is selected by the connect itself ("" selects none). timeoutSeconds bounds reaching the
    // server, ioTimeoutSeconds the silence of the server within a call (0: the library's
    // default). False on failure: lastErrno()/lastError() then tell why, and
    // databaseRefused() whether the server took the login but not the database.
    // An UPDATE counts the rows it matched, not only those it changed (affectedRows()).
    // The host name is looked up first, on a pooled thread (core/host_lookup.h); with
    // several addresses the connects race, the next one started while the earlier ones have
    // not answered for kRaceDelayMs (families taking turns), and the first to log in wins.
    // The whole connect ends within the larger time-out. The session is encrypted as
    // setTls() asks; a server that does not satisfy it is refused (lastError() says why).
    bool connect(const QString& host, const QString& user, const QString& password, const QString& database,
                 unsigned timeoutSeconds, unsigned ioTimeoutSeconds = 0);
    void close();
    bool isOpen() const { return m_ != nullptr; }

    // Encryption of the connects from now on (reopen() included).
    void setTls(const DbTls& tls) { tls_ = tls; }
    const DbTls& tls() const { return tls_; }
    // The session is encrypted.
    bool encrypted() const;
    // How long a connect waits for an address before it starts the next one beside it.
    static constexpr int kRaceDelayMs = 250;

    unsigned lastErrno() const;
    QString lastError() const;
    // The last connect failed on its database (unknown, or not granted) after the login.
    bool databaseRefused() const;
    static bool isDatabaseError(unsigned error);

    bool selectDb(const QString& name);
    // Sends one statement; true when the server accepted it. The session's set-up of the
    // server's mode goes before its first statement: sent right ahead of it, without waiting
    // for its answer, when the statement begins with SELECT, so such a statement must only
    // read (no FOR UPDATE, INTO, locks or sequences); any other first statement is sent once
    // the set-up has been answered.
    bool exec(const QString& sql);
    // The server refused the session's set-up: the connection was closed rather than used
    // without it, and lastErrno()/lastError() tell the server's reason.
    bool sessionRefused() const { return sessionRefused_; }
    // Rows matched by the last UPDATE, rows written by the last INSERT.
    quint64 affectedRows() const;
    // The key the database gave the row of the last INSERT.
    quint64 insertId() const;
    // Warnings the last statement left (a ROLLBACK that could not undo a table without
    // transactions leaves one).
    unsigned warningCount() const;

    // True once a call failed because the link to the server went (lost, gone, timed out):
    // the handle answers nothing more until reopen().
    bool broken() const { return m_ != nullptr && broken_; }
    // The link went because the server stayed silent until the time-out (not because it
    // closed or refused).
    bool lostToSilence() const { return broken() && silent_; }
    // A link lost to silence may be opened anew from now on (a new action begins).
    void releaseReopen() { *reopenHeld_ = false; }
    // Connects again with the parameters of the last connect (its database included). A link
    // lost to silence is not reopened before the program has been back in its event loop:
    // within one user action every further statement would wait the whole time-out again.
    bool reopen();
    // A connection stays usable after a refused statement; these errors mean it is not.
    static bool isLinkError(unsigned error);
    // The client library's number and text for a statement sent with no link at all.
    static constexpr unsigned kNoLinkError = 2006;
    static QString noLinkText() { return QStringLiteral("MySQL server has gone away"); }
    // The whole result of the last statement (invalid when there is none).
    Result storeResult();

    // Open with these parameters, its link not known to have failed, and in use recently
    // enough to be trusted: a link left idle for long may have been dropped on the way without
    // a word, and finding that out costs a whole time-out.
    bool reusableFor(const QString& host, const QString& user, const QString& password, const QString& database) const;
    // How long a connection may have been idle and still be reused.
    static constexpr int kReuseIdleSeconds = 300;

    // Escapes text for a double-quoted SQL literal, also when the server runs with
    // NO_BACKSLASH_ESCAPES (where the library would only double single quotes).
    QString escape(const QString& text) const;
    // escape() between double quotes.
    QString quote(const QString& text) const { return QLatin1Char('"') + escape(text) + QLatin1Char('"'); }

    // True when the connection is open and the server answers.
    bool ping();

    // The server's thread id of this connection (0 when closed).
    unsigned long threadId() const;
    st_mysql* handle() const { return m_; }

private:
    void noteFailure();
    void noteAnswer();
    // One call's halves: the statement sent, and the server's answer to the oldest statement
    // not yet answered (a result set is then taken by storeResult()).
    bool send(const QByteArray& sql);
    bool readAnswer();
    void refuseSession();
    // Keeps the handle's error for lastErrno()/lastError(), then closes it.
    void keepErrorAndClose();
    // Runs one call of the library's non-blocking interface to its end: start() begins it,
    // resume(events) continues it with the events that occurred; both give the events it
    // waits for, 0 once it is done. It gives up after idleSeconds without a sign from the
    // server, or totalSeconds in all (0: no such bound).
    template <class Start, class Resume>
    void drive(Start start, Resume resume, unsigned idleSeconds, unsigned totalSeconds);
    // One connect to one host (a name or an address) with the session's options, within
    // totalSeconds (0: no bound).
    bool connectTo(const QByteArray& host, unsigned port, const QByteArray& user, const QByteArray& password,
                   const QByteArray& database, unsigned totalSeconds);
    // Connects to several addresses of one name at once (see connect()), until `deadline`.
    bool race(const std::vector<std::string>& addresses, unsigned port, const QByteArray& user, const QByteArray& password,
              const QByteArray& database, std::chrono::steady_clock::time_point deadline);
    // A handle with the session's options (port != 0: over TCP); null when out of memory.
    st_mysql* newHandle(unsigned port);
    // Takes a connected handle as this connection once its session satisfies the encryption
    // asked for; otherwise keeps why, closes it and gives false.
    bool adopt(st_mysql* m);
    // A failed connect's error in the user's words: the host named as given, and what
    // encryption asked for and did not get.
    void explainConnectError(const QString& name, const QString& address);

    st_mysql* m_ = nullptr;
    bool broken_ = false;
    bool silent_ = false;   // the last call gave up on a silent server
    bool modePending_ = false;   // the session's set-up goes with its first statement
    bool sessionRefused_ = false;
    // Set while a link lost to silence may not be reopened; cleared from the event loop.
    // (atomic: a connection used on a worker thread has it cleared from the program's thread)
    std::shared_ptr<std::atomic<bool>> reopenHeld_ = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point lastAnswer_;
    // The error of the last failed connect, kept after the handle is gone.
    unsigned connectErrno_ = 0;
    QString connectError_;
    // What reopen() needs.
    QString host_, user_, password_, database_;
    unsigned timeout_ = 0, ioTimeout_ = 0;
    DbTls tls_;
    QByteArray checkedName_;   // the name the server's certificate must carry
    // The library is given the host's name and checks its certificate against it itself, in
    // the handshake, before the login is sent (db_tls=verify with a name to check).
    bool libraryChecksName_ = false;
};

// Splits "host:port" (the port is optional; 0 means the library's default).
void split_host(const QString& host, QString& name, unsigned& port);

}   // namespace px
