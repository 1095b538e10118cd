#pragma once
// A private X display with a window manager, for a program that runs as a process of its own.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pxtest {

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // The windows whose name matches, polled for up to 30 s ("search --sync" can miss a window
    // that appears while it waits); empty when none appeared.
    QString waitForWindow(const QString& pattern);
    // Runs xdotool on this display; its output, empty on failure or after 30 s.
    QString xdotool(const QStringList& args);

    QString name;   // ":<n>"
    QProcessEnvironment env;   // the system's, with this display and no platform override

private:
    QProcess xvfb, wm;
};

}   // namespace pxtest
