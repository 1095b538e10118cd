#include "tests/harness/tcp_proxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace pxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes on their way to one side, due at a time; an empty chunk marked `eof` passes on the
// other side's close.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    bool eof = false;
};

struct Pair {
    int client = -1;
    int server = -1;
    Clock::time_point opened;
    std::deque<Chunk> toServer, toClient;
    size_t toServerSent = 0, toClientSent = 0;   // bytes of the front chunk already written
    bool clientDone = false, serverDone = false;   // that side has closed
    enum class Last { None,
                      Client,
                      Server };
    Last last = Last::None;   // who sent the latest bytes
    bool hideTls = false;   // the greeting, still to come, loses its TLS capability
};

// Clears CLIENT_SSL in a server's greeting: protocol version, server version (NUL-ended),
// thread id, eight bytes of the scramble and a filler, then the capabilities' low half. False
// when the chunk does not hold that far.
bool strip_tls(std::string& greeting)
{
    const size_t version = 4 + 1;
    const size_t end = greeting.find('\0', version);
    if (end == std::string::npos)
        return false;
    const size_t capabilities = end + 1 + 4 + 8 + 1;
    if (greeting.size() < capabilities + 2)
        return false;
    greeting[capabilities + 1] = char(static_cast<unsigned char>(greeting[capabilities + 1]) & ~0x08);   // CLIENT_SSL, 0x0800
    return true;
}

void close_pair(Pair& p)
{
    if (p.client >= 0)
        ::close(p.client);
    if (p.server >= 0)
        ::close(p.server);
    p.client = p.server = -1;
    p.toServer.clear();
    p.toClient.clear();
}

