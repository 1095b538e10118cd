#include "core/web_client.h"

#include <QUrl>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "core/client_libraries.h"
#include "core/host_lookup.h"
#include "core/network_wait.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After OpenSSL's headers: its names that this one also defines are not used below.
#include <wincrypt.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace px::web {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket s) { closesocket(s); }
int last_error() { return WSAGetLastError(); }
bool would_block(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
bool interrupted(int e) { return e == WSAEINTR; }
bool make_nonblocking(Socket s)
{
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
constexpr int kNoSignal = 0;
void start_sockets()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket s) { ::close(s); }
int last_error() { return errno; }
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS; }
bool interrupted(int e) { return e == EINTR; }
bool make_nonblocking(Socket s)
{
    const int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
constexpr int kNoSignal = MSG_NOSIGNAL;
void start_sockets() { }
#endif

// TLS writes go through the library's own socket calls, which may raise SIGPIPE on a link the
// site has closed: kept off this thread meanwhile, and a signal raised then taken back.
class NoBrokenPipeSignal {
#ifndef _WIN32
public:
    NoBrokenPipeSignal()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &old_) == 0;
    }
    ~NoBrokenPipeSignal()
    {
        if (!blocked_)
            return;
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        if (!pendingBefore_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    sigset_t old_{};
    bool blocked_ = false;
    bool pendingBefore_ = false;
#endif
};

#ifdef _WIN32
// OpenSSL's own places for trusted authorities do not exist on Windows: the system's trusted
// roots are added to the context instead.
void add_system_roots(SSL_CTX* c)
{
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return;
    X509_STORE* trusted = SSL_CTX_get_cert_store(c);
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        const unsigned char* der = cert->pbCertEncoded;
        if (X509* x = d2i_X509(nullptr, &der, long(cert->cbCertEncoded))) {
            X509_STORE_add_cert(trusted, x);
            X509_free(x);
        }
    }
    CertCloseStore(store, 0);
}
#endif

// Until when a request may take; max(): no bound.
struct Deadline {
    Clock::time_point at = Clock::time_point::max();
    bool passed() const { return Clock::now() >= at; }
};

// Waits until the socket is ready for reading or writing, the windows served meanwhile.
// False when the deadline passed first.
bool wait_ready(Socket s, bool forWrite, const Deadline& d, NetworkWait& wait)
{
    for (;;) {
        long long ms = -1;
        if (d.at != Clock::time_point::max()) {
            ms = std::chrono::ceil<std::chrono::milliseconds>(d.at - Clock::now()).count();
            if (ms <= 0)
                return false;
        }
        const bool sliced = wait.bound(ms);
        short revents = 0;
        const int r = poll_socket(qintptr(s), forWrite ? POLLOUT : POLLIN, ms, revents);
        if (r > 0)
            return true;   // ready, or failed: the next call says which
        if (r < 0 && interrupted(last_error()))
            continue;
        if (r < 0)
            return true;
        if (sliced && !d.passed()) {
            wait.show();
            continue;
        }
        return false;
    }
}

QString tls_reason(const client_libraries::Tls& t)
{
    const unsigned long e = t.err_get_error();
    if (!e)
        return QStringLiteral("TLS: соединение прервано");
    client_libraries::load_tls_error_texts(t);
    char text[256];
    t.err_error_string_n(e, text, sizeof text);
    return QStringLiteral("TLS: ") + QString::fromLatin1(text);
}

