/*
 * Turns the text of a version file into a checked Release and back, and orders version texts.
 * parse() takes the version from first_line(), then walks the key=value lines and hands back a
 * Release only once the three required values have passed their checks. The digit reader number()
 * serves parse(), parse_number() and compare_versions(), so they share one idea of a valid number.
 * Malformed input comes back as an empty optional, and no state is kept between calls.
 */
#include "core/update_release.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace px::release {

namespace {

// Decimal digits only, no sign, no blank; at most what 63 bits hold.
std::optional<std::uint64_t> number(std::string_view s)
{
    // Nineteen digits at most keep the sum below from wrapping: 9999999999999999999 still fits 64
    // unsigned bits, and the later check cuts it to the signed maximum.
    if (s.empty() || s.size() > 19)
        return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    if (n > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return n;
}

bool lower_hex(std::string_view s, std::size_t digits)
{
    if (s.size() != digits)
        return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string_view without_cr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

}   // namespace

std::string first_line(std::string_view text)
{
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

std::optional<Release> parse(std::string_view text)
{
    Release r;
    r.version = first_line(text);
    // The version reaches no command, but it is compared and shown: printable text only.
    if (r.version.empty() || r.version.size() > 256)
        return std::nullopt;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would be refused as control characters.
    for (const char c : r.version)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    // Holds unknown keys too, so repeating one of those also refuses the file.
    std::set<std::string, std::less<>> seen;
    std::optional<std::uint64_t> publication, size;
    std::optional<std::string> sha;
    std::string_view rest = text.substr(end + 1);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = without_cr(rest.substr(0, nl));
        // A last line without a line feed is still read; npos needs its own case because npos + 1
        // wraps to 0 and the loop would never end.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.empty())
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (!seen.emplace(key).second)
            return std::nullopt;
        if (key == "publication") {
            publication = number(value);
            if (!publication || *publication == 0)
                return std::nullopt;
        } else if (key == "package_size") {
            size = number(value);
            if (!size || *size == 0 || *size > kMaxPackageSize)
                return std::nullopt;
        } else if (key == "package_sha256") {
            if (!lower_hex(value, 64))
                return std::nullopt;
            sha = std::string(value);
        }
    }
    if (!publication || !size || !sha)
        return std::nullopt;
    r.publication = *publication;
    r.package_size = *size;
    r.package_sha256 = *sha;
    return r;
}

std::string text(const Release& r)
{
    // Fields are written unchecked: a publication of 0, for example, gives text that parse()
    // refuses.
    return r.version + "\r\npublication=" + std::to_string(r.publication) + "\r\npackage_size="
        + std::to_string(r.package_size) + "\r\npackage_sha256=" + r.package_sha256 + "\r\n";
}

std::optional<std::uint64_t> parse_number(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return number(text);
}

namespace {

// The numbers of a version text; false when it is not of the form.
bool version_parts(std::string_view text, std::vector<std::uint64_t>& parts)
{
    parts.clear();
    for (;;) {
        const std::size_t dot = text.find('.');
        // The last part has no dot, and substr with npos takes all that is left. Empty parts fail
        // in number(), so "1..2" and "1." are refused.
        const std::optional<std::uint64_t> part = number(text.substr(0, dot));
        if (!part)
            return false;
        parts.push_back(*part);
        if (dot == std::string_view::npos)
            return true;
        text.remove_prefix(dot + 1);
    }
}

}   // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b)
{
    std::vector<std::uint64_t> pa, pb;
    if (!version_parts(a, pa) || !version_parts(b, pb))
        return std::nullopt;
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::uint64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

}   // namespace px::release
