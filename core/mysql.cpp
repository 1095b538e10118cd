#include "core/mysql.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <mysql.h>
#include <errmsg.h>
#include <cstring>

namespace px {

QByteArray to_cp1251(const QString& text)
{
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
    QByteArray out = enc.encode(text);
    if (enc.hasError()) {
        for (QChar c : text) {
            QStringEncoder one("windows-1251", QStringConverter::Flag::Stateless);
            (void)one.encode(QString(c));
            if (one.hasError())
                throw EncodingError(QStringLiteral("Символ \"%1\" (U+%2) нельзя записать в кодировке Windows-1251.")
                                        .arg(c).arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper().toStdString());
        }
        throw EncodingError("Текст нельзя записать в кодировке Windows-1251.");
    }
    return out;
}

QString from_cp1251(const char* data, size_t len)
{
    QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
    return dec.decode(QByteArrayView(data, qsizetype(len)));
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

// ---- Connection ----

Connection::~Connection() { close(); }

void Connection::close()
{
    if (m_) {
        mysql_close(m_);
        m_ = nullptr;
    }
}

bool Connection::connect(const QString& host, const QString& user, const QString& password,
                         unsigned timeoutSeconds)
{
    close();
    connectErrno_ = 0;
    connectError_.clear();
    m_ = mysql_init(nullptr);
    if (!m_) {
        connectErrno_ = CR_OUT_OF_MEMORY;
        connectError_ = QStringLiteral("MySQL client ran out of memory");
        return false;
    }
    // The charset is declared to the library so that escaping knows it.
    mysql_optionsv(m_, MYSQL_SET_CHARSET_NAME, "cp1251");
    if (timeoutSeconds > 0)
        mysql_optionsv(m_, MYSQL_OPT_CONNECT_TIMEOUT, &timeoutSeconds);
    QString name;
    unsigned port = 0;
    split_host(host, name, port);
    const QByteArray h = to_cp1251(name), u = to_cp1251(user), p = to_cp1251(password);
    // An empty host would mean the local socket; the directory gives TCP hosts only.
    const char* hostArg = h.isEmpty() ? "" : h.constData();
    if (!mysql_real_connect(m_, hostArg, u.constData(), p.constData(), nullptr, port, nullptr, 0)) {
        connectErrno_ = mysql_errno(m_);
        connectError_ = QString::fromUtf8(mysql_error(m_));
        if (connectErrno_ == 0)
            connectErrno_ = CR_UNKNOWN_ERROR;
        mysql_close(m_);
        m_ = nullptr;
        return false;
    }
    return true;
}

unsigned Connection::lastErrno() const { return m_ ? mysql_errno(m_) : connectErrno_; }

QString Connection::lastError() const
{
    if (!m_)
        return connectError_;
    const char* e = mysql_error(m_);
    return from_cp1251(e, strlen(e));
}

bool Connection::selectDb(const QString& name)
{
    if (!m_)
        return false;
    return mysql_select_db(m_, to_cp1251(name).constData()) == 0;
}

bool Connection::exec(const QString& sql)
{
    if (!m_)
        return false;
    const QByteArray q = to_cp1251(sql);
    return mysql_real_query(m_, q.constData(), static_cast<unsigned long>(q.size())) == 0;
}

Result Connection::storeResult()
{
    if (!m_)
        return Result();
    return Result(mysql_store_result(m_));
}

QString Connection::escape(const QString& text) const
{
    const QByteArray in = to_cp1251(text);
    if (!m_ || (m_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES)) {
        // Backslash is an ordinary character here; inside our double-quoted literals only
        // the double quote needs escaping, by doubling it.
        QByteArray out;
        out.reserve(in.size() + 8);
        for (char c : in) {
            out += c;
            if (c == '"')
                out += c;
        }
        return from_cp1251(out);
    }
    QByteArray out(in.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long n = mysql_real_escape_string(m_, out.data(), in.constData(),
                                                     static_cast<unsigned long>(in.size()));
    return from_cp1251(out.constData(), n);
}

unsigned long Connection::threadId() const { return m_ ? mysql_thread_id(m_) : 0; }

} // namespace px
