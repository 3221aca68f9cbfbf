/*
 * Converts UTF-8 to UTF-16 in two MultiByteToWideChar passes: the first measures the length, the
 * second fills a buffer of exactly that length.
 */
#include "platform/os/WinText.h"

#include <windows.h>

namespace nodedeck {
namespace os {

std::wstring wide(const std::string &utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The explicit byte count means no terminator is converted or counted in n.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

} // namespace os
} // namespace nodedeck
