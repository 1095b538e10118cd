#pragma once
// What the program entry does, in the library so that tests can run it.
#include <QString>
#include <memory>

#include "core/session.h"
#include "windows/address/address_picker.h"
#include "windows/editor/pupil_editor.h"
#include "windows/main/main_window.h"
#include "windows/menu/menu_window.h"
#include "windows/statement/statement_window.h"

class QApplication;

namespace px {

// Name, the classic style and the font substitute of the application.
void setup_application();

// Reads the installation settings into px::settings(); a missing or malformed file shows
// its message and gives false (the program then ends without connecting).
bool load_settings(const QString& iniPath);

// Loads the settings from iniPath, creates the windows, shows the main window and runs the
// message loop; gives the exit status (non-zero when the program could not work).
int run_program(const QString& iniPath);

// The five windows. The main window is made and shown at once; each of the others is made
// the first time it is opened (or asked for here), once, and belongs to the main window.
class Program {
public:
    Session session;   // made before the windows, which hold it
    MainWindow mainWindow{session};

    Program();
    ~Program();
    // Shows the main window centred on the desktop and makes it active.
    void start();

    StatementWindow& statementWindow();
    PupilEditor& editor();
    AddressPicker& addressPicker();
    MenuWindow& menuWindow();

private:
    template <class Window>
    Window& made(std::unique_ptr<Window>& window);

    std::unique_ptr<StatementWindow> statementWindow_;
    std::unique_ptr<PupilEditor> editor_;
    std::unique_ptr<AddressPicker> addressPicker_;
    std::unique_ptr<MenuWindow> menuWindow_;
};

}   // namespace px
