#pragma once
// A real update web site on loopback for the tests: files from a folder, plus a root that
// answers the probe, a redirect and a record of what was asked.
#include <QString>
#include <QStringList>
#include <memory>

namespace pxtest {

class UpdateSite {
public:
    // Serves folder/updates/<name> as <base>/updates/<name>; "/" answers 200, "/moved" and
    // "/moved/" redirect. With a base ("/poldix"), "<base>/" answers 200 and "<base>" redirects to it,
    // as a web server does for a folder.
    explicit UpdateSite(const QString& folder, const QString& base = QString());
    ~UpdateSite();
    UpdateSite(const UpdateSite&) = delete;
    UpdateSite& operator=(const UpdateSite&) = delete;

    QString url() const;   // http://127.0.0.1:<port><base>
    QStringList requests() const;   // "HEAD /", "GET /updates/poldix_user.ver", …
    QStringList userAgents() const;
    void clearRequests();

    // How a file of updates/ is sent: whole; its bytes followed by filler without end (up to
    // 1 GiB); or its bytes one at a time, one every half second.
    enum class Serving { Whole,
                         Endless,
                         Drip };
    void serve(const QString& name, Serving how);
    // Bytes of the named file sent so far (as the server's socket took them).
    qint64 bytesSent(const QString& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The site that every test's settings point at unless a test sets up its own: it answers the
// probe and publishes nothing, so the update check finds no version file.
UpdateSite& quiet_update_site();

// A loopback port that accepts connections (the system's backlog) and never answers.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port where nothing listens.
int refused_port();

}   // namespace pxtest
