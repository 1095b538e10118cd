// Program entry: the application, its title, the five windows and the message loop.
#include <QApplication>
#include <QDir>

#include "app/program.h"
#include "core/settings.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    px::setup_application();
    // The update files and the unpacked executable are looked for in the current directory,
    // which must be the program folder whoever started the program.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    return px::run_program(px::Settings::defaultPath());
}
