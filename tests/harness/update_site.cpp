/*
 * Runs an HTTP server on loopback inside the test process and answers from the updates/ subfolder
 * of a given folder: whole, endlessly or byte by byte. The constructor registers the routes, binds
 * a port and only then starts the listening thread. Handlers run on the server's threads and share
 * one Impl with the test's thread, so its lists and hashes are used under a mutex and the stop
 * flag is atomic. Destruction raises that flag, stops the server and joins the thread. The
 * functions at the end make bare loopback ports instead, one that listens silently and one that
 * refuses.
 */
#include "tests/harness/update_site.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <atomic>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/harness/testdb.h"

namespace pxtest {

struct UpdateSite::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    QString folder, base;
    mutable std::mutex m;
    QStringList requests, agents;
    QHash<QString, Serving> serving;
    QHash<QString, qint64> sent;
    std::atomic<bool> stopping{false};

    // A name not seen before starts at zero, as operator[] inserts it. Must be called without
    // holding m, which it locks itself.
    void count(const QString& name, qint64 n)
    {
        std::lock_guard<std::mutex> lock(m);
        sent[name] += n;
    }
};

UpdateSite::UpdateSite(const QString& folder, const QString& base) : d(std::make_unique<Impl>())
{
    d->folder = folder;
    d->base = base;
    // The handlers keep this raw pointer. It stays valid because the Impl owns the server that
    // holds them.
    Impl* impl = d.get();
    d->server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("poldix updates", "text/plain"); });
    d->server.Get("/moved/?", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/"); });
    if (!base.isEmpty()) {
        const std::string b = base.toStdString();
        d->server.Get(b + "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("poldix updates", "text/plain"); });
        d->server.Get(b, [b](const httplib::Request&, httplib::Response& res) { res.set_redirect(b + "/", 301); });
    }
    // The pattern takes one path segment: "/updates/poldix_user.ver" gives "poldix_user.ver",
    // while "/updates/a/b" matches no route. The file is read anew for each request, so a test may
    // replace it between two requests.
    d->server.Get(base.toStdString() + R"(/updates/([^/]+))", [impl](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        QFile f(QDir(impl->folder).filePath(QStringLiteral("updates/") + QString::fromStdString(name)));
        if (name.find("..") != std::string::npos || !f.open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        const QByteArray data = f.readAll();
        const QString key = QString::fromStdString(name);
        Serving how = Serving::Whole;
        {
            // The lock covers the lookup alone: count() takes the same mutex, which is not
            // recursive, and would deadlock under it.
            std::lock_guard<std::mutex> lock(impl->m);
            how = impl->serving.value(key, Serving::Whole);
        }
        if (how == Serving::Endless) {
            res.set_chunked_content_provider("application/octet-stream", [impl, data, key](size_t offset, httplib::DataSink& sink) {
                static const QByteArray filler(64 * 1024, 'x');
                const QByteArray& chunk = offset == 0 ? data : filler;
                // The offset is what has been sent so far: a file of 100 bytes goes out at offset
                // 0, then filler at 100, 65636 and so on. Returning false ends the answer.
                if (impl->stopping || offset > (size_t(1) << 30) || !sink.write(chunk.constData(), size_t(chunk.size())))
                    return false;
                impl->count(key, chunk.size());
                return true;
            });
        } else if (how == Serving::Drip) {
            res.set_content_provider(size_t(data.size()), "application/octet-stream", [impl, data, key](size_t offset, size_t, httplib::DataSink& sink) {
                // Ten naps of 50 ms make the half second, so a stop is noticed after one nap and
                // not after a whole pause.
                for (int i = 0; i < 10; ++i) {
                    if (impl->stopping)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                if (!sink.write(data.constData() + offset, 1))
                    return false;
                impl->count(key, 1);
                return true;
            });
        } else {
            impl->count(key, data.size());
            res.set_content(data.toStdString(), "application/octet-stream");
        }
    });
    // Recorded before the answer goes out, so a test sees every request it has been answered.
    d->server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response&) {
        // Both lists grow under one lock, and a request without a User-Agent adds an empty entry,
        // so equal indexes mean the same request.
        std::lock_guard<std::mutex> lock(impl->m);
        impl->requests << QString::fromStdString(req.method + " " + req.path);
        impl->agents << QString::fromStdString(req.get_header_value("User-Agent"));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A connection kept open for the next request waits one second, not five: stopping the
    // site waits for it.
    d->server.set_keep_alive_timeout(1);
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw HarnessError("the update site cannot listen on loopback");
    d->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() has no effect on a server that is not running yet, so a site destroyed at once could
    // otherwise hang in join().
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateSite::~UpdateSite()
{
    // Set before stop(): the join waits for answers in progress, and an endless or dripping one
    // ends early only through this flag.
    d->stopping = true;
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

QString UpdateSite::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port) + d->base; }

void UpdateSite::serve(const QString& name, Serving how)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->serving[name] = how;
}

qint64 UpdateSite::bytesSent(const QString& name) const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->sent.value(name);
}

QStringList UpdateSite::requests() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->requests;
}

QStringList UpdateSite::userAgents() const
{
    std::lock_guard<std::mutex> lock(d->m);
    return d->agents;
}

// Byte counts and serving modes are kept; only the record of requests starts afresh.
void UpdateSite::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->m);
    d->requests.clear();
    d->agents.clear();
}

UpdateSite& quiet_update_site()
{
    // Declared first so that it is destroyed last, after the site that serves from it.
    static QTemporaryDir empty;
    static UpdateSite site(empty.path());
    return site;
}

namespace {
// A loopback socket bound to a free port; listening when asked.
int bound_socket(int& port, bool listening)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays 0 from the braces, which lets the system choose one; getsockname then reads
    // the choice back. The caller owns the returned descriptor.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || (listening && ::listen(fd, 8) != 0))
        throw HarnessError("cannot bind a loopback port");
    port = ntohs(a.sin_port);
    return fd;
}
}   // namespace

SilentPort::SilentPort() { fd_ = bound_socket(port_, true); }

SilentPort::~SilentPort() { ::close(fd_); }

// The number is free again once the socket is closed, so it refuses connections only until another
// socket takes it.
int refused_port()
{
    int port = 0;
    ::close(bound_socket(port, false));
    return port;
}

}   // namespace pxtest
