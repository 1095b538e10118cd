#pragma once
// The signed version file of the update site, "poldix_user.ver": its first line is the
// published version (older installations read that line alone); the lines after it say which
// package belongs to that version and the publication's number:
//   1.1.6.24
//   publication=7
//   package_size=1843200
//   package_sha256=<64 hexadecimal digits>
// "poldix_user.ver.sig" beside it is the Ed25519 signature of the file's bytes. Plain C++, so
// that the publishing tool writes what the program reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace px::release {

// Larger version files and signature files are refused unread.
inline constexpr std::size_t kMaxVersionFile = 4096;
// The largest package a version file may announce.
inline constexpr std::uint64_t kMaxPackageSize = std::uint64_t(1) << 30;

struct Release {
    std::string version;   // the first line
    std::uint64_t publication = 0;   // grows with every publication under one key
    std::uint64_t package_size = 0;   // bytes
    std::string package_sha256;   // 64 lower-case hexadecimal digits
};

// The first line of a text, without its end-of-line characters.
std::string first_line(std::string_view text);

// The version file's text; none when the version is empty or a line is missing, repeated or
// malformed. Lines after the first are key=value; unknown keys are passed over.
std::optional<Release> parse(std::string_view text);

// The text that parse() reads back, lines ended by CR LF.
std::string text(const Release& r);

// A publication number written alone on a line (the counter files); none when malformed.
std::optional<std::uint64_t> parse_number(std::string_view text);

// Publication numbers grow by one per publication: the publishing tool refuses a number past
// this (no real count comes near it, and the counter stays far from overflowing) and a jump
// of more than kMaxPublicationJump over its own counter.
inline constexpr std::uint64_t kMaxPublication = 1000000000;
inline constexpr std::uint64_t kMaxPublicationJump = 1000;

// Compares two version texts of dot-separated decimal numbers ("1.1.6.23"), a missing part
// counting as 0: negative, zero or positive as a is lower than, equal to or higher than b.
// None when either is not of that form.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}   // namespace px::release
