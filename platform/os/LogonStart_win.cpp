/*
 * Keeps a VBScript entry in the all-users Startup folder so that the launcher script runs at
 * logon. isSet checks whether the file exists. set writes the text from LogonScriptText::vbsText,
 * converted to the local ANSI code page, through SafeFile::replace. remove deletes the file. Each
 * call works out the same fixed path from entryPath, so the calls share no state.
 */
#include "platform/os/LogonStart.h"
#include "platform/os/WinText.h"

#include "platform/os/LogonScriptText.h"
#include "platform/os/SafeFile.h"

#include <windows.h>

#include <string>

namespace nodedeck {
namespace os {

namespace {

// The all-users Startup folder, fixed (not looked up).
constexpr const char *StartupFolder = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";

// UTF-8 text in the system's local 8-bit code page; false when it has no such form.
bool toLocal8Bit(const std::string &utf8, std::string &local)
{
    // When wide() yields nothing, the conversion succeeds only for an empty input, and local is
    // then left as it was.
    const std::wstring text = wide(utf8);
    if (text.empty())
        return utf8.empty();
    // The first call has a null buffer and only measures the byte count needed. The second fills
    // exactly n bytes, and any other count is a failure.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0)
        return false;
    local.assign(static_cast<std::size_t>(n), '\0');
    return WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &local[0], n, nullptr,
                               nullptr)
        == n;
}

} // namespace

std::string LogonStart::entryPath()
{
    return std::string(StartupFolder) + "\\nodedeck.vbs";
}

bool LogonStart::isSet()
{
    return GetFileAttributesW(wide(entryPath()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool LogonStart::set(const std::string &launcherDir)
{
    std::string content;
    if (!toLocal8Bit(LogonScriptText::vbsText(launcherDir), content))
        return false;
    return SafeFile::replace(entryPath(), content, 0644);
}

bool LogonStart::remove()
{
    const std::wstring path = wide(entryPath());
    // An entry that is already absent counts as removed, so calling remove twice succeeds both
    // times.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    return DeleteFileW(path.c_str()) != 0;
}

} // namespace os
} // namespace nodedeck
