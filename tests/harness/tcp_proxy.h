#pragma once
// A loopback TCP proxy that a test controls: it forwards to a server, stalls (holds every
// byte in both directions, so the peers wait) or cuts (closes every connection and each new
// one at once). It runs on its own thread, so it keeps working while the test's GUI thread
// blocks inside the client library.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

namespace pxtest {

class TcpProxy {
public:
    enum class Mode { Forward,
                      Stall,
                      Cut };

    explicit TcpProxy(int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return port_; }
    QString host() const;   // "127.0.0.1:<port>"

    void setMode(Mode m);
    Mode mode() const { return mode_.load(); }
    // When a chunk sent by a client contains `pattern`, the proxy switches to `m` before
    // that chunk is forwarded (once; a new call re-arms).
    void armOnClientData(const QByteArray& pattern, Mode m);
    bool armFired() const { return fired_.load(); }
    int accepted() const { return accepted_.load(); }

private:
    void run();
    void wake();

    int target_;
    int port_ = 0;
    int listen_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::atomic<Mode> mode_{Mode::Forward};
    std::atomic<bool> stop_{false};
    std::atomic<bool> fired_{false};
    std::atomic<int> accepted_{0};
    std::mutex armMutex_;
    QByteArray armPattern_;
    Mode armMode_ = Mode::Forward;
    std::thread thread_;
};

}   // namespace pxtest