// One connection to a site: a socket, with TLS over it for https.
class Link {
public:
    Link(QByteArray scheme, QByteArray host, int port) : scheme_(std::move(scheme)), host_(std::move(host)), port_(port) { }
    ~Link() { close(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool serves(const QByteArray& scheme, const QByteArray& host, int port) const
    {
        return scheme_ == scheme && host_ == host && port_ == port;
    }

    // Connects (and shakes hands) within the deadline; false with error() set.
    bool open(const Deadline& d, NetworkWait& wait)
    {
        start_sockets();
        const std::string host = host_.toStdString();
        const HostLookup found = look_up_host(host, d.at);
        if (found.status != HostLookup::Found) {
            error_ = found.status == HostLookup::TimedOut ? QStringLiteral("Истекло время поиска адреса %1").arg(QString::fromUtf8(host_))
                                                          : QStringLiteral("Не найден адрес %1").arg(QString::fromUtf8(host_));
            return false;
        }
        error_ = QStringLiteral("Не удалось соединиться с %1").arg(QString::fromUtf8(host_));
        for (const std::string& address : found.addresses) {
            if (d.passed())
                break;
            if (connectTo(address, d, wait))
                return usesTls() ? handshake(d, wait) : true;
        }
        return false;
    }

    void close()
    {
        if (ssl_) {
            tls()->free(ssl_);   // no close_notify: the link is dropped, not ended politely
            ssl_ = nullptr;
        }
        if (s_ != kNoSocket) {
            close_socket(s_);
            s_ = kNoSocket;
        }
    }

    bool isOpen() const { return s_ != kNoSocket; }

    // A kept link that the site has closed, or that carries bytes nobody asked for, is no use.
    bool stillGood()
    {
        if (!isOpen())
            return false;
        short revents = 0;
        if (poll_socket(qintptr(s_), POLLIN, 0, revents) == 0)
            return true;
        if (!ssl_)
            return false;
        // TLS sends records of its own after the handshake (session tickets): only data or an
        // end counts.
        char c;
        NoBrokenPipeSignal quiet;
        tls()->err_clear_error();
        const int n = tls()->peek(ssl_, &c, 1);
        return n <= 0 && tls()->get_error(ssl_, n) == SSL_ERROR_WANT_READ;
    }

    // Sends all of `data` within the deadline.
    bool sendAll(const QByteArray& data, const Deadline& d, NetworkWait& wait)
    {
        qsizetype sent = 0;
        while (sent < data.size()) {
            const int chunk = int(std::min<qsizetype>(data.size() - sent, INT_MAX));
            if (ssl_) {
                NoBrokenPipeSignal quiet;
                tls()->err_clear_error();
                const int n = tls()->write(ssl_, data.constData() + sent, chunk);
                if (n > 0) {
                    sent += n;
                    continue;
                }
                const int e = tls()->get_error(ssl_, n);
                if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || !wait_ready(s_, e == SSL_ERROR_WANT_WRITE, d, wait))
                    return fail(e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? timeoutText() : QStringLiteral("Соединение прервано"));
                continue;
            }
            const auto n = ::send(s_, data.constData() + sent, chunk, kNoSignal);
            if (n > 0) {
                sent += n;
                continue;
            }
            const int e = last_error();
            if (n < 0 && interrupted(e))
                continue;
            if (n < 0 && would_block(e)) {
                if (!wait_ready(s_, true, d, wait))
                    return fail(timeoutText());
                continue;
            }
            return fail(QStringLiteral("Соединение прервано"));
        }
        return true;
    }

    // Reads what has come, at most `size` bytes, waiting for it within the deadline: the
    // count, 0 at the end of the stream, -1 on failure or time-out (error() says which).
    qsizetype receive(char* buffer, qsizetype size, const Deadline& d, NetworkWait& wait)
    {
        const int want = int(std::min<qsizetype>(size, INT_MAX));
        for (;;) {
            if (ssl_) {
                // Reading may write too (an answer to the site's key update).
                NoBrokenPipeSignal quiet;
                tls()->err_clear_error();
                const int n = tls()->read(ssl_, buffer, want);
                if (n > 0)
                    return n;
                const int e = tls()->get_error(ssl_, n);
                if (e == SSL_ERROR_ZERO_RETURN)
                    return 0;
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                    if (!wait_ready(s_, e == SSL_ERROR_WANT_WRITE, d, wait))
                        return fail(timeoutText()), -1;
                    continue;
                }
                dropped_ = e == SSL_ERROR_SYSCALL;
                return fail(e == SSL_ERROR_SYSCALL ? QStringLiteral("Соединение прервано") : tls_reason(*tls())), -1;
            }
            const auto n = ::recv(s_, buffer, want, 0);
            if (n >= 0)
                return n;
            const int e = last_error();
            if (interrupted(e))
                continue;
            if (would_block(e)) {
                if (!wait_ready(s_, false, d, wait))
                    return fail(timeoutText()), -1;
                continue;
            }
            dropped_ = true;
            return fail(QStringLiteral("Соединение прервано")), -1;
        }
    }