void set_nonblocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int connect_to(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes the due chunks of `queue` to `fd`; false when the pair is finished (a side closed
// and its close has been passed on, or a write failed).
bool deliver(std::deque<Chunk>& queue, size_t& sent, int fd, Clock::time_point now)
{
    while (!queue.empty() && queue.front().due <= now) {
        Chunk& c = queue.front();
        if (c.eof)
            return false;
        while (sent < c.bytes.size()) {
            const ssize_t w = ::send(fd, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;   // the peer reads slowly: the rest waits for room
            if (w <= 0)
                return false;
            sent += size_t(w);
        }
        queue.pop_front();
        sent = 0;
    }
    return true;
}

bool waits_for_room(const std::deque<Chunk>& queue, Clock::time_point now)
{
    return !queue.empty() && !queue.front().eof && queue.front().due <= now;
}

}   // namespace

TcpProxy::TcpProxy(int targetPort) : target_(targetPort)
{
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0
        || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("tcp proxy: cannot listen on loopback");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    stop_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
    ::close(listen_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

QString TcpProxy::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

void TcpProxy::wake()
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe_[1], &c, 1);
}

void TcpProxy::setMode(Mode m)
{
    mode_ = m;
    wake();
}

void TcpProxy::armOnClientData(const QByteArray& pattern, Mode m)
{
    std::lock_guard<std::mutex> lock(armMutex_);
    armPattern_ = pattern;
    armMode_ = m;
    fired_ = false;
}

void TcpProxy::setLink(int delayMs, double megabitsPerSecond)
{
    delayMs_ = std::max(0, delayMs);
    megabits_ = std::max(0.0, megabitsPerSecond);
    wake();
}

void TcpProxy::resetCounts()
{
    acceptedAtReset_ = accepted_.load();
    turns_ = 0;
}

void TcpProxy::run()
{
    std::vector<Pair> pairs;
    // When each direction of the shared link is free again (rate limit).
    Clock::time_point upFree{}, downFree{};

    // When bytes read now from one side reach the other.
    auto dueTime = [&](const Pair& p, bool fromClient, size_t bytes, Clock::time_point now) {
        const auto oneWay = std::chrono::milliseconds(delayMs_.load());
        // The TCP handshake: the client sends after one round trip, the server after one and a half.
        Clock::time_point t = std::max(now, p.opened + (fromClient ? 2 * oneWay : 3 * oneWay));
        const double rate = megabits_.load();
        if (rate > 0) {
            Clock::time_point& free = fromClient ? upFree : downFree;
            const auto send = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bytes) * 8.0 / (rate * 1e6)));
            t = std::max(t, free) + send;
            free = t;
        }
        return t + oneWay;
    };
    auto seen = [this](const char* data, ssize_t n) {
        std::lock_guard<std::mutex> lock(armMutex_);
        if (!armPattern_.isEmpty() && !fired_
            && QByteArray::fromRawData(data, qsizetype(n)).contains(armPattern_)) {
            fired_ = true;
            mode_ = armMode_;
        }
    };

    while (!stop_) {
        const Mode m = mode_.load();
        if (m == Mode::Cut)
            for (Pair& p : pairs)
                close_pair(p);
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });

        Clock::time_point now = Clock::now();
        int timeoutMs = 200;
        std::vector<pollfd> fds;
        fds.push_back({wakePipe_[0], POLLIN, 0});
        fds.push_back({listen_, POLLIN, 0});
        if (m == Mode::Forward)
            for (const Pair& p : pairs) {
                short c = p.clientDone ? 0 : POLLIN, s = p.serverDone ? 0 : POLLIN;
                if (waits_for_room(p.toClient, now))
                    c |= POLLOUT;
                if (waits_for_room(p.toServer, now))
                    s |= POLLOUT;
                fds.push_back({p.client, c, 0});
                fds.push_back({p.server, s, 0});
                for (const std::deque<Chunk>* q : {&p.toClient, &p.toServer})
                    if (!q->empty() && q->front().due > now) {
                        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(q->front().due - now).count();
                        timeoutMs = std::min<int>(timeoutMs, int(ms));
                    }
            }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            [[maybe_unused]] const ssize_t n = ::read(wakePipe_[0], drain, sizeof drain);
        }
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                ++accepted_;
                if (mode_.load() == Mode::Cut) {
                    ::close(c);
                } else {
                    const int s = connect_to(target_);
                    if (s < 0) {
                        ::close(c);
                    } else {
                        set_nonblocking(c);
                        set_nonblocking(s);
                        Pair p;
                        p.client = c;
                        p.server = s;
                        p.opened = Clock::now();
                        p.hideTls = hideTls_.load();
                        pairs.push_back(std::move(p));
                    }
                }
            }
        }
        if (m != Mode::Forward)
            continue;
        now = Clock::now();
        for (size_t i = 2; i + 1 < fds.size(); i += 2) {
            Pair& p = pairs[(i - 2) / 2];
            bool ok = true;
            char buf[16384];
            if (!p.clientDone && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                // A chunk that arms a stall or cut is held back before it is forwarded.
                const ssize_t peeked = ::recv(p.client, buf, sizeof buf, MSG_PEEK);
                if (peeked > 0)
                    seen(buf, peeked);
                if (mode_.load() == Mode::Cut) {
                    ok = false;
                } else if (mode_.load() == Mode::Forward) {
                    // No more than was looked at: bytes that came meanwhile may hold the pattern.
                    const ssize_t n = ::recv(p.client, buf, peeked > 0 ? size_t(peeked) : sizeof buf, 0);
                    if (n > 0) {
                        p.toServer.push_back({dueTime(p, true, size_t(n), now), std::string(buf, size_t(n))});
                        p.last = Pair::Last::Client;
                    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        p.clientDone = true;
                        p.toServer.push_back({dueTime(p, true, 0, now), {}, true});
                    }
                }
            }
            if (ok && !p.serverDone && mode_.load() == Mode::Forward && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
                std::string bytes(buf, size_t(n > 0 ? n : 0));
                if (n > 0 && p.hideTls) {
                    p.hideTls = false;
                    // Only a server that speaks first greets (an update site answers a request).
                    // A greeting split up would let TLS through: the connection is cut instead.
                    if (p.last == Pair::Last::None)
                        ok = strip_tls(bytes);
                }
                if (n > 0 && ok) {
                    if (p.last != Pair::Last::Server)
                        ++turns_;
                    p.last = Pair::Last::Server;
                    p.toClient.push_back({dueTime(p, false, size_t(n), now), std::move(bytes)});
                } else if (n <= 0 && (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))) {
                    p.serverDone = true;
                    p.toClient.push_back({dueTime(p, false, 0, now), {}, true});
                }
            }
            if (ok && mode_.load() == Mode::Forward) {
                ok = deliver(p.toServer, p.toServerSent, p.server, now) && deliver(p.toClient, p.toClientSent, p.client, now);
            }
            if (!ok)
                close_pair(p);
        }
    }
    for (Pair& p : pairs)
        close_pair(p);
}

}   // namespace pxtest
