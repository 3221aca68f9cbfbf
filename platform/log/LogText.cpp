/*
 * Escapes outside text by walking it one UTF-8 sequence at a time. decodeUtf8 validates each
 * sequence, mustEscape picks the characters that could break or reorder a line, and appendEscape
 * writes them. escape() counts characters, not bytes, and at maxChars stops with a marker that
 * gives the full byte length. The logText overloads also escape backslashes and use
 * LogTextMaxChars; escapeLogLine leaves backslashes alone.
 */
#include "platform/log/LogText.h"

#include <cstdio>
#include <cstring>

namespace tarn_public {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not well-formed UTF-8 (overlong forms and surrogates
// included).
std::size_t decodeUtf8(const unsigned char *text, std::size_t size, std::size_t i, char32_t &cp)
{
    const unsigned char b = text[i];
    std::size_t len;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so each of its bytes is escaped on its
    // own.
    if (i + len > size)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char c = text[i + k];
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Example: C0 80 decodes to 0, below the two-byte minimum 0x80, so it is rejected as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Characters that could break a line or change how the rest of it reads.
bool mustEscape(char32_t cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029
        || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)
        || cp == 0xFEFF;
}

void appendEscape(std::string &out, char32_t cp)
{
    char buf[12];
    switch (cp) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (cp < 0x100 && cp != 0x85 && !(cp >= 0x80 && cp <= 0x9F))
        std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(cp));
    else
        std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(cp));
    out += buf;
}

std::string escape(const char *data, std::size_t size, bool escapeBackslash, std::size_t maxChars)
{
    const auto *text = reinterpret_cast<const unsigned char *>(data);
    std::string out;
    // Reserves room for the whole text plus slack, capped at maxChars four-byte characters plus
    // the marker.
    out.reserve(size < maxChars * 4 ? size + 16 : maxChars * 4 + 32);
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < size) {
        // Example: with maxChars 256, a 300-character text gives 256 characters and then the
        // marker with its byte count; a text of exactly 256 characters gets no marker.
        if (chars == maxChars) {
            out += "\xE2\x80\xA6[" + std::to_string(size) + " bytes]"; // "…[N bytes]"
            return out;
        }
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(text, size, i, cp);
        // An invalid byte counts as one character and is skipped alone, so decoding picks up again
        // at the next byte.
        if (len == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(text[i]));
            out += buf;
            ++i;
        } else {
            if (mustEscape(cp))
                appendEscape(out, cp);
            else if (cp == '\\' && escapeBackslash)
                out += "\\\\";
            else
                out.append(data + i, len);
            i += len;
        }
        ++chars;
    }
    return out;
}

} // namespace

std::string logText(const std::string &text)
{
    return escape(text.data(), text.size(), true, LogTextMaxChars);
}

std::string logText(const char *text)
{
    // A null pointer is logged as (null) and never read.
    return text ? escape(text, std::strlen(text), true, LogTextMaxChars) : std::string("(null)");
}

std::string logText(const QString &text)
{
    // Converting to UTF-8 first makes the limit count code points, not UTF-16 units.
    const QByteArray utf8 = text.toUtf8();
    return escape(utf8.constData(), std::size_t(utf8.size()), true, LogTextMaxChars);
}

std::string logText(const QByteArray &text)
{
    return escape(text.constData(), std::size_t(text.size()), true, LogTextMaxChars);
}

std::string escapeLogLine(const std::string &line, std::size_t maxChars)
{
    return escape(line.data(), line.size(), false, maxChars);
}

} // namespace tarn_public