    const QString& error() const { return error_; }
    // The last failure was the site dropping the link (a reset), not a time-out.
    bool dropped() const { return dropped_; }
    bool usesTls() const { return scheme_ == "https"; }

    static QString timeoutText() { return QStringLiteral("Истекло время ожидания ответа"); }

private:
    bool fail(const QString& why)
    {
        error_ = why;
        return false;
    }

    const client_libraries::Tls* tls() const { return usesTls() ? client_libraries::tls() : nullptr; }

    bool connectTo(const std::string& address, const Deadline& d, NetworkWait& wait)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        if (getaddrinfo(address.c_str(), std::to_string(port_).c_str(), &hints, &list) != 0)
            return false;
        std::unique_ptr<addrinfo, void (*)(addrinfo*)> hold(list, freeaddrinfo);
        for (const addrinfo* a = list; a; a = a->ai_next) {
            s_ = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (s_ == kNoSocket)
                continue;
            // The requests are small and answered at once: no waiting to fill a segment.
            const int on = 1;
            setsockopt(s_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
            if (make_nonblocking(s_)) {
                int r = ::connect(s_, a->ai_addr, socklen_t(a->ai_addrlen));
                if (r != 0 && would_block(last_error()) && wait_ready(s_, true, d, wait)) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    r = getsockopt(s_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0 ? 0 : -1;
                }
                if (r == 0)
                    return true;
            }
            close_socket(s_);
            s_ = kNoSocket;
            if (d.passed())
                break;
        }
        return false;
    }

    bool handshake(const Deadline& d, NetworkWait& wait)
    {
        const client_libraries::Tls* t = tls();
        if (!t) {
            close();
            return fail(client_libraries::tls_error());
        }
        static SSL_CTX* const context = [t] {
            SSL_CTX* c = t->ctx_new(t->client_method());
            if (c) {
                // The site's certificate is checked against the system's authorities and the
                // host name; nothing older than TLS 1.2 is spoken.
                t->ctx_set_default_verify_paths(c);
                t->ctx_set_verify(c, SSL_VERIFY_PEER, nullptr);
                t->ctx_ctrl(c, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
                // Sites often close without TLS's own end: that is an end of the stream, and
                // whether the answer was whole is for its length to tell.
                t->ctx_set_options(c, SSL_OP_IGNORE_UNEXPECTED_EOF);
#ifdef _WIN32
                add_system_roots(c);
#endif
            }
            return c;
        }();
        ssl_ = context ? t->new_(context) : nullptr;
        if (!ssl_ || t->set_fd(ssl_, int(s_)) != 1) {
            close();
            return fail(QStringLiteral("TLS: не удалось начать соединение"));
        }
        const std::string host = host_.toStdString();
        unsigned char ip[sizeof(in6_addr)];
        const bool numeric = inet_pton(AF_INET, host.c_str(), ip) == 1 || inet_pton(AF_INET6, host.c_str(), ip) == 1;
        const bool named = numeric ? t->param_set1_ip_asc(t->get0_param(ssl_), host.c_str()) == 1
                                   : t->ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) == 1
                && t->set1_host(ssl_, host.c_str()) == 1;
        if (!named) {
            close();
            return fail(QStringLiteral("TLS: не удалось задать имя сайта"));
        }
        for (;;) {
            t->err_clear_error();
            NoBrokenPipeSignal quiet;
            const int r = t->connect(ssl_);
            if (r == 1)
                return true;
            const int e = t->get_error(ssl_, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                if (wait_ready(s_, e == SSL_ERROR_WANT_WRITE, d, wait))
                    continue;
                close();
                return fail(timeoutText());
            }
            const long verify = t->get_verify_result(ssl_);
            const QString why = verify != X509_V_OK ? QStringLiteral("TLS: сертификат сайта не принят: ") + QString::fromLatin1(t->verify_error_string(verify))
                                                    : tls_reason(*t);
            close();
            return fail(why);
        }
    }

