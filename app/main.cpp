// Program entry: the application, its title, the five windows and the message loop.
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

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
    // The classic look: group box titles on the frame, controls where the forms put them.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(classic);
    // Where the dialog font is missing, a face of similar width keeps the texts in their labels.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});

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
