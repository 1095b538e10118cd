/*
 * Builds the databases a test needs through a root connection on the server's socket, points the
 * client settings at that server and runs sessions against it. Admin carries the SQL; the fixture
 * functions use it to recreate the central database first and then the schools, whose directory
 * rows go into the central one. The session functions hand work to px::Session and turn the event
 * loop until it answers, so they belong on the thread that runs that loop. QueryLog then reads
 * back, through the same Admin, what the clients sent.
 */
#include "tests/harness/testdb.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

#include "core/mysql.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>
#include <mysql.h>
#include <vector>

#include "core/main_loop.h"
#include "core/session.h"
#include "core/settings.h"
#include "tests/harness/update_site.h"

namespace pxtest {

QString server_dir()
{
    QString d = qEnvironmentVariable("POLDIX_TESTDB_DIR");
    if (d.isEmpty())
        throw HarnessError("POLDIX_TESTDB_DIR is not set: run the tests through ctest");
    return d;
}

int server_port()
{
    // The file is read at each call, and the text is trimmed so that a line end after the number
    // does not spoil the conversion.
    QFile f(server_dir() + QStringLiteral("/port"));
    if (!f.open(QIODevice::ReadOnly))
        throw HarnessError("the test database is not running (no port file)");
    return QString::fromLatin1(f.readAll()).trimmed().toInt();
}

QString server_host() { return QStringLiteral("127.0.0.1:%1").arg(server_port()); }

QString tls_authority() { return server_dir() + QStringLiteral("/tls/ca.pem"); }

QString fixture(const QString& name)
{
    return QStringLiteral(POLDIX_SOURCE_DIR "/tests/fixtures/") + name;
}

Admin::Admin() : m_(mysql_init(nullptr))
{
    // Must come before the connect, which settles the character set: the toUtf8() and fromUtf8()
    // calls below rely on text travelling as UTF-8 both ways.
    mysql_optionsv(m_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray sock = (server_dir() + QStringLiteral("/sock")).toLocal8Bit();
    // The host "localhost" with a socket path makes the client library use the Unix socket, not
    // TCP. CLIENT_MULTI_STATEMENTS lets exec() send a whole SQL file in one call.
    if (!mysql_real_connect(m_, "localhost", "root", "", nullptr, 0, sock.constData(), CLIENT_MULTI_STATEMENTS)) {
        // The message belongs to the handle, so it is copied before the close. The close is needed
        // here because a constructor that throws gets no destructor call.
        const std::string e = mysql_error(m_);
        mysql_close(m_);
        m_ = nullptr;
        throw HarnessError("admin connection failed: " + e);
    }
}

Admin::~Admin()
{
    if (m_)
        mysql_close(m_);
}

// Only the first statement's error shows in mysql_real_query; those of later statements come out
// of mysql_next_result in the loop. Statements before the failing one have already taken effect.
void Admin::exec(const QString& sql)
{
    const QByteArray q = sql.toUtf8();
    if (mysql_real_query(m_, q.constData(), static_cast<unsigned long>(q.size())) != 0)
        throw HarnessError(std::string("statement failed: ") + mysql_error(m_) + "\n" + q.left(300).toStdString());
    // Drain every result of a multi-statement text.
    for (;;) {
        // Statements such as INSERT give no result set and so a null pointer here. A result left
        // unread would make the next query on this connection fail as out of sync.
        if (MYSQL_RES* r = mysql_store_result(m_))
            mysql_free_result(r);
        // Zero means another result follows, -1 that there are no more, and a positive value that
        // the next statement failed.
        const int more = mysql_next_result(m_);
        if (more == -1)
            break;
        if (more > 0)
            throw HarnessError(std::string("statement failed: ") + mysql_error(m_) + "\n" + q.left(300).toStdString());
    }
}

void Admin::execFile(const QString& path, const QMap<QString, QString>& replace)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw HarnessError("cannot read " + path.toStdString());
    QString text = QString::fromUtf8(f.readAll());
    // Plain text replacement, one key after another in sorted order over the text as changed so
    // far: a value that contains a later key would be replaced in turn.
    for (auto it = replace.begin(); it != replace.end(); ++it)
        text.replace(it.key(), it.value());
    exec(text);
}

void load_into(Admin& a, const QString& db, const QString& fixtureName)
{
    // The USE stays in force on the connection after this returns, so later statements without a
    // database name also go to this one.
    a.exec(QStringLiteral("USE `%1`").arg(db));
    a.execFile(fixture(fixtureName));
}

// Takes a single statement, since only the first result is fetched; a statement without a result
// set gives an empty list.
std::vector<QStringList> Admin::rows(const QString& sql)
{
    const QByteArray q = sql.toUtf8();
    if (mysql_real_query(m_, q.constData(), static_cast<unsigned long>(q.size())) != 0)
        throw HarnessError(std::string("query failed: ") + mysql_error(m_));
    MYSQL_RES* r = mysql_store_result(m_);
    std::vector<QStringList> out;
    if (!r)
        return out;
    const unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        // The lengths are valid for the row just fetched only, so they are asked for again each
        // time; with them a value containing a NUL byte is not cut short.
        unsigned long* len = mysql_fetch_lengths(r);
        QStringList l;
        for (unsigned c = 0; c < n; ++c)
            l << (row[c] ? QString::fromUtf8(row[c], int(len[c])) : QStringLiteral("<NULL>"));
        out.push_back(l);
    }
    mysql_free_result(r);
    return out;
}

