// Program entry: the application, its title, the five windows and the message loop.
#include <QApplication>
#include <QScreen>

#include "core/client_state.h"
#include "core/settings.h"
#include "core/ui_support.h"
#include "windows/edit/edit_unit.h"
#include "windows/kladr/kladr_unit.h"
#include "windows/main/main_unit.h"
#include "windows/menu/menu.h"
#include "windows/print/print_unit.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("poldix_user"));

    // The installation must name its account before anything connects.
    try {
        px::settings() = px::Settings::load(px::Settings::defaultPath());
    } catch (const px::SettingsError& e) {
        px::show_message(QString::fromUtf8(e.what()));
        return 1;
    }

    // Created once, in this order; only the main window is shown.
    TF1 F1;
    Tf3 f3;
    TF2 F2;
    TSpr_kladr Spr_kladr;
    TF4 F4;
    F1.setWindows(&f3, &F2, &F4);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        F1.move(r.center() - QPoint(F1.width() / 2, F1.height() / 2));
    }
    F1.show();
    F1.activateWindow();
    if (px::state().quit_requested)
        return 0;
    return app.exec();
}
