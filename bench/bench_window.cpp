// The bare counterpart of the program's launch and memory: a QApplication and one shown
// window, nothing else. It ends at its first idle moment after the activation exactly as
// poldix_user does under POLDIX_EXIT_WHEN_IDLE=1, and prints its resident memory then.
//
// Run by bench_launch and bench_session; alone: QT_QPA_PLATFORM=offscreen build/bench/bench_window
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/first_idle.h"

namespace {

// Its resident memory at that moment, as the session benchmark reads the program's.
void print_rss_and_exit()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                std::printf("%s\n", line.constData());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

}   // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(640, 480);
    px::FirstIdle hook(&w, print_rss_and_exit);
    w.show();
    w.activateWindow();
    return QApplication::exec();
}