    QByteArray scheme_, host_;
    int port_ = 0;
    Socket s_ = kNoSocket;
    SSL* ssl_ = nullptr;
    QString error_;
    bool dropped_ = false;
};

std::unique_ptr<Link>& kept()
{
    static std::unique_ptr<Link> link;
    return link;
}

// An answer's head: the status and what the body's length and the connection's future hang on.
struct Head {
    int status = 0;
    bool http10 = false;
    bool close = false;   // Connection: close (or HTTP/1.0 without keep-alive)
    bool chunked = false;
    bool coded = false;   // a Transfer-Encoding was given
    qint64 length = -1;   // Content-Length; -1: none given
};

// Parses a head without its final empty line; false when it is not an HTTP answer.
bool parse_head(const QByteArray& text, Head& h)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty())
        return false;
    const QByteArray status = lines.first().trimmed();
    if (!status.startsWith("HTTP/1.") || status.size() < 12 || status[8] != ' ')
        return false;
    h.http10 = status.startsWith("HTTP/1.0");
    bool ok = false;
    h.status = status.mid(9, 3).toInt(&ok);
    if (!ok || h.status < 100 || h.status > 999 || (status.size() > 12 && status[12] != ' '))
        return false;
    bool keepAlive = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (name == "content-length") {
            const qint64 n = value.toLongLong(&ok);
            // Two different lengths, or one that is not a number: the body cannot be delimited.
            if (!ok || n < 0 || (h.length >= 0 && h.length != n))
                return false;
            h.length = n;
        } else if (name == "transfer-encoding") {
            h.chunked = value.split(',').last().trimmed() == "chunked";
            h.coded = true;
            if (!h.chunked)
                h.close = true;   // a coding we do not read: the body runs to the end
        } else if (name == "connection") {
            for (const QByteArray& token : value.split(',')) {
                if (token.trimmed() == "close")
                    h.close = true;
                else if (token.trimmed() == "keep-alive")
                    keepAlive = true;
            }
        }
    }
    if (h.http10 && !keepAlive)
        h.close = true;
    if (h.coded)
        h.length = -1;   // a transfer coding overrides any length given
    return true;
}

// Reads one answer off the link: its head, then its body handed to `r.body` for a 2xx status.
// `reused` marks a request sent on a kept link: an end or a reset before any byte of the
// answer means the site closed that link, and `retry` is set.
class Reader {
public:
    Reader(Link& link, const Deadline& d, NetworkWait& wait) : link_(link), d_(d), wait_(wait) { }

