// A stand-in program for the system-layer tests. It carries the version resource of
// poldix_user (app/version.rc.in, configured the same way) and, when started, writes into
// "probe.txt" in its working directory, in UTF-8, one item a line: its command line as given
// to CreateProcess, its working directory, then its arguments as the C runtime splits them and
// as CommandLineToArgvW splits them, each list after its count. It ends with the count of its
// arguments as its exit code.
#include <windows.h>

#include <shellapi.h>
#include <string>

namespace {

std::string utf8(const wchar_t* w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string s(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(std::size_t(n - 1));
    return s;
}

}   // namespace

int wmain(int argc, wchar_t** argv)
{
    std::string out = utf8(GetCommandLineW()) + "\n";
    wchar_t dir[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, dir);
    out += utf8(dir) + "\n";
    out += std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i)
        out += utf8(argv[i]) + "\n";
    int shellCount = 0;
    wchar_t** shell = CommandLineToArgvW(GetCommandLineW(), &shellCount);
    out += std::to_string(shell ? shellCount - 1 : -1) + "\n";
    for (int i = 1; shell && i < shellCount; ++i)
        out += utf8(shell[i]) + "\n";
    if (shell)
        LocalFree(shell);

    const HANDLE f = CreateFileW(L"probe.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return 100;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, out.data(), DWORD(out.size()), &written, nullptr);
    CloseHandle(f);
    return ok && written == out.size() ? argc - 1 : 101;
}
