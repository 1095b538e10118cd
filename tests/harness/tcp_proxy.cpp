#include "tests/harness/tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pxtest {

namespace {

struct Pair {
    int client;
    int server;
};

void close_pair(Pair& p)
{
    if (p.client >= 0)
        ::close(p.client);
    if (p.server >= 0)
        ::close(p.server);
    p.client = p.server = -1;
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

// Moves what is readable on `from` to `to`; false when either side is finished.
bool pump(int from, int to, const std::function<void(const char*, ssize_t)>& seen)
{
    char buf[16384];
    const ssize_t n = ::recv(from, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    if (seen)
        seen(buf, n);
    ssize_t off = 0;
    while (off < n) {
        const ssize_t w = ::send(to, buf + off, size_t(n - off), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        off += w;
    }
    return true;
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

void TcpProxy::run()
{
    std::vector<Pair> pairs;
    while (!stop_) {
        const Mode m = mode_.load();
        if (m == Mode::Cut)
            for (Pair& p : pairs)
                close_pair(p);
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });

        std::vector<pollfd> fds;
        fds.push_back({wakePipe_[0], POLLIN, 0});
        fds.push_back({listen_, POLLIN, 0});
        if (m == Mode::Forward)
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        if (::poll(fds.data(), fds.size(), 200) < 0)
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
                    if (s < 0)
                        ::close(c);
                    else
                        pairs.push_back({c, s});
                }
            }
        }
        if (m != Mode::Forward)
            continue;
        auto seen = [this](const char* data, ssize_t n) {
            std::lock_guard<std::mutex> lock(armMutex_);
            if (!armPattern_.isEmpty() && !fired_
                && QByteArray::fromRawData(data, qsizetype(n)).contains(armPattern_)) {
                fired_ = true;
                mode_ = armMode_;
            }
        };
        for (size_t i = 2; i + 1 < fds.size(); i += 2) {
            Pair& p = pairs[(i - 2) / 2];
            bool ok = true;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                // A chunk that arms a stall or cut is held back before it is forwarded.
                char peekBuf[16384];
                const ssize_t n = ::recv(p.client, peekBuf, sizeof peekBuf, MSG_PEEK);
                if (n > 0)
                    seen(peekBuf, n);
                if (mode_.load() == Mode::Forward)
                    ok = pump(p.client, p.server, {});
                else if (mode_.load() == Mode::Cut)
                    ok = false;
            }
            if (ok && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) && mode_.load() == Mode::Forward)
                ok = pump(p.server, p.client, {});
            if (!ok)
                close_pair(p);
        }
    }
    for (Pair& p : pairs)
        close_pair(p);
}

}   // namespace pxtest
