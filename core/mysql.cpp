#include "core/mysql.h"

#include <QThread>
#include <QTimer>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include "core/client_libraries.h"
#include "core/db_tls.h"
#include "core/host_lookup.h"

namespace px {

namespace {

// Windows-1251, upper half (0x98 is unassigned and maps to U+0098 both ways, as web
// browsers do). A table: no converter is opened per value on the hot path.
// clang-format off
constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// clang-format on

// All 256 bytes, so decoding is one load per byte with no branch.
constexpr std::array<char16_t, 256> make_decode_table()
{
    std::array<char16_t, 256> t{};
    for (int i = 0; i < 128; ++i)
        t[size_t(i)] = char16_t(i);
    for (int i = 0; i < 128; ++i)
        t[size_t(128 + i)] = kHigh[i];
    return t;
}
constexpr std::array<char16_t, 256> kDecode = make_decode_table();

int encode_high(char16_t u)
{
    if (u >= 0x0410 && u <= 0x044F)
        return 0xC0 + (u - 0x0410);
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == u)
            return 0x80 + i;
    return -1;
}

}   // namespace

QByteArray to_cp1251(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            o[i] = char(u);
            continue;
        }
        const int b = encode_high(u);
        if (b < 0) {
            const char32_t cp = QChar::isHighSurrogate(u) && i + 1 < text.size()
                ? QChar::surrogateToUcs4(u, text.at(i + 1).unicode())
                : char32_t(u);
            throw EncodingError(QStringLiteral("Символ \"%1\" (U+%2) нельзя записать в кодировке Windows-1251.")
                                    .arg(QString::fromUcs4(&cp, 1))
                                    .arg(QString::number(uint(cp), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                                    .toStdString());
        }
        o[i] = char(b);
    }
    return out;
}

QString from_cp1251(const char* data, size_t len)
{
    QString out(qsizetype(len), Qt::Uninitialized);
    QChar* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = 0; i < len; ++i)
        o[i] = QChar(kDecode[in[i]]);
    return out;
}

void split_host(const QString& host, QString& name, unsigned& port)
{
    name = host.trimmed();
    port = 0;
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && name.indexOf(QLatin1Char(':')) == colon) {
        bool ok = false;
        const unsigned p = name.mid(colon + 1).toUInt(&ok);
        if (ok && p > 0 && p < 65536) {
            port = p;
            name.truncate(colon);
        }
    }
}

// ---- Result ----

Result::Result(st_mysql_res* res) : res_(res)
{
    if (res_)
        columns_ = mysql_num_fields(res_);
}

Result::~Result()
{
    if (res_)
        mysql_free_result(res_);
}

Result::Result(Result&& o) noexcept
    : res_(o.res_), row_(o.row_), lengths_(o.lengths_), columns_(o.columns_)
{
    o.res_ = nullptr;
    o.row_ = nullptr;
    o.lengths_ = nullptr;
    o.columns_ = 0;
}

Result& Result::operator=(Result&& o) noexcept
{
    if (this != &o) {
        if (res_)
            mysql_free_result(res_);
        res_ = o.res_;
        row_ = o.row_;
        lengths_ = o.lengths_;
        columns_ = o.columns_;
        o.res_ = nullptr;
        o.row_ = nullptr;
        o.lengths_ = nullptr;
        o.columns_ = 0;
    }
    return *this;
}

quint64 Result::rowCount() const { return res_ ? mysql_num_rows(res_) : 0; }
unsigned Result::columnCount() const { return columns_; }

bool Result::next()
{
    if (!res_)
        return false;
    row_ = mysql_fetch_row(res_);
    lengths_ = row_ ? mysql_fetch_lengths(res_) : nullptr;
    return row_ != nullptr;
}

void Result::rewind()
{
    if (!res_)
        return;
    mysql_data_seek(res_, 0);
    row_ = nullptr;
    lengths_ = nullptr;
}

