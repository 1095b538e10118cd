// Prints the version stamped into an executable, for the launcher of the Debian package,
// which compares the packaged program with the user's copy. Exit status 1 when the file
// carries no version (or cannot be read), 2 on wrong use.
#include <cstdio>
#include <string>

#include "core/platform/platform.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s EXECUTABLE\n", argc > 0 ? argv[0] : "fileversion");
        return 2;
    }
    const std::string version = px::platform::read_file_version(argv[1]);
    if (version.empty())
        return 1;
    std::printf("%s\n", version.c_str());
    return 0;
}
