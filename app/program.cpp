#include "app/program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <memory>
#include <type_traits>

#include "app/first_idle.h"
#include "core/client_libraries.h"
#include "core/main_loop.h"
#include "core/settings.h"
#include "windows/common/ui_support.h"

namespace px {

namespace {

// What desktop users expect of every window of the program:
// - Enter on a focused button presses it, as Space does (dialogs already do so);
// - a label whose text does not fit shows the whole text as its tooltip.
class Conventions : public QObject {
protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(ev);
            auto* button = qobject_cast<QAbstractButton*>(obj);
            if (button && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier
                && !qobject_cast<QDialog*>(button->window()) && button->isEnabled()) {
                button->animateClick();
                return true;
            }
        } else if (ev->type() == QEvent::ToolTip) {
            auto* label = qobject_cast<QLabel*>(obj);
            if (label && label->toolTip().isEmpty()) {
                const QSize need = label->sizeHint();
                if (need.width() > label->width() || need.height() > label->height())
                    QToolTip::showText(static_cast<QHelpEvent*>(ev)->globalPos(), label->text(), label);
                else
                    QToolTip::hideText();
                return true;
            }
        }
        return false;
    }
};

}   // namespace

void setup_application()
{
    QApplication::setApplicationName(QStringLiteral("poldix_user"));
    // The classic look: group box titles on the frame, controls where the forms put them.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(classic);
    // Where the dialog font is missing, a face of similar width keeps the texts in their labels.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    // A Russian program whatever the system's locale: Russian dates and calendar, and Qt's
    // own dialogs and buttons in Russian.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    static QTranslator qtbase;
    if (qtbase.isEmpty() && qtbase.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtbase);
    static Conventions conventions;
    qApp->installEventFilter(&conventions);
}

// Ends the program once the session has answered everything asked (the start-up's statements
// run on its own thread) and the answers are painted.
void end_when_idle(Session& session)
{
    if (!session.busy()) {
        if (session.lastStart().ok() && !program_ending())
            end_program(0);
        return;
    }
    auto* once = new QObject(&session);
    QObject::connect(&session, &Session::busyChanged, once, [&session, once](bool busy) {
        if (busy)
            return;
        delete once;
        QTimer::singleShot(0, &session, [&session] { end_when_idle(session); });
    });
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

int run_program(const QString& iniPath)
{
    // The installation must name its account before anything connects.
    if (!load_settings(iniPath))
        return 1;
    // The database client sets itself up on another core while the main window is built.
    client_libraries::set_up_in_background();
    Program program;
    // POLDIX_EXIT_WHEN_IDLE=1, for the launch benchmark: once the main window has been
    // activated and its start-up sequence has run, the first idle pass ends the program with
    // status 0. It only ends the program; a start that fails still ends as it always does.
    std::unique_ptr<FirstIdle> exitWhenIdle;
    if (qEnvironmentVariableIntValue("POLDIX_EXIT_WHEN_IDLE") == 1)
        exitWhenIdle = std::make_unique<FirstIdle>(&program.mainWindow, [&program] { end_when_idle(program.session); });
    program.start();
    if (program_ending())
        return program_exit_code();
    return run_main_loop();
}

Program::Program()
{
    show_busy_cursor_while_working(session);
    mainWindow.makeWindowsWith([this] { return &statementWindow(); }, [this] { return &editor(); }, [this] { return &menuWindow(); });
}

// The other windows go before the main window they belong to.
Program::~Program() = default;

template <class Window>
Window& Program::made(std::unique_ptr<Window>& window)
{
    if (!window) {
        if constexpr (std::is_constructible_v<Window, Session&>)
            window = std::make_unique<Window>(session);
        else
            window = std::make_unique<Window>();
        // It belongs to the main window: it stays above it while shown and the program keeps
        // one task bar entry.
        window->setOwner(&mainWindow);
    }
    return *window;
}

StatementWindow& Program::statementWindow() { return made(statementWindow_); }

PupilEditor& Program::editor()
{
    const bool isNew = !editor_;
    PupilEditor& editor = made(editor_);
    if (isNew)
        editor.makeAddressPickerWith([this] { return &addressPicker(); });
    return editor;
}

AddressPicker& Program::addressPicker() { return made(addressPicker_); }

MenuWindow& Program::menuWindow() { return made(menuWindow_); }

void Program::start()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        mainWindow.move(r.center() - QPoint(mainWindow.frameGeometry().width() / 2, mainWindow.frameGeometry().height() / 2));
    }
    mainWindow.show();
    mainWindow.activateWindow();
}

}   // namespace px
