#pragma once
// What the program needs from the operating system: the self-update's files and processes,
// and handing freed memory back. Qt-free, so that the tools share it; paths are UTF-8 text. One implementation per system: posix.cpp and win32.cpp.
#include <cstdint>
#include <string>
#include <vector>

namespace px::platform {

// Window show modes for run_and_wait (the Windows values; other systems have no console window).
inline constexpr int kShowHidden = 0;
inline constexpr int kShowInFront = 5;   // shown and activated at its current size and place

// File names beside the program on this system.
std::string program_file_name();   // "poldix_user.exe" / "poldix_user"
std::string archiver_file_name();   // "Rar.exe" / "rar"
std::string restart_script_name();   // "tmp.bat" / "tmp.sh"

// The version text stamped into an executable; empty when it has none or cannot be read.
std::string read_file_version(const std::string& file);

// Starts `"program" args` in the program's folder and waits, without a time-out, until it has
// ended. False when it could not be started. The exit code goes to `exit_code` when given.
// `input`, when given (at most 4096 bytes), is the child's whole standard input: a channel that
// other local users cannot read, unlike the command line. Only POSIX systems feed it; on
// Windows a call with `input` starts nothing and gives false.
bool run_and_wait(const std::string& program, const std::string& args, int show, int* exit_code = nullptr,
                  const std::string* input = nullptr);

// True when the archiver beside the program reads the package password from its standard input
// ("-p" alone on its command line); false when it takes "-p<password>".
bool archiver_reads_password_from_input();

// The text in the OEM code page, of the same length (identity where there is no such page).
std::string ansi_to_oem(const std::string& text);

// The short (8.3) form of an existing path; the path itself where there is none.
std::string short_path(const std::string& path);

// Splits a command line as the Windows C runtime does: blanks separate, double quotes group,
// 2n backslashes before a quote give n backslashes, 2n+1 give n and a literal quote.
std::vector<std::string> split_command_line(const std::string& line);

// What the restart script needs to know.
struct RestartScript {
    std::string folder;   // program folder, with its trailing separator
    std::string exe;   // full path of the running executable
    std::string script;   // full path of the script itself
    std::int64_t pid = 0;   // the running process
};
// The script's text: waits for the old process, puts the unpacked executable in place,
// starts it and deletes itself.
std::string restart_script_text(const RestartScript& r);
// Starts the written script on its own, hidden and detached; its end is not waited for.
void start_restart_script(const std::string& script);

// Gives the heap's free pages back to the system (after a large structure was let go).
void return_free_memory();

}   // namespace px::platform
