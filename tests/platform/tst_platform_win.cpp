// The update's system layer on Windows (core/platform/win32.cpp) against the real system calls:
// the version resource of a stamped executable, the text of tmp.bat, the command line a child
// process receives, the OEM code page, short paths, waiting for a child and its exit code, and a
// whole restart by the script in a folder whose name needs quoting. No Qt: this also runs where
// only a cross compiler and wine are at hand. Every check prints its name; a failure prints what
// was expected and what came, and the program ends with a nonzero code.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform/platform.h"

namespace pp = px::platform;

namespace {

// Every check adds to one of these two counters, and main() derives the exit code from failed.
int passed = 0;
int failed = 0;

// Bytes outside printable ASCII as \xNN, so that code pages can be compared by eye.
std::string shown(const std::string& s)
{
    std::string out;
    // The bytes are taken as unsigned: a signed 0xD8 would be negative and print as FFFFFFD8. The
    // backslash is escaped too, so that a real one cannot be mistaken for the start of an escape:
    // C:\x is shown as C:\x5Cx.
    for (const unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            out += hex;
        }
    }
    return out;
}

// A failed check is counted and the test goes on, so code after it must cope with a step that did
// not work.
void check(bool ok, const std::string& what, const std::string& detail = {})
{
    if (ok) {
        ++passed;
        std::printf("PASS %s\n", what.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s%s%s\n", what.c_str(), detail.empty() ? "" : "\n     ", detail.c_str());
    }
    // Flushed each time, so the results so far are not lost in the buffer if a later system call
    // brings the program down.
    std::fflush(stdout);
}

void check_eq(const std::string& got, const std::string& want, const std::string& what)
{
    check(got == want, what, "expected \"" + shown(want) + "\"\n     got      \"" + shown(got) + "\"");
}

void check_eq(long long got, long long want, const std::string& what)
{
    check(got == want, what, "expected " + std::to_string(want) + ", got " + std::to_string(got));
}

// The length is passed explicitly, so no terminating zero is counted or stored. An empty text
// makes the first call return 0 and gives an empty result.
std::wstring wide(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

std::string utf8(const std::wstring& w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_folder(const std::string& path)
{
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A missing file and an empty one both give an empty text; read_probe() then reports an incomplete
// run.
std::string read_all(const std::string& path)
{
    const HANDLE f = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return {};
    std::string s;
    char buf[4096];
    DWORD n = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so both conditions are needed to
    // stop.
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0)
        s.append(buf, n);
    CloseHandle(f);
    return s;
}

bool write_all(const std::string& path, const std::string& text)
{
    const HANDLE f = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const bool ok = WriteFile(f, text.data(), DWORD(text.size()), &n, nullptr) && n == text.size();
    CloseHandle(f);
    return ok;
}

// An empty folder of that name (what a run before left there is removed).
void fresh_folder(const std::string& path)
{
    const std::wstring w = wide(path);
    WIN32_FIND_DATAW d;
    const HANDLE h = FindFirstFileW((w + L"\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = d.cFileName;
            // Only files are removed: DeleteFileW fails on a subfolder, which would stay.
            if (name != L"." && name != L"..")
                DeleteFileW((w + L"\\" + name).c_str());
        } while (FindNextFileW(h, &d));
        FindClose(h);
    }
    // Fails harmlessly when the folder is already there. It makes the last level only, so the
    // parent must exist, and the path must come without a trailing backslash.
    CreateDirectoryW(w.c_str(), nullptr);
}

std::string module_path()
{
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return utf8(std::wstring(buf, n));
}

// The result has no trailing backslash: "C:\t\a.exe" gives "C:\t".
std::string folder_of(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// Only text closed by a newline counts as a line, so a report cut off in its last line comes out
// one line short. Empty lines are kept, since an empty argument is written as one.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The brackets make blanks and empty items visible: an empty argument followed by x gives "[]
// [x]". No items and one empty item both give "[]"; the exit code, which counts the arguments,
// tells those apart.
std::string joined(const std::vector<std::string>& v)
{
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i)
        s += (i ? "] [" : "") + v[i];
    return s + "]";
}

// What the probe wrote about the run: its command line, folder and both splits of its arguments.
struct ProbeRun {
    std::string commandLine, folder;
    std::vector<std::string> crtArgs, shellArgs;
    bool complete = false;
};

ProbeRun read_probe(const std::string& file)
{
    ProbeRun r;
    const std::vector<std::string> l = lines_of(read_all(file));
    std::size_t i = 0;
    // Reads one count and then that many lines, moving i along, so the calls must follow the order
    // of the report. It returns false when the lines run out before the count is met.
    auto list = [&](std::vector<std::string>& to) {
        if (i >= l.size())
            return false;
        const int n = std::atoi(l[i++].c_str());
        for (int k = 0; k < n; ++k) {
            if (i >= l.size())
                return false;
            to.push_back(l[i++]);
        }
        return true;
    };
    // The shortest report has four lines: command line, folder and two counts of zero.
    if (l.size() < 4)
        return r;
    r.commandLine = l[0];
    r.folder = l[1];
    i = 2;
    // The run is complete only if both lists are full and no line is left over. The && also fixes
    // the order in which the lists are read.
    r.complete = list(r.crtArgs) && list(r.shellArgs) && i == l.size();
    return r;
}

std::string system_cmd()
{
    wchar_t dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return utf8(std::wstring(dir, n)) + "\\cmd.exe";
}

// The batch script reads paths in the OEM code page; the expected bytes below are those of
// the Russian system code pages.
void test_code_pages()
{
    // A mismatch does not end the program, but the later checks that compare code page 866 bytes
    // can then fail for this reason alone.
    check(GetACP() == 1251 && GetOEMCP() == 866, "the system code pages are ANSI 1251 and OEM 866",
          "got ANSI " + std::to_string(GetACP()) + " and OEM " + std::to_string(GetOEMCP())
              + ": run with a Russian system locale (under wine: LC_ALL=ru_RU.UTF-8)");
}

void test_version(const std::string& probe, const std::string& work)
{
    check_eq(pp::read_file_version(probe), POLDIX_VERSION, "version of the stamped executable");
    // Compared with a literal, so raising the version makes this fail until the number here is
    // changed as well.
    check_eq(std::string(POLDIX_VERSION), "1.1.6.23", "the stamped version is this release's");

    const std::string copied = work + "\\Версия в папке\\poldix_user.exe";
    fresh_folder(folder_of(copied));
    check(CopyFileW(wide(probe).c_str(), wide(copied).c_str(), FALSE) != 0, "stamped copy placed in a Cyrillic folder");
    check_eq(pp::read_file_version(copied), POLDIX_VERSION, "version of the stamped executable in a Cyrillic folder");

    // The test program itself serves as the executable without a version resource; giving it one
    // would break this check.
    check_eq(pp::read_file_version(module_path()), "", "no version resource: empty version");
    check_eq(pp::read_file_version(work + "\\нет такого.exe"), "", "missing file: empty version");
    const std::string text = work + "\\not-an-exe.exe";
    write_all(text, "plain text, no executable\r\n");
    check_eq(pp::read_file_version(text), "", "not an executable: empty version");
}

void test_oem()
{
    // "Школа №5" in Windows-1251 and in code page 866.
    const std::string ansi = "\xD8\xEA\xEE\xEB\xE0 \xB9"
                             "5";
    // The "5" has a literal of its own, here and above, because a hex escape takes in every hex
    // digit that follows: "\xFC5" would be read as a single, too large character.
    const std::string oem = "\x98\xAA\xAE\xAB\xA0 \xFC"
                            "5";
    check_eq(pp::ansi_to_oem(ansi), oem, "ansi_to_oem of Cyrillic text and the numero sign");
    check_eq(pp::ansi_to_oem("C:\\Program Files\\x.exe"), "C:\\Program Files\\x.exe", "ansi_to_oem keeps ASCII");
    check_eq(pp::ansi_to_oem(""), "", "ansi_to_oem of an empty text");
}

void test_script_text()
{
    struct Case {
        const char* name;
        std::string folder;   // UTF-8
        std::string oemFolder;   // the same in code page 866, as the script must carry it
    };
    const Case cases[] = {
        {"blanks, Cyrillic and the numero sign", "C:\\Program Files\\Школа №5\\",
         "C:\\Program Files\\\x98\xAA\xAE\xAB\xA0 \xFC"
         "5\\"},
        {"percent sign doubled, ampersand and brackets kept", "D:\\100% готово & (копия)\\",
         "D:\\100%% \xA3\xAE\xE2\xAE\xA2\xAE & (\xAA\xAE\xAF\xA8\xEF)\\"},
        {"plain ASCII folder", "C:\\poldix\\", "C:\\poldix\\"},
    };
    for (const Case& c : cases) {
        pp::RestartScript r;
        r.folder = c.folder;
        r.exe = c.folder + "poldix_user.exe";
        r.script = c.folder + "tmp.bat";
        // The expected text below has no place for the process id: the script waits by trying to
        // delete the program, not by watching the process.
        r.pid = 4242;
        const std::string e = c.oemFolder + "poldix_user.exe";
        const std::string s = c.oemFolder + "tmp.bat";
        // Windows does not delete a running program, so the script loops between "del" and "if
        // exist" until the old one has ended. Only then is the new file copied to the final name.
        // The copy lines use bare file names, so the script depends on being run in the program's
        // folder. Its own deletion has to come last.
        const std::string want = ":try\r\n"
                                 "del \""
            + e + "\"\r\n" + "if exist \"" + e + "\" goto try\r\n" + "copy poldix_user.ex_ poldix_user.exe\r\n"
            + "del poldix_user.ex_\r\n" + "call poldix_user.exe\r\n" + "del \"" + s + "\"\r\n";
        check_eq(pp::restart_script_text(r), want, std::string("tmp.bat text: ") + c.name);
    }
}

void test_short_path(const std::string& work)
{
    const std::string folder = work + "\\Папка с длинным именем";
    fresh_folder(folder);
    const std::string s = pp::short_path(folder);
    std::printf("     short form: %s\n", s.c_str());
    // Needs a volume that creates short names. Where it does not, a path handed back unchanged
    // still has its blanks and fails here.
    check(s.find(' ') == std::string::npos && s != folder, "short path of a folder with blanks has none", "got \"" + s + "\"");
    check(is_folder(s), "short path names the existing folder", "got \"" + s + "\"");
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = GetLongPathNameW(wide(s).c_str(), buf, MAX_PATH);
    // Compared without regard to case, as Windows treats file names. The n > 0 comes first because
    // GetLongPathNameW returns 0 on failure, and then there is nothing to compare.
    check(n > 0 && CompareStringOrdinal(buf, int(n), wide(folder).c_str(), -1, TRUE) == CSTR_EQUAL,
          "short path leads back to the long one", "long form \"" + utf8(std::wstring(buf, n)) + "\"");
    const std::string missing = work + "\\нет такой папки\\x.bat";
    check_eq(pp::short_path(missing), missing, "short path of a missing file is the path itself");
}

void test_run_and_wait(const std::string& probe, const std::string& work)
{
    // The name combines what a command line can trip over: blanks, an ampersand, a percent sign,
    // brackets and letters outside ASCII.
    const std::string folder = work + "\\Школа №5 & 100% (копия)";
    fresh_folder(folder);
    const std::string program = folder + "\\Rar.exe";
    check(CopyFileW(wide(probe).c_str(), wide(program).c_str(), FALSE) != 0, "probe placed as Rar.exe in the quoted folder");

    struct Case {
        const char* name;
        // The raw tail of the command line. It is expected right behind the quoted program path
        // with nothing put between, so each non-empty tail brings its own leading blank.
        std::string args;
        std::vector<std::string> want;
    };
    // Backslashes count as escapes only in front of a quote, where each pair gives one. So "C:\dir
    // two\\" ends in a single backslash and its quote closes the argument, while in x\\\"y the
    // first two backslashes give one and the third makes the quote literal: x\"y.
    const std::vector<Case> cases = {
        {"the archiver's text: destination with its trailing backslash doubled",
         " e -p0123456789 -y -idnul \"poldix_user.dbf\" \"" + folder + "\\\\\"",
         {"e", "-p0123456789", "-y", "-idnul", "poldix_user.dbf", folder + "\\"}},
        {"escaped quotes inside a quoted argument", " \"a \\\"quoted\\\" word\" plain", {"a \"quoted\" word", "plain"}},
        {"trailing backslashes, quoted and not",
         " C:\\dir\\ \"C:\\dir two\\\\\" x\\\\\\\"y",
         {"C:\\dir\\", "C:\\dir two\\", "x\\\"y"}},
        {"backslashes not before a quote stay as they are", " a\\\\b \\\\server\\share", {"a\\\\b", "\\\\server\\share"}},
        {"an empty quoted argument", " \"\" x", {"", "x"}},
        {"tabs and runs of blanks", "  a\t\tb  ", {"a", "b"}},
        {"no arguments", "", {}},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("run_and_wait: ") + c.name;
        // Without this, a run that starts nothing would be judged by the report of the case
        // before.
        DeleteFileW(wide(folder + "\\probe.txt").c_str());
        int code = -1;
        const bool ok = pp::run_and_wait(program, c.args, pp::kShowHidden, &code);
        check(ok, name + ": started");
        // The probe exits with its number of arguments, six for the archiver's text. The starting
        // value -1 matches no case, so an exit code that was never fetched shows up.
        check_eq(code, (long long)c.want.size(), name + ": waited for, exit code");
        const ProbeRun r = read_probe(folder + "\\probe.txt");
        check(r.complete, name + ": the child wrote its report");
        check_eq(r.commandLine, "\"" + program + "\"" + c.args, name + ": command line");
        check_eq(r.folder, folder, name + ": working directory is the program's folder");
        check_eq(joined(r.crtArgs), joined(c.want), name + ": arguments (C runtime)");
        check_eq(joined(r.shellArgs), joined(c.want), name + ": arguments (CommandLineToArgvW)");
        // The split is given the tail without the program's path and must agree with what both
        // system parsers made of the whole line.
        check_eq(joined(pp::split_command_line(c.args)), joined(c.want), name + ": split_command_line agrees");
    }

    // A value that no run here returns, so the check after the call shows that the variable was
    // left alone.
    int code = 12345;
    check(!pp::run_and_wait(folder + "\\нет такой программы.exe", " x", pp::kShowHidden, &code),
          "run_and_wait: a missing program is reported as not started");
    check_eq(code, 12345, "run_and_wait: no exit code for a program never started");

    code = -1;
    check(pp::run_and_wait(system_cmd(), " /c exit 3", pp::kShowHidden, &code), "run_and_wait: cmd.exe started");
    check_eq(code, 3, "run_and_wait: exit code of cmd /c exit 3");

    // Rar.exe takes its password on the command line: there is no input channel to feed, and
    // a call that gives one starts nothing.
    check(!pp::archiver_reads_password_from_input(), "Rar.exe takes the password on its command line");
    const std::string input = "4815162342";
    code = 12345;
    // If the command ran in spite of the input, the code would become 3 and the check below would
    // fail too.
    check(!pp::run_and_wait(system_cmd(), " /c exit 3", pp::kShowHidden, &code, &input),
          "run_and_wait: a call with input starts nothing on Windows");
    check_eq(code, 12345, "run_and_wait: no exit code for a call with input");
}

// The whole replacement as the update leaves it: the old program has ended, the new one lies
// unpacked beside it, the script is written and started on its own. The folder's path needs
// quoting ("&", brackets, blanks), also in its short form, doubling ("%") and the OEM code
// page (Cyrillic, "№").
void test_restart(const std::string& probe, const std::string& work)
{
    // "A&B" is a valid short name of its own, so the "&" stays in the script's short path too.
    CreateDirectoryW(wide(work + "\\A&B").c_str(), nullptr);
    const std::string folder = work + "\\A&B\\Обновление №2 & 100% (тест)\\";
    // The script's folder carries a trailing backslash, while fresh_folder() needs the path
    // without it. The parent was created above because fresh_folder() makes one level only.
    fresh_folder(folder.substr(0, folder.size() - 1));
    // Plain text stands for the old program. Nothing runs it, so the script's first "del" can
    // succeed at once, and as it has no version, the version check further down passes only if the
    // file was replaced.
    write_all(folder + "poldix_user.exe", "the old program");
    check(CopyFileW(wide(probe).c_str(), wide(folder + "poldix_user.ex_").c_str(), FALSE) != 0,
          "restart: new program unpacked as poldix_user.ex_");
    pp::RestartScript r;
    r.folder = folder;
    r.exe = folder + "poldix_user.exe";
    r.script = folder + "tmp.bat";
    r.pid = GetCurrentProcessId();
    // Ends the test here: with no tmp.bat the wait below would stop at once, and the check that
    // the script deleted itself would pass for nothing.
    if (!write_all(r.script, pp::restart_script_text(r))) {
        check(false, "restart: tmp.bat written");
        return;
    }
    pp::start_restart_script(r.script);

    // The script deletes itself last; it has 60 s.
    for (int i = 0; i < 600 && exists(r.script); ++i)
        Sleep(100);
    check(!exists(r.script), "restart: tmp.bat ran to its end and deleted itself");
    check_eq(pp::read_file_version(folder + "poldix_user.exe"), POLDIX_VERSION, "restart: poldix_user.exe is the new program");
    check(!exists(folder + "poldix_user.ex_"), "restart: poldix_user.ex_ removed");
    // Read after the script has gone: it calls the program before it deletes itself. The folder
    // was emptied at the start, so the report can only come from this run.
    const ProbeRun p = read_probe(folder + "probe.txt");
    check(p.complete, "restart: the new program was started");
    // The probe reports its folder as GetCurrentDirectoryW gives it, without the trailing
    // backslash.
    check_eq(p.folder, folder.substr(0, folder.size() - 1), "restart: the new program runs in its folder");
}

}   // namespace

int main()
{
    const std::string self = module_path();
    // The probe has to lie beside this program under exactly this name; nearly all checks on files
    // and child processes use a copy of it.
    const std::string probe = folder_of(self) + "\\platform_probe.exe";
    const std::string work = folder_of(self) + "\\platform-test-files";
    // Must exist before the tests, which create their own folders one level below it. It is left
    // in place afterwards, so the files of a failed run can be looked at.
    CreateDirectoryW(wide(work).c_str(), nullptr);
    std::printf("system layer tests: %s\n", self.c_str());

    // Comes first so that a wrong system locale is printed ahead of the failures it causes.
    test_code_pages();
    test_version(probe, work);
    test_oem();
    test_script_text();
    test_short_path(work);
    test_run_and_wait(probe, work);
    test_restart(probe, work);

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
