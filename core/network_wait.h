#pragma once
// A wait on the network made by the program's own thread (a statement, a connect, a request
// to the update site). While it lasts the pointer is the busy cursor and the windows go on
// painting; nothing else of the program runs meanwhile: no user input reaches a handler, no
// timer fires, no socket is served, and work queued through run_after_wait() keeps until
// the wait is over. The busy cursor stays until the program is back in its event loop, so a
// row of statements shows one wait, not a flicker.
#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace px {

class NetworkWait {
public:
    NetworkWait();
    ~NetworkWait();
    NetworkWait(const NetworkWait&) = delete;
    NetworkWait& operator=(const NetworkWait&) = delete;

    // Bounds one blocking poll of the wait (-1: none) so that the windows are served between
    // polls; true when it was shortened. False off the program's thread.
    bool bound(long long& ms) const;
    // Shows the wait: the busy cursor, and the window events that are not user input.
    void show();

    // Waits on `done` (with `lock` held) until `ready()` or the deadline, whichever comes
    // first, showing the wait meanwhile: work handed to another thread. True when ready.
    bool until(std::unique_lock<std::mutex>& lock, std::condition_variable& done, std::chrono::steady_clock::time_point deadline,
               const std::function<bool()>& ready);

    // How long one poll may block while the wait shows.
    static constexpr int kSliceMs = 30;

private:
    bool shows_ = false;
};

// Polls one socket for `events` (POLLIN, POLLOUT, ...) for at most `ms` milliseconds (-1: no
// bound): poll(), or WSAPoll on Windows. Gives poll()'s result; `revents` holds what came.
int poll_socket(qintptr socket, short events, long long ms, short& revents);

// How a wait shows the busy cursor: called with true when the first wait of a handler begins,
// with false once the program is back in its event loop. The windows install it
// (px::show_busy_cursor_in_waits); without it a wait changes no cursor.
using BusyCursor = void (*)(bool busy);
void set_busy_cursor(BusyCursor cursor);

// True while the program's thread serves its windows from within a wait on the network.
bool in_network_wait();

// Runs `fn` on the thread of `context` from its event loop, never from within a wait on the
// network (it keeps until the wait is over). Dropped if `context` is gone by then.
void run_after_wait(QObject* context, const std::function<void()>& fn);

}   // namespace px
