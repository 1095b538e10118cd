#pragma once
// A loopback TCP proxy that a test controls: it forwards to a server, stalls (holds every
// byte in both directions, so the peers wait) or cuts (closes every connection and each new
// one at once). While forwarding it can also play a slow network: each chunk delayed by a
// fixed time each way and the bytes of each direction passed at a limited rate. It runs on its
// own thread, so it keeps working while the test's GUI thread blocks inside the client library.
//
// It counts the round trips the clients waited for (see roundTrips()).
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

    // A slow network between the clients and the server: every chunk arrives `delayMs` after
    // it was sent, in each direction (a round trip of twice that), and each direction carries
    // at most `megabitsPerSecond` (0: no limit), shared by all connections. A new connection
    // costs the TCP handshake first: the client's first bytes leave one round trip after its
    // connect, the server's first bytes (a greeting) one and a half. Order within a
    // direction is kept; a closed side is passed on after the bytes sent before it.
    // Applies to bytes read from then on.
    void setLink(int delayMs, double megabitsPerSecond = 0);

    // Makes the server look like one without TLS: the capability is taken out of each
    // connection's greeting, so clients go on in the clear (applies to connections accepted
    // from then on). On by default: the cases through a proxy wait for, stall on or count the
    // protocol's own bytes, which TLS would hide.
    void hideTls(bool hide) { hideTls_ = hide; }

    // Round trips the clients waited for since the proxy started or resetCounts(): one per
    // connection accepted (the TCP handshake) plus one per turn of a connection, where a turn
    // is a chunk from the server that follows bytes from the client, or that is the first
    // data of the connection (a server that speaks first, as a database server greets). A
    // reply sent in several chunks is one turn; requests sent back to back without waiting
    // for an answer share one. Bytes that only close a connection count nothing.
    int roundTrips() const { return accepted_.load() - acceptedAtReset_.load() + turns_.load(); }
    // Connections accepted since the last reset.
    int connections() const { return accepted_.load() - acceptedAtReset_.load(); }
    void resetCounts();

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
    std::atomic<int> acceptedAtReset_{0};
    std::atomic<int> turns_{0};
    std::atomic<int> delayMs_{0};
    std::atomic<double> megabits_{0};
    std::atomic<bool> hideTls_{true};
    std::mutex armMutex_;
    QByteArray armPattern_;
    Mode armMode_ = Mode::Forward;
    std::thread thread_;
};

}   // namespace pxtest