bool Result::isNull(unsigned col) const
{
    return !row_ || col >= columns_ || row_[col] == nullptr;
}

QString Result::value(unsigned col) const
{
    if (isNull(col))
        return QString();
    return from_cp1251(row_[col], lengths_[col]);
}

QStringList Result::row() const
{
    QStringList out;
    out.reserve(int(columns_));
    for (unsigned c = 0; c < columns_; ++c)
        out << value(c);
    return out;
}

std::vector<QStringList> Result::takeRows()
{
    std::vector<QStringList> rows;
    rows.reserve(size_t(rowCount()));
    while (next())
        rows.push_back(row());
    return rows;
}

// ---- Connection ----

namespace {

using Clock = std::chrono::steady_clock;

void cut_link(my_socket s)
{
#ifdef _WIN32
    ::shutdown(s, SD_BOTH);
#else
    ::shutdown(s, SHUT_RDWR);
#endif
}

void set_nonblocking(my_socket s)
{
#ifdef _WIN32
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
#else
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
#endif
}

// poll() over several sockets (WSAPoll on Windows); -1 ms: no bound.
int poll_sockets(pollfd* fds, size_t count, long long ms)
{
    const int timeout = ms < 0 ? -1 : int(std::min<long long>(ms, 1 << 30));
#ifdef _WIN32
    return ::WSAPoll(fds, ULONG(count), timeout);
#else
    return ::poll(fds, nfds_t(count), timeout);
#endif
}

// One socket polled for `events`, at most `ms` milliseconds (-1: no bound); `revents` holds what came.
int poll_socket(my_socket sock, short events, long long ms, short& revents)
{
    // On the stack: this runs for every wait of every statement.
    pollfd p{};
    p.fd = sock;
    p.events = events;
    const int r = poll_sockets(&p, 1, ms);
    revents = p.revents;
    return r;
}

// Our literals are double-quoted: a server whose mode makes a double-quoted text a name
// (ANSI_QUOTES) would read every value as a column. Each session drops it, and the composite
// modes that stand for it and would bring it back when the list is set again (ANSI, ORACLE,
// MSSQL, POSTGRESQL, DB2, MAXDB; ORACLE also swaps the parser); the rest of the server's mode
// stays.
constexpr char kSessionMode[] =
    "SET SESSION sql_mode=TRIM(BOTH ',' FROM "
    "REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(CONCAT(',',@@SESSION.sql_mode,','),"
    "',ANSI_QUOTES,',','),',ANSI,',','),',ORACLE,',','),',MSSQL,',','),',POSTGRESQL,',','),',DB2,',','),"
    "',MAXDB,',','))";

// A statement that only reads: SELECT as its first word.
bool is_read(const QByteArray& q)
{
    qsizetype i = 0;
    while (i < q.size() && std::isspace(static_cast<unsigned char>(q[i])))
        ++i;
    const QByteArray word = q.mid(i, 7);
    return word.size() == 7 && word.left(6).compare("select", Qt::CaseInsensitive) == 0
        && (std::isspace(static_cast<unsigned char>(word[6])) != 0 || word[6] == '(');
}

// What the library waits for, as poll() events, and back.
short poll_events(int wait)
{
    short e = 0;
    if (wait & MYSQL_WAIT_READ)
        e |= POLLIN;
    if (wait & MYSQL_WAIT_WRITE)
        e |= POLLOUT;
#ifndef _WIN32   // WSAPoll refuses POLLPRI
    if (wait & MYSQL_WAIT_EXCEPT)
        e |= POLLPRI;
#endif
    return e;
}

int library_events(short revents, int wait)
{
    int e = 0;
    if (revents & POLLIN)
        e |= MYSQL_WAIT_READ;
    if (revents & POLLOUT)
        e |= MYSQL_WAIT_WRITE;
    if (revents & POLLPRI)
        e |= MYSQL_WAIT_EXCEPT;
    // A closed or failed socket: whatever the library waits for is ready, and fails.
    if (revents & (POLLERR | POLLHUP | POLLNVAL))
        e |= wait & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
    return e;
}

}   // namespace

