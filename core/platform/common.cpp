// What the update's system layer does the same way on every system.
#include "core/platform/platform.h"

namespace px::platform {

// Walks the text once, building one argument per outer turn. Blanks end an argument only outside
// quotes, so an unclosed quote runs to the end of the text.
std::vector<std::string> split_command_line(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        // A pair of quotes with nothing between them still gives an empty argument, because the
        // push below does not ask whether arg has text.
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t k = 0;
                while (i < n && line[i] == '\\') {
                    ++k;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(k / 2, '\\');
                    // Three backslashes before a quote keep one and make the quote text; after
                    // two, the quote stays unread and the next turn toggles quoted.
                    if (k % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(k, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                arg += line[i++];
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

}   // namespace px::platform
