// The fairer floor of the launch: a program that shows the main window's form, built from
// the same .ui file (its own grids and status line included) with no logic, no settings, no
// connections and no update check. It ends at its first idle moment after the activation, as
// poldix_user does under POLDIX_EXIT_WHEN_IDLE=1.
//
// Run by bench_launch; alone: QT_QPA_PLATFORM=offscreen build/bench/bench_forms
#include <QApplication>
#include <QWidget>

#include "app/first_idle.h"
#include "ui_main_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    Ui::MainWindow form;
    form.setupUi(&w);
    px::FirstIdle hook(&w, [] { QCoreApplication::exit(0); });
    w.show();
    w.activateWindow();
    return QApplication::exec();
}