Connection::~Connection() { close(); }

void Connection::close()
{
    if (m_) {
        // A link that went may still hold a half-sent call: nothing more is sent on it.
        if (broken_)
            cut_link(mysql_get_socket(m_));
        mysql_close(m_);
        m_ = nullptr;
    }
    broken_ = false;
    silent_ = false;
    modePending_ = false;
    sessionRefused_ = false;
    *reopenHeld_ = false;
}

static_assert(Connection::kNoLinkError == CR_SERVER_GONE_ERROR);

bool Connection::isLinkError(unsigned error)
{
    switch (error) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_SERVER_HANDSHAKE_ERR:
    case ER_CONNECTION_KILLED:
        return true;
    default:
        return false;
    }
}

bool Connection::isDatabaseError(unsigned error)
{
    return error == ER_BAD_DB_ERROR || error == ER_DBACCESS_DENIED_ERROR || error == ER_WRONG_DB_NAME;
}

bool Connection::databaseRefused() const { return !m_ && isDatabaseError(connectErrno_); }

void Connection::noteFailure()
{
    if (!m_ || !isLinkError(mysql_errno(m_)))
        return;
    broken_ = true;
    if (silent_ && !*reopenHeld_) {
        // Held for the rest of the action: until this thread is back in its event loop (not
        // at all without one); the session also lets go before each job it runs.
        if (QThread::currentThread()->eventDispatcher()) {
            *reopenHeld_ = true;
            std::weak_ptr<std::atomic<bool>> held = reopenHeld_;
            QTimer::singleShot(0, [held] {
                if (auto h = held.lock())
                    *h = false;
            });
        }
    }
}

void Connection::noteAnswer() { lastAnswer_ = Clock::now(); }

template <class Start, class Resume>
void Connection::drive(Start start, Resume resume, unsigned idleSeconds, unsigned totalSeconds)
{
    const Clock::time_point begun = Clock::now();
    Clock::time_point heard = begun;
    silent_ = false;
    bool expired = false;   // the library has been told that the time is up
    int waitFor = start();
    Clock::time_point asked = Clock::now();   // when the library said what it waits for
    while (waitFor != 0) {
        const int io = waitFor & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
        const my_socket sock = mysql_get_socket(m_);
        if (expired) {
            // It waits on (a retry, or a wait without a time-out of its own): its link is cut,
            // so that its read or write fails at once.
            cut_link(sock);
            waitFor = resume(io != 0 ? io : MYSQL_WAIT_TIMEOUT);
            asked = Clock::now();
            continue;
        }
        // When this call gives up: the server silent for idleSeconds, or its whole time.
        Clock::time_point limit = Clock::time_point::max();
        if (idleSeconds > 0)
            limit = std::min(limit, heard + std::chrono::seconds(idleSeconds));
        if (totalSeconds > 0)
            limit = std::min(limit, begun + std::chrono::seconds(totalSeconds));
        // ... or when the library's own time-out for this step runs out.
        const bool ownTimeout = (waitFor & MYSQL_WAIT_TIMEOUT) != 0;
        Clock::time_point until = limit;
        if (ownTimeout)
            until = std::min(until, asked + std::chrono::milliseconds(mysql_get_timeout_value_ms(m_)));
        long long ms = -1;   // no bound
        if (until != Clock::time_point::max())
            ms = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count());
        int r = 0;
        short revents = 0;
        if (ms != 0) {
            r = poll_socket(sock, poll_events(waitFor), ms, revents);
            if (r < 0)
                continue;   // interrupted: again, for the time left
        }
        if (r > 0) {
            heard = Clock::now();
            waitFor = resume(library_events(revents, waitFor));
            asked = Clock::now();
            continue;
        }
        const Clock::time_point now = Clock::now();
        // Nothing came in time.
        silent_ = true;
        if (now >= limit) {
            expired = true;
            if (!ownTimeout) {
                cut_link(sock);
                waitFor = resume(io != 0 ? io : MYSQL_WAIT_TIMEOUT);
                asked = Clock::now();
                continue;
            }
        }
        waitFor = resume(MYSQL_WAIT_TIMEOUT);
        asked = Clock::now();
    }
}

