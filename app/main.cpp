// Program entry: the application, its title, the five windows and the message loop.
#include <QApplication>

#include "app/program.h"
#include "core/client_state.h"
#include "core/settings.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    px::setup_application();
    // The installation must name its account before anything connects.
    if (!px::load_settings(px::Settings::defaultPath()))
        return 1;
    px::Program program;
    program.start();
    if (px::state().quit_requested)
        return 0;
    return app.exec();
}
