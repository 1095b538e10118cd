// Readers of outside bytes in the platform layer: the version stamped in an executable (the
// file's bytes are the input) and the splitting of a command line. Neither may fault; the
// version is text found in the file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/platform/platform.h"
#include "fuzz/fuzz_check.h"

namespace {
std::string path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/poldix-fuzz-elf-XXXXXX";
    const int fd = mkstemp(name);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    path = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(f);
        FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
        std::fclose(f);
    }
    const std::string version = px::platform::read_file_version(path);
    FUZZ_CHECK(version.size() <= size);

    size_t total = 0;
    for (const std::string& a : px::platform::split_command_line(bytes))
        total += a.size();
    FUZZ_CHECK(total <= size);
    return 0;
}
