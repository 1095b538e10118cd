// The update's system layer on POSIX systems: the version lives in an ELF section
// ".fileversion", processes are started with posix_spawn and the restart script is sh.
#include "core/platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace px::platform {

std::string program_file_name() { return "poldix_user"; }
std::string archiver_file_name() { return "rar"; }
std::string restart_script_name() { return "tmp.sh"; }
// Our stand-in reads it from a pipe: a command line is readable by every local user.
bool archiver_reads_password_from_input() { return true; }

namespace {

// Reads n bytes at offset; false when the file is shorter.
bool read_at(std::ifstream& f, std::uint64_t offset, void* to, std::size_t n)
{
    f.clear();
    f.seekg(static_cast<std::streamoff>(offset));
    if (!f)
        return false;
    f.read(static_cast<char*>(to), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(f.gcount()) == n;
}

// An unsigned number of `size` bytes in the file's byte order.
std::uint64_t number(const unsigned char* p, int size, bool little)
{
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v |= std::uint64_t(p[little ? i : size - 1 - i]) << (8 * i);
    return v;
}

}   // namespace

std::string read_file_version(const std::string& file)
{
    constexpr std::size_t kMaxVersion = 256;
    std::ifstream f(file, std::ios::binary);
    if (!f)
        return {};
    unsigned char h[64] = {};
    if (!read_at(f, 0, h, 52) || std::memcmp(h, "\x7f"
                                                "ELF",
                                             4)
            != 0)
        return {};
    const bool wide = h[4] == 2;
    const bool little = h[5] == 1;
    if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2))
        return {};
    if (wide && !read_at(f, 0, h, 64))
        return {};
    const std::uint64_t shoff = wide ? number(h + 0x28, 8, little) : number(h + 0x20, 4, little);
    const std::uint64_t shentsize = number(h + (wide ? 0x3A : 0x2E), 2, little);
    std::uint64_t shnum = number(h + (wide ? 0x3C : 0x30), 2, little);
    std::uint64_t shstrndx = number(h + (wide ? 0x3E : 0x32), 2, little);
    const std::size_t need = wide ? 64 : 40;
    if (shoff == 0 || shentsize < need)
        return {};

    struct Section {
        std::uint64_t name, type, offset, size, link;
    };
    auto section = [&](std::uint64_t i, Section& s) {
        unsigned char e[64];
        if (!read_at(f, shoff + i * shentsize, e, need))
            return false;
        s.name = number(e, 4, little);
        s.type = number(e + 4, 4, little);
        s.offset = wide ? number(e + 0x18, 8, little) : number(e + 0x10, 4, little);
        s.size = wide ? number(e + 0x20, 8, little) : number(e + 0x14, 4, little);
        s.link = wide ? number(e + 0x28, 4, little) : number(e + 0x18, 4, little);
        return true;
    };
    // Many sections: the real count and name-table index stand in the first entry.
    Section first{};
    if (!section(0, first))
        return {};
    if (shnum == 0)
        shnum = first.size;
    if (shstrndx == 0xffff)
        shstrndx = first.link;
    if (shnum > 65536 * 16 || shstrndx >= shnum)
        return {};
    Section names{};
    if (!section(shstrndx, names))
        return {};

    static const char wanted[] = ".fileversion";
    for (std::uint64_t i = 1; i < shnum; ++i) {
        Section s{};
        if (!section(i, s))
            return {};
        char name[sizeof wanted] = {};
        if (s.name >= names.size || !read_at(f, names.offset + s.name, name, sizeof wanted))
            continue;
        if (std::memcmp(name, wanted, sizeof wanted) != 0)
            continue;
        if (s.type == 8 /* no bits in the file */)
            return {};
        std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(s.size, kMaxVersion)), '\0');
        if (!read_at(f, s.offset, text.data(), text.size()))
            return {};
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    return {};
}

namespace {

std::string folder_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Spawns argv[0] with the given working directory; optionally in a session of its own with
// the standard streams on /dev/null, or with `stdin_fd` as its standard input. Gives the
// process id or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& workdir, bool detached, int stdin_fd = -1)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
    if (stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    // No handle of this process (database sockets, files) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (detached) {
        flags |= POSIX_SPAWN_SETSID;
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// A text as one sh word in single quotes ('\'' for a quote inside).
std::string sh_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}   // namespace

bool run_and_wait(const std::string& program, const std::string& args, int /*show*/, int* exit_code, const std::string* input)
{
    std::vector<std::string> argv{program};
    for (std::string& a : split_command_line(args))
        argv.push_back(std::move(a));
    // The input is written whole into the pipe before the child starts: it fits in the pipe's
    // buffer (4096 bytes at least on every system), so the write neither blocks nor meets a
    // reader that has gone.
    int pipe_fds[2] = {-1, -1};
    if (input) {
        if (input->size() > 4096 || pipe2(pipe_fds, O_CLOEXEC) != 0)
            return false;
        const bool written = input->empty() || ::write(pipe_fds[1], input->data(), input->size()) == ssize_t(input->size());
        ::close(pipe_fds[1]);
        if (!written) {
            ::close(pipe_fds[0]);
            return false;
        }
    }
    const pid_t pid = spawn(argv, folder_of(program), false, pipe_fds[0]);
    if (pipe_fds[0] >= 0)
        ::close(pipe_fds[0]);
    if (pid < 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (exit_code)
        *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

std::string ansi_to_oem(const std::string& text) { return text; }

std::string short_path(const std::string& path) { return path; }

std::string restart_script_text(const RestartScript& r)
{
    const std::string folder = sh_quote(r.folder);
    const std::string target = sh_quote(r.folder + program_file_name());
    const std::string fresh = sh_quote(r.folder + "poldix_user.ex_");
    const std::string pid = std::to_string(r.pid);
    std::string t;
    t += "#!/bin/sh\n";
    t += "cd " + folder + " || exit 1\n";
    // A process that has ended but is not yet reaped counts as ended.
    t += "while kill -0 " + pid + " 2>/dev/null && [ \"$(cut -d' ' -f3 /proc/" + pid + "/stat 2>/dev/null)\" != Z ]; do sleep 1; done\n";
    // cp onto the existing file keeps its mode, so the run bit stays.
    t += "cp -- " + fresh + " " + target + " || exit 1\n";
    t += "rm -f -- " + fresh + "\n";
    t += target + " </dev/null >/dev/null 2>&1 &\n";
    t += "rm -f -- " + sh_quote(r.script) + "\n";
    return t;
}

void start_restart_script(const std::string& script)
{
    const pid_t pid = spawn({"/bin/sh", script}, folder_of(script), true);
    (void)pid;   // not waited for: it outlives this process
}

void return_free_memory()
{
#if defined(__GLIBC__)
    // glibc keeps freed pages in the middle of its arenas; only trimming hands them back.
    malloc_trim(0);
#endif
}

}   // namespace px::platform
