#pragma once
// Self-update: the update-site probe, the program's version, the update check and the
// restart that puts a new executable in place.
#include <QByteArray>
#include <QString>

class QWidget;

namespace px {

// Where the update works. The version file, the package and the unpacked executable use
// the current directory; the archiver and the restart script the program folder.
struct UpdatePlace {
    QString folder;   // program folder, native, with its trailing separator
    QString exe;   // full path of the running executable
    qint64 pid = 0;   // the running process
    bool start_script = true;   // start the restart script once written

    static UpdatePlace running();
};

// HEAD of update_site; true for a 2xx answer (no redirect followed).
bool probe_update_site();

// The version text stamped into the named executable; empty when it has none.
QString read_file_version(const QString& file);

// Steps 1 to 12 of the update check for the base name ("poldix_user"). True when a
// replacement has been started and the program has been told to end.
bool check_for_update(const QString& name, const UpdatePlace& place = UpdatePlace::running());

// Writes the restart script into the program folder, starts it and ends the program.
// Throws std::runtime_error when the script cannot be written.
void write_restart_script(const UpdatePlace& place = UpdatePlace::running());

// Starts "program" with the argument text (which begins with a blank) and waits for it.
bool run_and_wait(const QString& program, const QString& args, int show);

// The archiver's argument text: extract the package into the folder, opened with the password.
QString archiver_arguments(const QString& password, const QString& package, const QString& folder);

// Steps 2 to 4 of the start-up sequence on the main window: the probe (its message and the end
// of the program), the caption with the version, the update check. False when the program
// has been told to end.
bool startup_update_steps(QWidget* mainWindow);

// One HTTP request with the program's user agent, no redirect followed and update_timeout.
// GET into a file (created anew, closed on every path); true for a 2xx answer.
bool http_download(const QString& url, const QString& file);
// GET into memory, at most maxBytes; true for a 2xx answer within the limit.
bool http_fetch(const QString& url, qsizetype maxBytes, QByteArray& body);

}   // namespace px