bool Connection::connect(const QString& host, const QString& user, const QString& password, const QString& database,
                         unsigned timeoutSeconds, unsigned ioTimeoutSeconds)
{
    close();
    connectErrno_ = 0;
    connectError_.clear();
    host_ = host;
    user_ = user;
    password_ = password;
    database_ = database;
    timeout_ = timeoutSeconds;
    ioTimeout_ = ioTimeoutSeconds;
    if (!client_libraries::ready()) {
        connectErrno_ = CR_UNKNOWN_ERROR;
        connectError_ = client_libraries::error();
        return false;
    }
    QString name;
    unsigned port = 0;
    split_host(host, name, port);
    const QByteArray h = to_cp1251(name), u = to_cp1251(user), p = to_cp1251(password), d = to_cp1251(database);
    checkedName_ = h;
    // Reaching the server has connect_timeout, the login the read time-out; the whole connect,
    // the host name's look-up included, ends within the larger of the two.
    const unsigned totalSeconds = std::max(timeoutSeconds, ioTimeoutSeconds);
    const Clock::time_point deadline = totalSeconds > 0 ? Clock::now() + std::chrono::seconds(totalSeconds) : Clock::time_point::max();
    const HostLookup found = look_up_host(h.toStdString(), deadline);
    if (found.status != HostLookup::Found) {
        // As the library itself says it.
        connectErrno_ = CR_UNKNOWN_HOST;
        connectError_ = QStringLiteral("Unknown server host '%1' (%2)").arg(name).arg(found.error);
        return false;
    }
    unsigned seconds = 0;   // no bound
    if (totalSeconds > 0)
        seconds = unsigned(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count()));
    // A certificate that must carry the host's name is checked by the library in the TLS
    // handshake, before any login is sent: so that no one holding a certificate for another
    // name can pass the login on. The library checks the name it connects by, so it gets the
    // name as given, not an address, and looks a name up once more (ours has just found the
    // resolver answering); its addresses are tried in turn, not raced.
    libraryChecksName_ = tls_.mode == DbTls::Verify;
    if (libraryChecksName_) {
        if (connectTo(h, port, u, p, d, seconds))
            return true;
        explainConnectError(name, QString());
        return false;
    }
    if (found.addresses.size() > 1)
        return race(found.addresses, port, u, p, d, deadline);
    const std::string& address = found.addresses.front();
    if (connectTo(QByteArray::fromStdString(address), port, u, p, d, seconds))
        return true;
    explainConnectError(name, found.lookedUp ? QString::fromStdString(address) : QString());
    return false;
}

st_mysql* Connection::newHandle(unsigned port)
{
    unsigned timeoutSeconds = timeout_, ioTimeoutSeconds = ioTimeout_;
    MYSQL* m = mysql_init(nullptr);
    if (!m)
        return nullptr;
    mysql_optionsv(m, MYSQL_OPT_NONBLOCK, 0);
    // The charset is declared to the library so that escaping knows it.
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "cp1251");
    if (timeoutSeconds > 0)
        mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeoutSeconds);
    // A server that stops answering fails the statement instead of freezing the window.
    if (ioTimeoutSeconds > 0) {
        mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &ioTimeoutSeconds);
        mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeoutSeconds);
    }
    if (port != 0) {
        // The library would take "localhost" to mean its socket and ignore the port.
        unsigned tcp = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &tcp);
    }
    // Every mode asks for TLS: the library encrypts when the server offers it and goes on
    // plain when it does not; whether that will do is decided once connected (adopt()).
    my_bool yes = 1, checksName = libraryChecksName_ ? 1 : 0;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &yes);
    // Given an address, its own check of the name would see the address, not the name:
    // adopt() checks the name on the certificate then, once connected.
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &checksName);
    if (tls_.mode == DbTls::Verify) {
        // Given authorities make the library refuse a certificate they did not issue, in
        // the handshake, before the login is sent.
        QByteArray file = QFile::encodeName(tls_.caFile), folder;
        if (file.isEmpty())
            system_authorities(file, folder);
        if (!file.isEmpty())
            mysql_optionsv(m, MYSQL_OPT_SSL_CA, file.constData());
        if (!folder.isEmpty())
            mysql_optionsv(m, MYSQL_OPT_SSL_CAPATH, folder.constData());
    }
    return m;
}