// No row gives a null QString, while an SQL NULL gives the text "<NULL>", so the two can be told
// apart.
QString Admin::value(const QString& sql)
{
    const auto r = rows(sql);
    return r.empty() || r.front().isEmpty() ? QString() : r.front().front();
}

QStringList Admin::column(const QString& sql)
{
    QStringList out;
    for (const QStringList& r : rows(sql))
        out << r.value(0);
    return out;
}

void reset_central(Admin& a)
{
    // Nothing here creates serverpx again after the drop: the fixture file loaded next has to do
    // it, before the user's file runs.
    a.exec(QStringLiteral("DROP DATABASE IF EXISTS serverpx"));
    a.execFile(fixture(QStringLiteral("serverpx.sql")));
    a.execFile(fixture(QStringLiteral("central_user.sql")));
    a.exec(QStringLiteral("FLUSH PRIVILEGES"));
}

void create_school(Admin& a, const QString& db, const QString& user, const QString& password)
{
    // The closing USE selects the new database for the schema file. The default character set
    // applies to tables that do not name their own.
    a.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1` DEFAULT CHARACTER SET cp1251; USE `%1`").arg(db));
    a.execFile(fixture(QStringLiteral("school_schema.sql")));
    a.execFile(fixture(QStringLiteral("school_user.sql")),
               {{QStringLiteral("__SCHOOL_DB__"), db}, {QStringLiteral("__SCHOOL_USER__"), user}, {QStringLiteral("__SCHOOL_PASS__"), password}});
    a.exec(QStringLiteral("FLUSH PRIVILEGES"));
}

QString add_directory(Admin& a, const QString& prefix, const QString& db, const QString& host,
                      const QString& user, const QString& password)
{
    // The multi-argument arg() fills all places in one pass, so a value containing "%2" is not
    // expanded again. The values stand between quotes as given and must not contain a single
    // quote.
    a.exec(QStringLiteral("INSERT INTO serverpx.db SET db_prefix='%1', db_name='%2', db_text_name='Школа', db_hostname='%3', db_username='%4', db_passwd='%5'")
               .arg(prefix, db, host, user, password));
    // LAST_INSERT_ID() is kept per connection, so it has to be asked on the same Admin, before
    // another insert.
    return a.value(QStringLiteral("SELECT LAST_INSERT_ID()"));
}

Fixture standard_fixture(Admin& a)
{
    Fixture f;
    reset_central(a);
    create_school(a, QString::fromLatin1(Fixture::school), QStringLiteral("px_school"), QStringLiteral("58213"));
    f.dbId = add_directory(a, QStringLiteral("7"), QString::fromLatin1(Fixture::school), server_host(),
                           QStringLiteral("px_school"), QStringLiteral("58213"));
    a.exec(QStringLiteral("INSERT INTO serverpx.db_tables SET db_id=%1, table_name='ds', dt='2026-12-14 15:42:07'").arg(f.dbId));
    // The values are stored raw: name_predpr has two spaces in front and a real tab behind, kompl6
    // is a space and a 1, kompl7 is NULL and kompl9 is empty. A test comparing them must expect
    // these forms.
    a.exec(QStringLiteral("USE school_t;"
                          "INSERT INTO param SET name_predpr='  Школа №7\t', suff_predpr='7', kompl1='1', kompl2='1', kompl3='0', kompl4='01', kompl5='1', kompl6=' 1', kompl7=NULL, kompl8='true', kompl9='';"
                          "INSERT INTO vk SET nomer_vk=3, name='5А';"
                          "INSERT INTO ls SET nomer_ls='7001', name='Иванов Иван Иванович', nomer_em=12345678, summa_ostatka=125.50, lgotnik='1', def_kompl='Комплекс №2',"
                          " adr_street='Ленина', adr_home='12', adr_flat='34', adr_npunkt='г. Тверь', mob_phone='9161234567', sms_info='1', nomer_vk=3, user='Ученик'"));
    return f;
}

SecondSchool add_second_school(Admin& a)
{
    SecondSchool f;
    create_school(a, QString::fromLatin1(SecondSchool::school), QStringLiteral("px_school_u"), QStringLiteral("36018"));
    f.dbId = add_directory(a, QStringLiteral("8"), QString::fromLatin1(SecondSchool::school), server_host(),
                           QStringLiteral("px_school_u"), QStringLiteral("36018"));
    a.exec(QStringLiteral("UPDATE serverpx.db SET db_text_name='Школа №8' WHERE db_id=%1").arg(f.dbId));
    a.exec(QStringLiteral("INSERT INTO serverpx.db_tables SET db_id=%1, table_name='ds', dt='2026-12-14 16:05:31'").arg(f.dbId));
    // Leaves school_u selected, so a later statement on this Admin that means school_t has to name
    // it.
    a.exec(QStringLiteral("USE school_u;"
                          "INSERT INTO param SET name_predpr='Школа №8', suff_predpr='8', kompl1='1', kompl2='0', kompl3='1';"
                          "INSERT INTO vk SET nomer_vk=1, name='2Б';"
                          "INSERT INTO ls SET nomer_ls='8001', name='Петрова Анна Сергеевна', nomer_em=87654321, summa_ostatka=40.00, lgotnik='0', def_kompl='Комплекс №3',"
                          " adr_street='Садовая', adr_home='3', adr_flat='7', adr_npunkt='г. Тверь', mob_phone='9167654321', sms_info='0', nomer_vk=1, user='Ученик'"));
    return f;
}

void use_test_settings(const QString& account)
{
    px::Settings s;
    s.bound_account = account;
    s.central_host = server_host();
    s.central_user = QString::fromLatin1(kCentralUser);
    s.central_password = QString::fromLatin1(kCentralPassword);
    s.connect_timeout = 5;
    s.update_site = quiet_update_site().url();
    s.update_timeout = 5;
    // Replaces the settings as a whole, so nothing an earlier case changed in them stays.
    px::settings() = s;
    // The number goes into the session that is current now, made here if there is none; the
    // one-argument start_session reads it from there.
    px::SessionAccess::account(session()).number = account;
}

namespace {
// Sessions of earlier cases are kept (their connections closed) to the end of the process, as
// the program keeps its own: a window made for one may still be alive.
std::vector<std::unique_ptr<px::Session>>& own_sessions()
{
    // Allocated and never freed, so no session is destroyed by static clean-up at exit, when the
    // application object may be gone.
    static auto* own = new std::vector<std::unique_ptr<px::Session>>;
    return *own;
}
}   // namespace

px::Session& session()
{
    if (!px::Session::exists())
        return new_session();
    return px::Session::current();
}

namespace {
// Turns the event loop until `done()`, woken by each event as it is posted: no sleeping between
// polls (benchmarks time this). False once `ms` have passed.
bool turn_until(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;   // the deadline is checked now and then, also when nothing is posted
    wake.start(20);
    // The condition is tested before the deadline: with ms = 0 a condition that already holds
    // still gives true. The 20 ms timer ends the wait below when nothing else happens, so the
    // deadline is noticed soon after it passes.
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
}   // namespace

px::Session& new_session()
{
    // Nothing asked of an older session is left to run on the connections closed here.
    wait_idle();
    for (const auto& old : own_sessions()) {
        old->centralConnection().close();
        old->schoolConnection().close();
    }
    own_sessions().push_back(std::make_unique<px::Session>());
    px::reset_program_end();
    // The reference stays good when later sessions are added: the vector moves its pointers, not
    // the sessions.
    return *own_sessions().back();
}

bool wait_idle(int ms)
{
    // Every live session counts: a test's Program holds its own beside the harness's.
    const auto idle = [] { return !px::Session::anyBusy(); };
    QElapsedTimer t;
    t.start();
    // Events run at the end of the first pass may ask a session something new; the second pass
    // waits for that too.
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes share one budget: with ms = 1000 and 300 ms spent, the second gets 700. A
        // budget used up is held at zero, which still succeeds if the sessions are idle.
        if (!turn_until(idle, int(std::max<qint64>(0, ms - t.elapsed()))))
            return false;
        // The answers' own queued work (the busy cursor's end, a reload announced) runs too.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // The second pass's own events may have started work again, so the state is checked once more.
    return idle();
}

px::StartupOutcome start_session(px::AccountView& view, const QString& account)
{
    QObject context;
    // Stays empty until the callback runs, which tells "no answer yet" from a start-up that
    // failed: a failure is returned to the caller, and only two minutes of silence throw.
    std::optional<px::StartupOutcome> outcome;
    session().start(account, view, &context, [&outcome](const px::StartupOutcome& o) { outcome = o; });
    if (!turn_until([&outcome] { return outcome.has_value(); }, 120000))
        throw HarnessError("the start-up did not answer");
    return *outcome;
}

px::StartupOutcome start_session(px::AccountView& view)
{
    return start_session(view, session().account().number);
}

QueryLog::QueryLog(Admin& a) : a_(a)
{
    // The log is off while the table is emptied, so nothing is added between the TRUNCATE and the
    // switch-on. These settings are global to the server: a second QueryLog would empty the log of
    // the first.
    a_.exec(QStringLiteral("SET GLOBAL general_log=0; SET GLOBAL log_output='TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log=1"));
}

QueryLog::~QueryLog()
{
    // An exception leaving a destructor would end the process, so a failed switch-off is
    // swallowed.
    try {
        a_.exec(QStringLiteral("SET GLOBAL general_log=0"));
    } catch (const HarnessError&) {
    }
}

QStringList QueryLog::queries(unsigned long threadId, const QString& prefix)
{
    // HEX turns the logged bytes into plain ASCII digits, so no character set conversion touches
    // them on the way; logged_text() decodes them. Without a thread id the Admin's own statements
    // are listed too, unless the prefix keeps them out.
    QString sql = QStringLiteral("SELECT HEX(argument) FROM mysql.general_log WHERE command_type='Query'");
    if (threadId != 0)
        sql += QStringLiteral(" AND thread_id=%1").arg(threadId);
    QStringList out;
    for (const QString& hex : a_.column(sql + QStringLiteral(" ORDER BY event_time"))) {
        const QString text = logged_text(QByteArray::fromHex(hex.toLatin1()));
        if (text.startsWith(prefix))
            out << text;
    }
    return out;
}

QString logged_text(const QByteArray& b)
{
    QByteArray raw;
    for (qsizetype i = 0; i < b.size(); ++i) {
        bool ok = false;
        const int v = b.mid(i + 2, 2).toInt(&ok, 16);
        // Bytes D8 EA are logged as the eight characters \xD8\xEA and come back as "Шк". The
        // sequence needs all four characters: a cut one such as \xD at the end is copied as it
        // stands.
        if (b.at(i) == '\\' && i + 3 < b.size() && b.at(i + 1) == 'x' && ok) {
            raw += char(v);
            // Three here and one from the loop step over the four characters.
            i += 3;
        } else {
            raw += b.at(i);
        }
    }
    return px::from_cp1251(raw);
}

int QueryLog::connections(const QString& user)
{
    // The @ must follow the name directly, so asking for px_school does not count the connections
    // of px_school_u.
    return a_.value(QStringLiteral("SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Connect' AND argument LIKE '%1@%'")
                        .arg(user))
        .toInt();
}

QString write_ini(const QTemporaryDir& dir, const QString& content)
{
    QString path = dir.filePath(QStringLiteral("poldix_user.ini"));
    if (content != QLatin1String("<none>")) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content.toUtf8()) < 0)
            throw HarnessError("cannot write " + path.toStdString());
    }
    return path;
}

bool connect_client()
{
    RecordingView v;
    // Takes the account from the settings, not from the session; use_test_settings sets both to
    // the same number.
    return start_session(v, px::settings().bound_account).ok();
}

}   // namespace pxtest