    Answer read(const Request& r, bool reused, bool& retry, bool& keep)
    {
        Answer a;
        retry = false;
        keep = false;
        Head h;
        for (;;) {
            QByteArray head;
            const int got = readHead(head);
            if (got <= 0) {
                retry = reused && !heardAny_ && (got == 0 || link_.dropped());
                a.error = got == 0 ? QStringLiteral("Сайт закрыл соединение, не ответив") : error_;
                return a;
            }
            if (!parse_head(head, h)) {
                a.error = QStringLiteral("Ответ сайта не по протоколу HTTP");
                return a;
            }
            if (h.status >= 200)
                break;
            h = Head{};   // an interim answer (100 Continue): the real one follows
        }
        a.status = h.status;
        if (r.method == Method::Head || h.status == 204 || h.status == 304) {
            keep = !h.close && buffer_.isEmpty();
            return a;
        }
        if (h.status < 200 || h.status >= 300) {
            // Its body is not wanted. A short one (a page saying "not found", as a rule) is
            // read past, so that the link serves the next request; anything else goes with it.
            static constexpr qint64 kMaxSkipped = 64 * 1024;
            Request skip;
            skip.maxBody = kMaxSkipped;
            if (h.chunked)
                keep = !h.close && readChunked(skip) && buffer_.isEmpty();
            else if (h.length >= 0 && h.length <= kMaxSkipped)
                keep = !h.close && readCounted(skip, h.length) && buffer_.isEmpty();
            error_.clear();
            return a;
        }
        if (r.maxBody >= 0 && h.length > r.maxBody) {
            a.error = QStringLiteral("Файл больше допустимого");
            return a;
        }
        bool whole = false;
        if (h.chunked)
            whole = readChunked(r);
        else if (h.length >= 0)
            whole = readCounted(r, h.length);
        else
            whole = readToEnd(r);
        if (!whole) {
            a.error = error_;
            return a;
        }
        // Bytes beyond the answer belong to no request: the link goes with them.
        keep = !h.close && (h.chunked || h.length >= 0) && buffer_.isEmpty();
        return a;
    }

private:
    // Fills the buffer with what comes next; false at the end (error_ empty) or on failure.
    bool fill()
    {
        char chunk[16384];
        const qsizetype n = link_.receive(chunk, sizeof chunk, d_, wait_);
        if (n < 0) {
            error_ = link_.error();
            return false;
        }
        if (n == 0) {
            error_.clear();
            return false;
        }
        heardAny_ = true;
        buffer_.append(chunk, n);
        return true;
    }

    // 1: a head read (without its empty line); 0: the stream ended first; -1: failure.
    int readHead(QByteArray& head)
    {
        static constexpr qsizetype kMaxHead = 64 * 1024;
        for (;;) {
            qsizetype end = buffer_.indexOf("\r\n\r\n");
            qsizetype skip = 4;
            const qsizetype bare = buffer_.indexOf("\n\n");
            if (bare >= 0 && (end < 0 || bare < end)) {
                end = bare;
                skip = 2;
            }
            if (end >= 0) {
                head = buffer_.left(end);
                buffer_.remove(0, end + skip);
                return 1;
            }
            if (buffer_.size() > kMaxHead) {
                error_ = QStringLiteral("Ответ сайта не по протоколу HTTP");
                return -1;
            }
            if (!fill()) {
                if (!error_.isEmpty())
                    return -1;
                if (buffer_.isEmpty())
                    return 0;
                error_ = QStringLiteral("Ответ сайта оборван");
                return -1;
            }
        }
    }

    bool deliver(const Request& r, const char* data, qsizetype size)
    {
        delivered_ += size;
        if (r.maxBody >= 0 && delivered_ > r.maxBody) {
            error_ = QStringLiteral("Файл больше допустимого");
            return false;
        }
        if (r.body && !r.body(data, size)) {
            error_ = QStringLiteral("Получение файла прервано");
            return false;
        }
        return true;
    }

    bool readCounted(const Request& r, qint64 length)
    {
        qint64 left = length;
        while (left > 0) {
            if (buffer_.isEmpty() && !fill()) {
                if (error_.isEmpty())
                    error_ = QStringLiteral("Ответ сайта оборван");
                return false;
            }
            const qsizetype take = qsizetype(std::min<qint64>(left, buffer_.size()));
            if (!deliver(r, buffer_.constData(), take))
                return false;
            buffer_.remove(0, take);
            left -= take;
        }
        return true;
    }

    bool readToEnd(const Request& r)
    {
        for (;;) {
            if (!buffer_.isEmpty()) {
                if (!deliver(r, buffer_.constData(), buffer_.size()))
                    return false;
                buffer_.clear();
            }
            if (!fill())
                return error_.isEmpty();
        }
    }

