// The signed version file of the update site: any bytes are read or refused. What is read
// has a printable first line that is the file's own first line, a publication number, a
// package size within the limit and a hash of 64 lower-case hex digits, and written out again
// it reads back the same. Version texts compare as an order.
#include <cstdint>
#include <string>

#include "core/update_release.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto r = px::release::parse(text);
    if (r) {
        FUZZ_CHECK(!r->version.empty() && r->version == px::release::first_line(text));
        for (const char c : r->version)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        FUZZ_CHECK(r->publication > 0);
        FUZZ_CHECK(r->package_size > 0 && r->package_size <= px::release::kMaxPackageSize);
        FUZZ_CHECK(r->package_sha256.size() == 64);
        for (const char c : r->package_sha256)
            FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        const auto again = px::release::parse(px::release::text(*r));
        FUZZ_CHECK(again && again->version == r->version && again->publication == r->publication
                   && again->package_size == r->package_size && again->package_sha256 == r->package_sha256);
    }
    if (const auto n = px::release::parse_number(text))
        FUZZ_CHECK(std::to_string(*n).size() <= 19);
    // The version comparison, over the first line split in two at its middle: antisymmetric,
    // and a version equals itself.
    const std::string line = px::release::first_line(text);
    const std::string a = line.substr(0, line.size() / 2), b = line.substr(line.size() / 2);
    const auto ab = px::release::compare_versions(a, b), ba = px::release::compare_versions(b, a);
    FUZZ_CHECK(ab.has_value() == ba.has_value());
    if (ab) {
        FUZZ_CHECK(*ab == -*ba && *ab >= -1 && *ab <= 1);
        FUZZ_CHECK(px::release::compare_versions(a, a) == 0);
    }
    return 0;
}
