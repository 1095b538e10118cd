// Escaping into double-quoted literals: the literal, read back by the server's grammar of
// a double-quoted string (default mode and NO_BACKSLASH_ESCAPES), gives the input bytes,
// and the literal ends exactly at its closing quote.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/mysql.h"
#include "fuzz/fuzz_check.h"

namespace {

// The value of a text that must be exactly one double-quoted string literal.
std::optional<std::string> read_literal(std::string_view s, bool noBackslashEscapes)
{
    if (s.size() < 2 || s.front() != '"')
        return std::nullopt;
    std::string out;
    size_t i = 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\' && !noBackslashEscapes) {
            if (i + 1 >= s.size())
                return std::nullopt;
            const char n = s[i + 1];
            switch (n) {
            case '0': out += '\0'; break;
            case 'b': out += '\b'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'Z': out += '\032'; break;
            // Kept with their backslash, for LIKE patterns.
            case '%': out += "\\%"; break;
            case '_': out += "\\_"; break;
            default: out += n; break;
            }
            i += 2;
            continue;
        }
        if (c == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') {
                out += '"';
                i += 2;
                continue;
            }
            // The closing quote: nothing may follow it.
            if (i + 1 != s.size())
                return std::nullopt;
            return out;
        }
        out += c;
        ++i;
    }
    return std::nullopt;   // never closed
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string expected(in.constData(), size_t(in.size()));
    for (bool nbe : {false, true}) {
        const QByteArray lit = '"' + px::escape_literal(in, nbe) + '"';
        const auto read = read_literal(std::string_view(lit.constData(), size_t(lit.size())), nbe);
        FUZZ_CHECK(read.has_value());
        FUZZ_CHECK(*read == expected);
    }
    // The connection's own routine, as used before a server is reached, agrees.
    px::Connection closed;
    const QString text = px::from_cp1251(in);
    FUZZ_CHECK(px::to_cp1251(closed.escape(text)) == px::escape_literal(in, true));
    return 0;
}
