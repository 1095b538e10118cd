#include "app/program.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include "core/settings.h"
#include "core/ui_support.h"

namespace px {

void setup_application()
{
    QApplication::setApplicationName(QStringLiteral("poldix_user"));
    // The classic look: group box titles on the frame, controls where the forms put them.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(classic);
    // Where the dialog font is missing, a face of similar width keeps the texts in their labels.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
}

bool load_settings(const QString& iniPath)
{
    try {
        settings() = Settings::load(iniPath);
        return true;
    } catch (const SettingsError& e) {
        show_message(QString::fromUtf8(e.what()));
        return false;
    }
}

Program::Program()
{
    F1.setWindows(&f3, &F2, &F4);
    F2.setWindows(&F1, &Spr_kladr);
    Spr_kladr.setEditor(&F2);
}

void Program::start()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        F1.move(r.center() - QPoint(F1.frameGeometry().width() / 2, F1.frameGeometry().height() / 2));
    }
    F1.show();
    F1.activateWindow();
}

} // namespace px
