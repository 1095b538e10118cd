#include "core/client_state.h"

#include <QCoreApplication>

namespace px {

ClientState& state()
{
    static ClientState s;
    return s;
}

static bool g_main_loop = false;

int run_main_loop()
{
    g_main_loop = true;
    const int code = QCoreApplication::exec();
    g_main_loop = false;
    return code;
}

void end_program(int exitCode)
{
    state().quit_requested = true;
    state().exit_code = exitCode;
    // Only the main loop is told: outside it (tests driving the windows) a quit would stay
    // pending and end the next loop at once, or end every modal box that opens afterwards.
    if (g_main_loop)
        QCoreApplication::exit(exitCode);
}

}   // namespace px