bool Connection::connectTo(const QByteArray& h, unsigned port, const QByteArray& u, const QByteArray& p, const QByteArray& d,
                           unsigned totalSeconds)
{
    m_ = newHandle(port);
    if (!m_) {
        connectErrno_ = CR_OUT_OF_MEMORY;
        connectError_ = QStringLiteral("MySQL client ran out of memory");
        return false;
    }
    MYSQL* connected = nullptr;
    drive([&] { return mysql_real_connect_start(&connected, m_, h.constData(), u.constData(), p.constData(),
                                                d.isEmpty() ? nullptr : d.constData(), port, nullptr, CLIENT_FOUND_ROWS); },
          [&](int events) { return mysql_real_connect_cont(&connected, m_, events); },
          0, totalSeconds);
    if (!connected) {
        keepErrorAndClose();
        return false;
    }
    MYSQL* m = m_;
    m_ = nullptr;
    return adopt(m);
}

bool Connection::adopt(st_mysql* m)
{
    m_ = m;
    const PeerVerdict verdict = check_peer(m_, tls_.mode, checkedName_);
    if (verdict != PeerVerdict::Trusted) {
        const QString host = from_cp1251(checkedName_);
        close();
        connectErrno_ = CR_SSL_CONNECTION_ERROR;
        switch (verdict) {
        case PeerVerdict::NotEncrypted:
            connectError_ = QStringLiteral("Сервер %1 не предлагает шифрование соединения, а настройка db_tls требует его.").arg(host);
            break;
        case PeerVerdict::OtherName:
            connectError_ = QStringLiteral("Сертификат сервера %1 выдан на другое имя.").arg(host);
            break;
        case PeerVerdict::CannotCheck:
            connectError_ = QStringLiteral("Сертификат сервера %1 нельзя проверить: клиентская библиотека базы данных не даёт его прочесть.").arg(host);
            break;
        default:
            connectError_ = QStringLiteral("Сертификат сервера %1 не заверен доверенным центром сертификации.").arg(host);
            break;
        }
        return false;
    }
    // Over TLS the library leaves its socket blocking after the handshake: non-blocking again,
    // every read waits through drive() with the time-outs and the painting of a plain one.
    if (encrypted())
        set_nonblocking(mysql_get_socket(m_));
    noteAnswer();
    modePending_ = true;
    return true;
}

bool Connection::encrypted() const { return m_ && mysql_get_ssl_cipher(m_) != nullptr; }

