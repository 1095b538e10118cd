#include "core/host_lookup.h"

#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace px {

namespace {

bool numeric_address(const std::string& name)
{
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// What the look-up thread hands over; it outlives a caller that stopped waiting.
struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;   // the caller stopped waiting
    HostLookup result;
};

// Threads of their own, so that resolvers that do not answer hold neither Qt's shared pool
// nor, once they are many, more than a few threads: a look-up that finds them all busy
// waits its turn until its deadline. Never destroyed: a pool's end waits for its threads, and
// the program's exit must not wait for a resolver.
QThreadPool& resolvers()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

void resolve(const std::shared_ptr<Shared>& shared, const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->abandoned)
            return;
    }
    HostLookup r;
    r.lookedUp = true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;   // as the database client asks
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    r.error = getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (r.error == 0) {
        for (const addrinfo* a = list; a; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (getnameinfo(a->ai_addr, socklen_t(a->ai_addrlen), text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0
                && std::find(r.addresses.begin(), r.addresses.end(), text) == r.addresses.end())
                r.addresses.emplace_back(text);
        }
        freeaddrinfo(list);
    }
    r.status = r.addresses.empty() ? HostLookup::NotFound : HostLookup::Found;
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(r);
    shared->finished = true;
    shared->done.notify_all();
}

}   // namespace

HostLookup look_up_host(const std::string& name, std::chrono::steady_clock::time_point deadline)
{
    if (name.empty() || name == "localhost" || numeric_address(name)) {
        HostLookup given;
        given.status = HostLookup::Found;
        given.addresses.push_back(name);
        return given;
    }
    auto shared = std::make_shared<Shared>();
    // A resolver that never answers keeps only its pooled thread, not the caller.
    resolvers().start([shared, name] { resolve(shared, name); });
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_until(lock, deadline, [&] { return shared->finished; })) {
        shared->abandoned = true;
        HostLookup late;
        late.status = HostLookup::TimedOut;
        late.error = EAI_AGAIN;
        late.lookedUp = true;
        return late;
    }
    return shared->result;
}

}   // namespace px
