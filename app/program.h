#pragma once
// What the program entry does, in the library so that tests can run it.
#include <QString>

#include "windows/edit/edit_unit.h"
#include "windows/kladr/kladr_unit.h"
#include "windows/main/main_unit.h"
#include "windows/menu/menu.h"
#include "windows/print/print_unit.h"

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

// The five windows, created once, in this order; only the main window is shown.
struct Program {
    TF1 F1;
    Tf3 f3;
    TF2 F2;
    TSpr_kladr Spr_kladr;
    TF4 F4;

    Program();
    // Shows the main window centred on the desktop and makes it active.
    void start();
};

}   // namespace px
