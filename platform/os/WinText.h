#pragma once

// Windows only: text conversions for the Win32 backends of this folder.

#include <string>

namespace nodedeck {
namespace os {

// UTF-8 to the UTF-16 of the wide Win32 calls; empty for empty or invalid input.
std::wstring wide(const std::string &utf8);

} // namespace os
} // namespace nodedeck
