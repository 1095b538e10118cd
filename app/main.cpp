// Program entry: the application, its title, the five windows and the message loop.
#include <QApplication>
#include <QDir>

#include "app/program.h"
#include "core/client_state.h"
#include "core/settings.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    px::setup_application();
    // The update files and the unpacked executable are looked for in the current directory,
    // which must be the program folder whoever started the program.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // The installation must name its account before anything connects.
    if (!px::load_settings(px::Settings::defaultPath()))
        return 1;
    px::Program program;
    program.start();
    if (px::state().quit_requested)
        return 0;
    return app.exec();
}
