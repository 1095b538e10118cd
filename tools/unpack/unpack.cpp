// The console archiver that lies beside the program: extracts the update package, a
// password-protected (AES) zip, into a folder. It takes exactly one form of arguments:
//   rar e -p -y -idnul "<package>" "<folder>\"
// and reads the password from its standard input (up to its end or the first end of line):
// a command line is readable by every local user. The folder is the argument without its one
// conventional trailing backslash; any other character, a backslash included, is part of the
// folder's name. Entries are extracted under their bare names ("e"). A package with an entry
// that names an absolute path, a "..", a link or anything but regular files and folders is
// refused as a whole: nothing is extracted. Exit codes: 0 done, 1 wrong arguments, 2 package unreadable
// or wrong password, 3 package refused.
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int usage()
{
    std::fputs("usage: rar e -p -y -idnul <package> <folder>\\  (the password on standard input)\n", stderr);
    return 1;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// True when the entry's path stays inside the destination.
bool safe_path(const char* p)
{
    if (!p || !*p)
        return false;
    const std::string path(p);
    if (is_separator(path[0]) || (path.size() > 1 && path[1] == ':'))
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

std::string base_name(const std::string& path)
{
    std::size_t i = path.size();
    while (i > 0 && !is_separator(path[i - 1]))
        --i;
    return path.substr(i);
}

struct Reader {
    archive* a = archive_read_new();
    Reader(const std::string& package, const std::string& password)
    {
        archive_read_support_format_zip(a);
        archive_read_add_passphrase(a, password.c_str());
        ok = archive_read_open_filename(a, package.c_str(), 64 * 1024) == ARCHIVE_OK;
    }
    ~Reader() { archive_read_free(a); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool ok = false;
};

// What an entry is: a file to extract, a folder to pass over, or a reason to refuse.
enum class Kind { File,
                  Skip,
                  Refuse };

Kind kind(archive_entry* e)
{
    if (!safe_path(archive_entry_pathname(e)) || archive_entry_hardlink(e) || archive_entry_symlink(e))
        return Kind::Refuse;
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
        return base_name(archive_entry_pathname(e)).empty() ? Kind::Refuse : Kind::File;
    case AE_IFDIR:
        return Kind::Skip;
    default:
        return Kind::Refuse;
    }
}

// The password: standard input up to its end or its first end of line, 4096 bytes at most.
bool read_password(std::string& password)
{
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (password.size() == 4096)
            return false;
        password += char(c);
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return !std::ferror(stdin);
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 7 || std::strcmp(argv[1], "e") != 0 || std::strcmp(argv[2], "-p") != 0
        || std::strcmp(argv[3], "-y") != 0 || std::strcmp(argv[4], "-idnul") != 0)
        return usage();
    const std::string package = argv[5];
    std::string dest = argv[6];
    // One trailing backslash ends the folder by convention; it is not part of the name.
    if (dest.size() > 1 && dest.back() == '\\')
        dest.pop_back();
    std::string password;
    if (!read_password(password))
        return usage();
    std::error_code ec;
    if (package.empty() || dest.empty() || !fs::is_directory(dest, ec))
        return usage();

    // First pass: every entry is looked at before anything is written.
    {
        Reader r(package, password);
        if (!r.ok)
            return 2;
        archive_entry* e = nullptr;
        int rc;
        while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK) {
            if (kind(e) == Kind::Refuse)
                return 3;
            archive_read_data_skip(r.a);
        }
        if (rc != ARCHIVE_EOF)
            return 2;
    }

    Reader r(package, password);
    if (!r.ok)
        return 2;
    archive_entry* e = nullptr;
    int rc;
    std::vector<char> buf(64 * 1024);
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK) {
        if (kind(e) != Kind::File)
            continue;
        const fs::path target = fs::path(dest) / base_name(archive_entry_pathname(e));
        // A link planted under the name is replaced, never followed.
        fs::remove(target, ec);
        bool good = true;
        {
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            good = bool(out);
            la_ssize_t n;
            while (good && (n = archive_read_data(r.a, buf.data(), buf.size())) != 0) {
                if (n < 0 || !out.write(buf.data(), n))
                    good = false;
            }
            out.close();
            good = good && !out.fail();
        }
        if (!good) {
            // Wrong password or damaged data: nothing half-written stays behind.
            fs::remove(target, ec);
            return 2;
        }
        const bool runnable = (archive_entry_perm(e) & 0111) != 0;
        fs::permissions(target, runnable ? fs::perms(0755) : fs::perms(0644), ec);
    }
    return rc == ARCHIVE_EOF ? 0 : 2;
}
