#include "core/main_loop.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

namespace px {

namespace {
bool g_main_loop = false;   // only on the program's thread
// Also told from the session's thread (an update that replaces the program).
std::atomic<bool> g_ending{false};
std::atomic<int> g_exit_code{0};
}   // namespace

int run_main_loop()
{
    g_main_loop = true;
    const int code = QCoreApplication::exec();
    g_main_loop = false;
    return code;
}

void end_program(int exitCode)
{
    g_ending = true;
    g_exit_code = exitCode;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // The loop is left from its own thread.
        QMetaObject::invokeMethod(
            app, [exitCode] { end_program(exitCode); }, Qt::QueuedConnection);
        return;
    }
    // Only the main loop is told: outside it (tests driving the windows) a quit would stay
    // pending and end the next loop at once, or end every modal box that opens afterwards.
    if (g_main_loop)
        QCoreApplication::exit(exitCode);
}

bool program_ending() { return g_ending; }

int program_exit_code() { return g_exit_code; }

void reset_program_end()
{
    g_ending = false;
    g_exit_code = 0;
}

}   // namespace px
