/*
 * Builds a copy of text fit for a log line. Bytes below 0x20 and 0x7f become \xNN escapes, for
 * example a tab becomes \x09. At most maxBytes source bytes are looked at, and a cut is marked
 * with "...".
 */
#include "platform/os/SafeFile.h"

#include <cstdio>

namespace nodedeck {
namespace os {

std::string SafeFile::printable(const std::string &text, std::size_t maxBytes)
{
    std::string out;
    const std::size_t n = text.size() < maxBytes ? text.size() : maxBytes;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (n < text.size())
        out += "...";
    return out;
}

} // namespace os
} // namespace nodedeck
