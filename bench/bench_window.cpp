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

namespace {

class ExitWhenIdle : public QObject {
public:
    explicit ExitWhenIdle(QWidget* main)
    {
        main->installEventFilter(this);
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, [] {
            QFile status(QStringLiteral("/proc/self/status"));
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:"))
                        std::printf("%s\n", line.constData());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::WindowActivate && !armed_) {
            armed_ = true;
            obj->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { idle_.start(0); });
        }
        return false;
    }

private:
    QTimer idle_;
    bool armed_ = false;
};

}   // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(640, 480);
    ExitWhenIdle hook(&w);
    w.show();
    w.activateWindow();
    return QApplication::exec();
}
