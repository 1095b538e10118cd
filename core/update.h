#pragma once
// Self-update: the update-site probe, the program's version, the update check and the
// restart that puts a new executable in place.
#include <QByteArray>
#include <QString>
#include <functional>

namespace px {

// Where the update works: the downloaded package, the unpacked executable, the archiver, the
// restart script and the highest publication accepted all live in the program folder.
struct UpdatePlace {
    QString folder;   // program folder, native, with its trailing separator
    QString exe;   // full path of the running executable
    qint64 pid = 0;   // the running process
    bool start_script = true;   // start the restart script once written
    QString version;   // the running program's version (read_file_version of exe)
    // Tells the user that an update is about to replace the program (before the restart).
    std::function<void(const QString&)> announce;

    static UpdatePlace running();
};

// The file in the program folder that keeps the highest publication number installed.
inline constexpr const char* kPublicationFile = "poldix_user.publication";

// HEAD of update_site taken as a folder (a trailing "/" added); true for a 2xx answer (no
// redirect followed). A probe that found the site answering serves the one update check that
// follows it, which then does not probe again.
bool probe_update_site();

// The version text stamped into the named executable; empty when it has none.
QString read_file_version(const QString& file);

// The update check for the base name ("poldix_user"): a probe (unless one has just found the
// site answering), the signed version file, the package it names, the archiver, the restart
// script. True when a replacement has been started and the program has been told to end.
// A published release refused for its signature, its publication, its package's size or
// hash, or the version inside it, is told in `refused` (one sentence; empty otherwise).
bool check_for_update(const QString& name, const UpdatePlace& place = UpdatePlace::running(), QString* refused = nullptr);

// Writes the restart script into the program folder, starts it and ends the program.
// Throws std::runtime_error when the script cannot be written.
void write_restart_script(const UpdatePlace& place = UpdatePlace::running());

// The archiver's argument text: extract the package into the folder, opened with the password
// ("-p" alone when the password goes to the archiver's standard input instead).
QString archiver_arguments(const QString& password, const QString& package, const QString& folder);

// GET into memory, at most maxBytes; true for a 2xx answer within the limit. One request with
// the program's user agent, no redirect followed and update_timeout for the whole request.
bool http_fetch(const QString& url, qsizetype maxBytes, QByteArray& body);

}   // namespace px
