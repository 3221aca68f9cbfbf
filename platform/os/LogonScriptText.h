#pragma once

#include <string>

namespace nodedeck {
namespace os {

// The texts that start the launcher at logon, built without touching any
// file, so that every platform can check them.
class LogonScriptText
{
public:
    // File name of the launcher's program on Windows.
    static constexpr const char *WindowsProgram = "nodedeck.exe";
    // The argument that the logon start passes to the launcher.
    static constexpr const char *HideArgument = "-hide";

    // The Windows Startup-folder script (UTF-8; the caller converts it to the
    // local code page) for the launcher in launcherDir: three lines, the last
    // without a line end; the program path with Windows separators.
    static std::string vbsText(const std::string &launcherDir);

    // The XDG desktop entry that runs launcherPath with "-hide". The Exec
    // line quotes the path as the Desktop Entry Specification asks. False
    // (and text untouched) when the path cannot be written there: not
    // absolute, or holding control characters or invalid UTF-8.
    static bool desktopEntry(const std::string &launcherPath, std::string &text);

    // One argument of an Exec line, quoted: in double quotes, with '"', '`',
    // '$' and '\' escaped by a backslash, then '%' doubled and every '\'
    // doubled for the string value of the key.
    static std::string desktopExecArgument(const std::string &argument);
};

} // namespace os
} // namespace nodedeck
