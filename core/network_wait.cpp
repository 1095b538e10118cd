#include "core/network_wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace px {

namespace {

// Both only ever touched on the program's thread.
int serving = 0;   // depth of window serving from within waits
bool busyCursor = false;   // the busy cursor is set and not yet taken back
std::atomic<BusyCursor> cursorHook{nullptr};

// The thread of an application with windows: a wait elsewhere has nothing to serve.
bool on_program_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread();
}

// Keeps back what must not reach the program while a wait serves its windows: input that comes
// through the application (the window system's own stays queued by the platform meanwhile),
// closing a window, ending the program. Posted again, in order, once the wait is over.
class Gate : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if (!keeps(e))
            return false;
        held_.push_back({receiver, std::unique_ptr<QEvent>(e->clone())});
        return true;
    }
    void release()
    {
        std::vector<Held> held;
        held.swap(held_);
        for (Held& h : held)
            if (h.receiver)
                QCoreApplication::postEvent(h.receiver, h.event.release());
    }

private:
    static bool keeps(const QEvent* e)
    {
        if (e->isInputEvent())
            return true;
        switch (e->type()) {
        case QEvent::Close:
        case QEvent::Quit:
        case QEvent::Shortcut:
        case QEvent::FileOpen:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held_;
};

Gate& gate()
{
    static Gate* const g = new Gate;   // lives as long as the process
    return *g;
}

}   // namespace

NetworkWait::NetworkWait() : shows_(on_program_thread() && serving == 0) { }

NetworkWait::~NetworkWait()
{
    if (shows_)
        gate().release();
}

bool NetworkWait::bound(long long& ms) const
{
    if (!shows_ || (ms >= 0 && ms <= kSliceMs))
        return false;
    ms = kSliceMs;
    return true;
}

void NetworkWait::show()
{
    if (!shows_)
        return;
    const BusyCursor cursor = cursorHook.load();
    if (cursor && !busyCursor) {
        busyCursor = true;
        cursor(true);
        run_after_wait(QCoreApplication::instance(), [cursor] {
            if (busyCursor) {
                busyCursor = false;
                cursor(false);
            }
        });
    }
    // Only the window system's events that are not input, and the repaints they ask for:
    // timers, sockets and input keep until the program is back in its loop.
    ++serving;
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(&gate());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers
                                    | QEventLoop::X11ExcludeTimers);
    app->removeEventFilter(&gate());
    --serving;
}

bool NetworkWait::until(std::unique_lock<std::mutex>& lock, std::condition_variable& done, std::chrono::steady_clock::time_point deadline,
                        const std::function<bool()>& ready)
{
    using Clock = std::chrono::steady_clock;
    while (!ready()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        long long ms = -1;   // no bound
        if (deadline != Clock::time_point::max())
            ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const bool sliced = bound(ms);
        if (ms < 0)
            done.wait(lock);
        else
            done.wait_for(lock, std::chrono::milliseconds(ms));
        if (sliced && !ready()) {
            lock.unlock();
            show();
            lock.lock();
        }
    }
    return true;
}

void set_busy_cursor(BusyCursor cursor) { cursorHook.store(cursor); }

bool in_network_wait() { return on_program_thread() && serving > 0; }

void run_after_wait(QObject* context, const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(
        context, [context, fn] {
            if (in_network_wait())
                run_after_wait(context, fn);
            else
                fn();
        },
        Qt::QueuedConnection);
}

int poll_socket(qintptr socket, short events, long long ms, short& revents)
{
    const int timeout = int(std::min<long long>(ms, INT_MAX));
#ifdef _WIN32
    WSAPOLLFD p{};
    p.fd = SOCKET(socket);
    p.events = events;
    const int r = WSAPoll(&p, 1, timeout);
#else
    pollfd p{};
    p.fd = int(socket);
    p.events = events;
    const int r = ::poll(&p, 1, timeout);
#endif
    revents = p.revents;
    return r;
}

}   // namespace px
