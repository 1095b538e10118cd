/*
 * Starts Xvfb and openbox as child processes and drives the display through xdotool. The
 * constructor's order matters: the display number read from Xvfb goes into the environment, and
 * openbox and each xdotool run start with that environment.
 */
#include "tests/harness/x_display.h"

#include <QTest>

#include "tests/harness/testdb.h"

namespace pxtest {

XDisplay::XDisplay()
{
    // Xvfb picks a free display itself and tells its number on standard output.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted())
        throw HarnessError("Xvfb does not start");
    // Waits for a whole line, at most 200 times 50 ms, or 10 s.
    for (int i = 0; i < 200 && !xvfb.canReadLine(); ++i)
        xvfb.waitForReadyRead(50);
    const QString number = QString::fromLatin1(xvfb.readLine()).trimmed();
    if (number.isEmpty())
        throw HarnessError("Xvfb did not open a display");
    name = QLatin1Char(':') + number;
    env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // xdotool matches names in its locale's encoding: the same locale for every run.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("DISPLAY"), name);
    wm.setProcessEnvironment(env);
    wm.start(QStringLiteral("openbox"), {});
    if (!wm.waitForStarted())
        throw HarnessError("openbox does not start");
    // The desktop count comes from the window manager, so an answer means openbox is at work.
    // After 100 tries the constructor goes on regardless.
    for (int i = 0; i < 100 && xdotool({QStringLiteral("get_num_desktops")}).isEmpty(); ++i)
        QTest::qWait(50);
}

XDisplay::~XDisplay()
{
    // The window manager goes first, while its display still exists.
    for (QProcess* p : {&wm, &xvfb}) {
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished();
        }
    }
}

QString XDisplay::waitForWindow(const QString& pattern)
{
    for (int i = 0; i < 150; ++i) {
        // A search without a match yields an empty text and is repeated; several matches come back
        // one id a line.
        QString found = xdotool({QStringLiteral("search"), QStringLiteral("--name"), pattern});
        if (!found.isEmpty())
            return found;
        QTest::qWait(200);
    }
    return {};
}

QString XDisplay::xdotool(const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

}   // namespace pxtest