    // One line ending in LF, without its CR LF; false when the stream failed or ended first.
    bool readLine(QByteArray& line)
    {
        static constexpr qsizetype kMaxLine = 4096;
        for (;;) {
            const qsizetype lf = buffer_.indexOf('\n');
            if (lf >= 0) {
                line = buffer_.left(lf);
                if (line.endsWith('\r'))
                    line.chop(1);
                buffer_.remove(0, lf + 1);
                return true;
            }
            if (buffer_.size() > kMaxLine || !fill()) {
                if (error_.isEmpty())
                    error_ = QStringLiteral("Ответ сайта оборван");
                return false;
            }
        }
    }

    bool readChunked(const Request& r)
    {
        for (;;) {
            QByteArray line;
            if (!readLine(line))
                return false;
            const QByteArray size = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
            bool ok = false;
            const qint64 n = size.toLongLong(&ok, 16);
            if (!ok || n < 0 || size.size() > 15) {
                error_ = QStringLiteral("Ответ сайта не по протоколу HTTP");
                return false;
            }
            if (n == 0) {
                // Trailers, up to the empty line.
                do {
                    if (!readLine(line))
                        return false;
                } while (!line.isEmpty());
                return true;
            }
            if (!readCounted(r, n) || !readLine(line))
                return false;
            if (!line.isEmpty()) {
                error_ = QStringLiteral("Ответ сайта не по протоколу HTTP");
                return false;
            }
        }
    }

    Link& link_;
    const Deadline& d_;
    NetworkWait& wait_;
    QByteArray buffer_;
    QString error_;
    qint64 delivered_ = 0;
    bool heardAny_ = false;
};

QByteArray request_text(const Request& r, const QUrl& url, const QByteArray& hostHeader)
{
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray text = (r.method == Method::Head ? "HEAD " : "GET ") + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
    if (!r.userAgent.isEmpty())
        text += "User-Agent: " + r.userAgent + "\r\n";
    text += "Accept: */*\r\n\r\n";
    return text;
}

}   // namespace

Answer perform(const Request& r)
{
    Answer a;
    const QUrl url(r.url, QUrl::StrictMode);
    const QByteArray scheme = url.scheme().toLower().toLatin1();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
        a.error = QStringLiteral("Адрес %1 не годится для HTTP").arg(r.url);
        return a;
    }
    const QByteArray host = url.host(QUrl::EncodeUnicode).toLatin1();
    const int port = url.port(scheme == "https" ? 443 : 80);
    // The Host header: as the address gives it, the port only when it is not the default one.
    QByteArray hostHeader = host.contains(':') ? '[' + host + ']' : host;
    if (url.port() != -1 && url.port() != (scheme == "https" ? 443 : 80))
        hostHeader += ':' + QByteArray::number(url.port());
    const QByteArray text = request_text(r, url, hostHeader);

    Deadline d;
    if (r.timeoutSeconds > 0)
        d.at = Clock::now() + std::chrono::seconds(r.timeoutSeconds);
    NetworkWait wait;
    std::unique_ptr<Link>& link = kept();
    if (link && (!link->serves(scheme, host, port) || !link->stillGood()))
        link.reset();
    // A request on a kept link that the site has closed just now is sent once more, on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = link != nullptr;
        if (!link) {
            link = std::make_unique<Link>(scheme, host, port);
            if (!link->open(d, wait)) {
                a.error = link->error();
                link.reset();
                return a;
            }
        }
        if (!link->sendAll(text, d, wait)) {
            a.error = link->error();
            link.reset();
            if (reused && !d.passed())
                continue;
            return a;
        }
        Reader reader(*link, d, wait);
        bool retry = false, keep = false;
        a = reader.read(r, reused, retry, keep);
        if (!keep || !a.error.isEmpty())
            link.reset();
        if (retry && !d.passed()) {
            a = Answer{};
            continue;
        }
        return a;
    }
    return a;
}

void close_connection() { kept().reset(); }

}   // namespace px::web
