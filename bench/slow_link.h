#pragma once
// What the benchmarks on a slow network share: the link (a loopback proxy that holds each chunk
// 25 ms each way, a 50 ms round trip, and carries 20 Mbit/s each way), the windows served
// until a step is done, and the medians.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/settings.h"
#include "tests/harness/tcp_proxy.h"
#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"

namespace pxbench {

constexpr int kDelayMs = 25;   // each way
constexpr double kMegabits = 20;

// Both servers (the directory and the school, one test server) behind one slow link, the
// update site behind another; the directory names the proxy as the school's server.
struct SlowLink {
    explicit SlowLink(pxtest::Admin& admin)
        : db(pxtest::server_port()), site(siteUrl().section(QLatin1Char(':'), -1).section(QLatin1Char('/'), 0, 0).toInt())
    {
        admin.exec(QStringLiteral("UPDATE serverpx.db SET db_hostname='%1'").arg(db.host()));
        px::settings().central_host = db.host();
        px::settings().update_site = QStringLiteral("http://") + site.host();
        for (pxtest::TcpProxy* p : {&db, &site})
            p->setLink(kDelayMs, kMegabits);
    }
    static QString siteUrl() { return pxtest::quiet_update_site().url(); }

    pxtest::TcpProxy db;
    pxtest::TcpProxy site;
};

inline int failures = 0;
// Counts a step that was not done.
inline bool step(const char* what, bool done)
{
    if (!done) {
        std::fprintf(stderr, "step failed: %s\n", what);
        ++failures;
    }
    return done;
}

// Serves the windows until `done` holds (false after 20 s).
template <class Pred>
bool until(Pred done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}   // namespace pxbench
