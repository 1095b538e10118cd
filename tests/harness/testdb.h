#pragma once
// Test harness: the private MariaDB server that CTest starts, loaded with the fixtures.
#include <QMap>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "core/session.h"

class QTemporaryDir;
struct st_mysql;

namespace px {
// What a test sets directly in a session: the account it works on, the planning days of a
// clock other than the system's, what a start-up would have read.
struct SessionAccess {
    static Account& account(Session& s) { return s.account_; }
    static SchoolServer& school(Session& s) { return s.server_; }
    static QString& lastSync(Session& s) { return s.lastSync_; }
    static StartupOutcome& lastStart(Session& s) { return s.lastStart_; }
    static void setPlanningDays(Session& s, const QDate& today, const QDate& nextWorkDay)
    {
        s.today_ = today;
        s.nextWorkDay_ = nextWorkDay;
    }
    static void setToday(Session& s, const QDate& today) { s.today_ = today; }
    static void setNextWorkDay(Session& s, const QDate& day) { s.nextWorkDay_ = day; }
};
}   // namespace px

namespace pxtest {

class HarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server of this test run (directory from POLDIX_TESTDB_DIR).
QString server_dir();
int server_port();
QString server_host();   // "127.0.0.1:<port>"
QString fixture(const QString& name);   // path of tests/fixtures/<name>
// The test authority that issued the server's certificate (to localhost, 127.0.0.1 and
// tls.poldix.test; see scripts/db).
QString tls_authority();

// Root on the server's socket, UTF-8 text, several statements per call.
class Admin {
public:
    Admin();
    ~Admin();
    Admin(const Admin&) = delete;
    Admin& operator=(const Admin&) = delete;

    void exec(const QString& sql);   // throws HarnessError with the server's message
    void execFile(const QString& path, const QMap<QString, QString>& replace = {});
    std::vector<QStringList> rows(const QString& sql);   // NULL reads as "<NULL>"
    QString value(const QString& sql);   // first column of the first row
    QStringList column(const QString& sql);
    st_mysql* handle() const { return m_; }

private:
    st_mysql* m_;
};

inline const char* kCentralUser = "px_central";
inline const char* kCentralPassword = "40712";

// Drops and recreates serverpx (empty tables) and the central user.
void reset_central(Admin& a);
// Drops and recreates a school database with its user and grants (empty tables).
void create_school(Admin& a, const QString& db, const QString& user, const QString& password);
// A directory row for a school; returns its db_id.
QString add_directory(Admin& a, const QString& prefix, const QString& db, const QString& host,
                      const QString& user, const QString& password);

// Runs a fixture file of tests/fixtures inside a school database.
void load_into(Admin& a, const QString& db, const QString& fixtureName);

// The standard fixture: school "school_t" (prefix 7) with a pupil "7001", class, param,
// directory and sync rows; the client settings point at this server.
struct Fixture {
    QString dbId;
    static constexpr const char* school = "school_t";
    static constexpr const char* account = "7001";
};
Fixture standard_fixture(Admin& a);

// A second school of the service on the same server: "school_u" (prefix 8) with its own
// user, a pupil "8001" of another name and balance, and its directory row. Added after
// standard_fixture, whose reset of the directory takes the row out again; the other tests
// never see it.
struct SecondSchool {
    QString dbId;
    static constexpr const char* school = "school_u";
    static constexpr const char* account = "8001";
};
SecondSchool add_second_school(Admin& a);

// px::settings() pointing at the test server as the central host (not the hosted default).
void use_test_settings(const QString& account = QString::fromLatin1(Fixture::account));

// What the start-up shows, kept: the start-up without a window.
class RecordingView : public px::AccountView {
public:
    void showStatus(const QString& t) override { status_ = t; }
    QString status() const override { return status_; }
    void showSyncLine(const QString& t) override { syncLine = t; }
    void showAccount(const px::Account& a) override { account = a; }
    QString status_, syncLine;
    std::optional<px::Account> account;   // the last account shown
};

// The statements the server received, through its general log (table output). The log is
// switched on and emptied by the constructor and switched off by the destructor.
class QueryLog {
public:
    explicit QueryLog(Admin& a);
    ~QueryLog();
    QueryLog(const QueryLog&) = delete;
    QueryLog& operator=(const QueryLog&) = delete;
    // Texts of the statements of one connection (0: every connection), in arrival order,
    // that begin with `prefix`, as the client sent them.
    QStringList queries(unsigned long threadId = 0, const QString& prefix = QString());
    QStringList of(unsigned long threadId) { return queries(threadId); }
    // Connections opened since the log was switched on, by user name.
    int connections(const QString& user);

private:
    Admin& a_;
};

// A statement as the general log keeps it (bytes that are not UTF-8 as \xNN) back to the
// Windows-1251 text the client sent.
QString logged_text(const QByteArray& logged);

// poldix_user.ini in dir with the given text ("<none>": no file); gives its path.
QString write_ini(const QTemporaryDir& dir, const QString& content);

// The session the test works on (the one made last).
px::Session& session();
// A new session replacing the harness's own: nothing of an earlier case (connections closed,
// no account read), as in a new process. Also forgets an end of the program asked for.
px::Session& new_session();
// The start-up for the account the session is set to (use_test_settings sets it).
px::StartupOutcome start_session(px::AccountView& view);
px::StartupOutcome start_session(px::AccountView& view, const QString& account);
// Waits until every session the tests made has answered all it was asked (false after `ms`).
bool wait_idle(int ms = 120000);

// Opens both connections as the program would (runs the start-up on a throwaway view).
bool connect_client();

}   // namespace pxtest
