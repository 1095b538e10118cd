// The update's system layer on Windows: the version resource, CreateProcess, the OEM code
// page for the batch script and short path names. Paths arrive as UTF-8 and go to the wide
// system calls, so that Cyrillic folder names work whatever the ANSI code page.
#include "core/platform/platform.h"

#include <windows.h>

#include <malloc.h>

namespace px::platform {

std::string program_file_name() { return "poldix_user.exe"; }
std::string archiver_file_name() { return "Rar.exe"; }
std::string restart_script_name() { return "tmp.bat"; }
// Rar.exe takes its password on the command line.
bool archiver_reads_password_from_input() { return false; }

namespace {

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w, UINT codePage)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring folder_of(const std::wstring& path)
{
    const auto sep = path.find_last_of(L"\\/");
    if (sep == std::wstring::npos)
        return {};
    // "C:" alone would be the current directory of drive C, not its root.
    if (sep == 2 && path[1] == L':')
        return path.substr(0, 3);
    return path.substr(0, sep);
}

std::wstring hex4(unsigned v)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring s(4, L'0');
    for (int i = 3; i >= 0; --i, v >>= 4)
        s[std::size_t(i)] = digits[v & 0xF];
    return s;
}

// A path as the batch script needs it: ANSI, then OEM, the code page cmd.exe reads it in. In
// a batch file a single "%" starts a variable, so a folder such as "100%" is written "100%%".
std::string script_path(const std::string& utf8)
{
    std::string out;
    for (const char c : ansi_to_oem(narrow(wide(utf8), CP_ACP))) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// The command interpreter of the system, by full path: a bare "cmd.exe" is looked for in the
// program folder first.
std::wstring system_cmd()
{
    wchar_t dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return L"cmd.exe";
    return std::wstring(dir, n) + L"\\cmd.exe";
}

}   // namespace

std::string read_file_version(const std::string& file)
{
    const std::wstring name = wide(file);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<unsigned char> info(size);   // released on every path
    if (!GetFileVersionInfoW(name.c_str(), 0, size, info.data()))
        return {};
    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* found = nullptr;
    UINT len = 0;
    std::wstring key;
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &found, &len) && found && len >= sizeof(Translation)) {
        const auto* t = static_cast<const Translation*>(found);
        key = hex4(t->language) + hex4(t->codePage);
    }
    const std::wstring path = L"\\StringFileInfo\\" + key + L"\\FileVersion";
    found = nullptr;
    len = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), &found, &len) || !found || len == 0)
        return {};
    const auto* text = static_cast<const wchar_t*>(found);
    std::wstring value(text, len);
    value.resize(wcsnlen(value.c_str(), value.size()));
    return narrow(value, CP_UTF8);
}

bool run_and_wait(const std::string& program, const std::string& args, int show, int* exit_code, const std::string* input)
{
    // The child gets a console of its own and inherits no handle, so there is no input channel.
    if (input)
        return false;
    const std::wstring exe = wide(program);
    std::wstring line = L"\"" + exe + L"\"" + wide(args);
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    const std::wstring dir = folder_of(exe);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(show);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (exit_code)
        *exit_code = GetExitCodeProcess(pi.hProcess, &code) ? int(code) : -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

std::string ansi_to_oem(const std::string& text)
{
    std::string out(text.size(), '\0');
    if (!text.empty())
        CharToOemBuffA(text.c_str(), out.data(), DWORD(text.size()));
    return out;
}

std::string short_path(const std::string& path)
{
    const std::wstring w = wide(path);
    DWORD n = GetShortPathNameW(w.c_str(), nullptr, 0);
    if (n == 0)
        return path;
    std::wstring s(n, L'\0');
    n = GetShortPathNameW(w.c_str(), s.data(), n);
    if (n == 0 || n >= s.size())
        return path;
    s.resize(n);
    return narrow(s, CP_UTF8);
}

std::string restart_script_text(const RestartScript& r)
{
    const std::string e = script_path(r.exe);
    const std::string s = script_path(r.script);
    std::string t;
    t += ":try\r\n";
    t += "del \"" + e + "\"\r\n";
    t += "if exist \"" + e + "\" goto try\r\n";
    t += "copy poldix_user.ex_ poldix_user.exe\r\n";
    t += "del poldix_user.ex_\r\n";
    t += "call poldix_user.exe\r\n";
    t += "del \"" + s + "\"\r\n";
    return t;
}

void start_restart_script(const std::string& script)
{
    // The short form has no blank where the volume makes short names, but it may hold "&",
    // "(" or "^", which cmd.exe would take as syntax: it always stands in quotes, and /s keeps cmd.exe from guessing which quotes
    // to strip. /d skips AutoRun commands that could change the directory the script's bare
    // file names are resolved in; that directory is the script's own folder.
    const std::wstring path = wide(short_path(script));
    const std::wstring dir = folder_of(wide(script));
    std::wstring line = L"\"" + system_cmd() + L"\" /d /s /c \"\"" + path + L"\"\"";
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                       dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void return_free_memory()
{
    _heapmin();
}

}   // namespace px::platform