void Connection::explainConnectError(const QString& name, const QString& address)
{
    if (!address.isEmpty()) {
        // The message names the host as the settings give it, not its address.
        connectError_.replace(QStringLiteral("'%1'").arg(address), QStringLiteral("'%1'").arg(name));
    }
    if (connectErrno_ != CR_SSL_CONNECTION_ERROR || connectError_.startsWith(QStringLiteral("Сервер "))
        || connectError_.startsWith(QStringLiteral("Сертификат ")))
        return;
    // The library's own words follow what they mean here.
    const QString library = connectError_;
    if (libraryChecksName_ && library.contains(QStringLiteral("Validation of SSL server certificate failed"))) {
        // The library's own check of the name: its words say no more than this.
        connectError_ = QStringLiteral("Сертификат сервера %1 выдан на другое имя.").arg(name);
        return;
    }
    if (library.contains(QStringLiteral("does not support it"))) {
        // Refused in the handshake, before the login; the library adds nothing to this.
        connectError_ = QStringLiteral("Сервер %1 не предлагает шифрование соединения, а настройка db_tls требует его.").arg(name);
        return;
    }
    if (tls_.mode == DbTls::Verify && library.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        connectError_ = QStringLiteral("Сертификат сервера %1 не заверен доверенным центром сертификации: ").arg(name);
    else
        connectError_ = QStringLiteral("Защищённое соединение с сервером %1 не установлено: ").arg(name);
    connectError_ += library;
}

bool Connection::race(const std::vector<std::string>& addresses, unsigned port, const QByteArray& u, const QByteArray& p,
                      const QByteArray& d, Clock::time_point deadline)
{
    struct Attempt {
        MYSQL* m = nullptr;
        MYSQL* connected = nullptr;
        QByteArray address;
        int waitFor = 0;
        Clock::time_point asked;
    };
    // The families take turns, each in the resolver's order, the first address's first.
    std::vector<std::string> order;
    {
        std::vector<std::string> first, other;
        const bool v6 = addresses.front().find(':') != std::string::npos;
        for (const std::string& a : addresses)
            ((a.find(':') != std::string::npos) == v6 ? first : other).push_back(a);
        for (size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
            if (i < first.size())
                order.push_back(first[i]);
            if (i < other.size())
                order.push_back(other[i]);
        }
    }
    const QString name = from_cp1251(checkedName_);
    std::vector<Attempt> running;
    MYSQL* winner = nullptr;
    bool final = false;   // an answer that another address would not change (a refused login)
    QString failedAddress;
    size_t next = 0;
    Clock::time_point nextStart = Clock::now();

    // An attempt that has come to its end: the winner, or its error kept (the latest wins).
    const auto ended = [&](Attempt& a) {
        if (a.connected) {
            winner = a.m;
        } else {
            connectErrno_ = mysql_errno(a.m);
            const char* e = mysql_error(a.m);
            connectError_ = from_cp1251(e, strlen(e));
            failedAddress = QString::fromLatin1(a.address);
            final = connectErrno_ != CR_CONN_HOST_ERROR && connectErrno_ != CR_CONNECTION_ERROR;
            mysql_close(a.m);
        }
        a.m = nullptr;
    };
    const auto resume = [&](Attempt& a, int events) {
        a.waitFor = mysql_real_connect_cont(&a.connected, a.m, events);
        a.asked = Clock::now();
        if (a.waitFor == 0)
            ended(a);
    };
    while (!winner && !final) {
        std::erase_if(running, [](const Attempt& a) { return a.m == nullptr; });
        Clock::time_point now = Clock::now();
        if (next < order.size() && (running.empty() || now >= nextStart) && now < deadline) {
            Attempt a;
            a.address = QByteArray::fromStdString(order[next++]);
            a.m = newHandle(port);
            if (!a.m) {
                connectErrno_ = CR_OUT_OF_MEMORY;
                connectError_ = QStringLiteral("MySQL client ran out of memory");
                break;
            }
            a.waitFor = mysql_real_connect_start(&a.connected, a.m, a.address.constData(), u.constData(), p.constData(),
                                                 d.isEmpty() ? nullptr : d.constData(), port, nullptr, CLIENT_FOUND_ROWS);
            a.asked = Clock::now();
            nextStart = a.asked + std::chrono::milliseconds(kRaceDelayMs);
            if (a.waitFor == 0)
                ended(a);
            else
                running.push_back(a);
            continue;
        }
        if (running.empty())
            break;   // every address has answered, none let us in
        if (now >= deadline) {
            // Their links are cut, so that whatever they wait for fails at once.
            for (Attempt& a : running) {
                cut_link(mysql_get_socket(a.m));
                for (int turns = 0; a.m && turns < 16; ++turns) {
                    const int io = a.waitFor & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
                    resume(a, io != 0 ? io : MYSQL_WAIT_TIMEOUT);
                }
                if (a.m) {
                    mysql_close(a.m);
                    a.m = nullptr;
                }
            }
            break;
        }
        // The next event due: the deadline, the next address's turn, a library's own time-out.
        Clock::time_point until = deadline;
        if (next < order.size())
            until = std::min(until, nextStart);
        for (const Attempt& a : running)
            if (a.waitFor & MYSQL_WAIT_TIMEOUT)
                until = std::min(until, a.asked + std::chrono::milliseconds(mysql_get_timeout_value_ms(a.m)));
        long long ms = -1;
        if (until != Clock::time_point::max())
            ms = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
        std::vector<pollfd> fds;
        fds.reserve(running.size());
        for (const Attempt& a : running)
            fds.push_back(pollfd{a.m ? mysql_get_socket(a.m) : my_socket(-1), poll_events(a.waitFor), 0});
        const int r = poll_sockets(fds.data(), fds.size(), ms);
        if (r < 0)
            continue;   // interrupted: again
        now = Clock::now();
        for (size_t i = 0; i < running.size() && !winner && !final; ++i) {
            Attempt& a = running[i];
            if (!a.m)
                continue;
            if (fds[i].revents != 0)
                resume(a, library_events(fds[i].revents, a.waitFor));
            else if ((a.waitFor & MYSQL_WAIT_TIMEOUT) && now >= a.asked + std::chrono::milliseconds(mysql_get_timeout_value_ms(a.m)))
                resume(a, MYSQL_WAIT_TIMEOUT);
        }
    }
    // The others are dropped: their links cut first, so that closing sends nothing on them.
    for (Attempt& a : running)
        if (a.m && a.m != winner) {
            cut_link(mysql_get_socket(a.m));
            mysql_close(a.m);
            a.m = nullptr;
        }
    if (winner)
        return adopt(winner);
    if (connectErrno_ == 0) {
        connectErrno_ = CR_CONNECTION_ERROR;
        connectError_ = QStringLiteral("Can't connect to server on '%1' (110)").arg(name);
    }
    explainConnectError(name, failedAddress);
    return false;
}

unsigned Connection::lastErrno() const { return m_ ? mysql_errno(m_) : connectErrno_; }

QString Connection::lastError() const
{
    if (!m_)
        return connectError_;
    // The server speaks the connection's code page, its messages too.
    const char* e = mysql_error(m_);
    return from_cp1251(e, strlen(e));
}

bool Connection::selectDb(const QString& name)
{
    if (!m_ || broken_)
        return false;
    const QByteArray n = to_cp1251(name);
    int failed = 0;
    drive([&] { return mysql_select_db_start(&failed, m_, n.constData()); },
          [&](int events) { return mysql_select_db_cont(&failed, m_, events); }, ioTimeout_, 0);
    if (failed != 0) {
        noteFailure();
        return false;
    }
    noteAnswer();
    database_ = name;
    return true;
}

bool Connection::exec(const QString& sql)
{
    if (!m_ || broken_)
        return false;
    const QByteArray q = to_cp1251(sql);
    if (!modePending_)
        return send(q) && readAnswer();
    // A read goes out right behind the session's set-up, without waiting for its answer: one
    // round trip instead of two. A write waits for it: it must not run in a mode that reads
    // its values as names.
    const bool behind = is_read(q);
    if (!send(QByteArray::fromRawData(kSessionMode, sizeof kSessionMode - 1)))
        return false;
    modePending_ = false;
    if (behind && !send(q)) {
        // The set-up's answer is still on its way: the session is out of step, and goes.
        broken_ = true;
        return false;
    }
    if (!readAnswer()) {
        refuseSession();
        return false;
    }
    return (behind || send(q)) && readAnswer();
}

void Connection::refuseSession()
{
    if (broken_)
        return;   // the link went: as with any statement
    keepErrorAndClose();
    sessionRefused_ = true;
}

void Connection::keepErrorAndClose()
{
    connectErrno_ = mysql_errno(m_);
    connectError_ = lastError();
    if (connectErrno_ == 0)
        connectErrno_ = CR_UNKNOWN_ERROR;
    close();
}

bool Connection::send(const QByteArray& q)
{
    int failed = 0;
    drive([&] { return mysql_send_query_start(&failed, m_, q.constData(), static_cast<unsigned long>(q.size())); },
          [&](int events) { return mysql_send_query_cont(&failed, m_, events); }, ioTimeout_, 0);
    if (failed != 0) {
        noteFailure();
        return false;
    }
    return true;
}

bool Connection::readAnswer()
{
    my_bool failed = 0;
    drive([&] { return mysql_read_query_result_start(&failed, m_); },
          [&](int events) { return mysql_read_query_result_cont(&failed, m_, events); }, ioTimeout_, 0);
    if (failed != 0) {
        noteFailure();
        return false;
    }
    noteAnswer();
    return true;
}

quint64 Connection::affectedRows() const
{
    if (!m_)
        return 0;
    const my_ulonglong n = mysql_affected_rows(m_);
    return n == static_cast<my_ulonglong>(-1) ? 0 : quint64(n);
}

quint64 Connection::insertId() const { return m_ ? quint64(mysql_insert_id(m_)) : 0; }

unsigned Connection::warningCount() const { return m_ ? mysql_warning_count(m_) : 0; }

bool Connection::reopen()
{
    if (broken() && *reopenHeld_)
        return false;
    const QString host = host_, user = user_, password = password_, database = database_;
    if (!connect(host, user, password, database, timeout_, ioTimeout_) || lastErrno() != 0) {
        close();
        return false;
    }
    return true;
}

bool Connection::reusableFor(const QString& host, const QString& user, const QString& password, const QString& database) const
{
    return m_ && !broken_ && host == host_ && user == user_ && password == password_ && database == database_
        && Clock::now() - lastAnswer_ < std::chrono::seconds(kReuseIdleSeconds);
}

Result Connection::storeResult()
{
    if (!m_ || broken_)
        return Result();
    MYSQL_RES* res = nullptr;
    drive([&] { return mysql_store_result_start(&res, m_); },
          [&](int events) { return mysql_store_result_cont(&res, m_, events); }, ioTimeout_, 0);
    if (!res)
        noteFailure();
    else
        noteAnswer();
    return Result(res);
}

QByteArray escape_literal(const QByteArray& in, bool noBackslashEscapes)
{
    if (noBackslashEscapes) {
        QByteArray out;
        out.reserve(in.size() + 8);
        for (char c : in) {
            out += c;
            if (c == '"')
                out += c;
        }
        return out;
    }
    // The backslash escapes of the library's own routine for a single-byte code page. Done
    // here because the library's handle-free routine reads a default code page that exists
    // only once a connection handle has been made.
    QByteArray out;
    out.reserve(in.size() + 8);
    for (char c : in) {
        switch (c) {
        case '\0': out += "\\0"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\032': out += "\\Z"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        default: out += c; break;
        }
    }
    return out;
}

QString Connection::escape(const QString& text) const
{
    const bool noBackslashEscapes = !m_ || (m_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
    return from_cp1251(escape_literal(to_cp1251(text), noBackslashEscapes));
}

bool Connection::ping()
{
    if (!m_ || broken_)
        return false;
    int failed = 0;
    drive([&] { return mysql_ping_start(&failed, m_); },
          [&](int events) { return mysql_ping_cont(&failed, m_, events); }, ioTimeout_, 0);
    if (failed != 0) {
        noteFailure();
        return false;
    }
    noteAnswer();
    return true;
}

unsigned long Connection::threadId() const { return m_ ? mysql_thread_id(m_) : 0; }

}   // namespace px
