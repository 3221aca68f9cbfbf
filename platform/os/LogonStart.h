#pragma once

#include <string>

namespace nodedeck {
namespace os {

// Starting the launcher with "-hide" whenever a user logs on.
//
// Windows: the script "nodedeck.vbs" in the all-users Startup folder
// (LogonScriptText::vbsText), written in the local 8-bit code page.
// Linux: the XDG autostart entry "nodedeck.desktop" in the system-wide
// autostart folder: the first absolute entry of XDG_CONFIG_DIRS followed by
// "/autostart", "/etc/xdg/autostart" without one (LogonScriptText::desktopEntry).
class LogonStart
{
public:
    // Full path of the script or entry (native separators).
    static std::string entryPath();

    // The script or entry exists.
    static bool isSet();

    // Writes the script or entry for the launcher in launcherDir (UTF-8),
    // replacing an earlier one. False when it could not be written.
    static bool set(const std::string &launcherDir);

    // Removes the script or entry; true when it is gone (also when there was none).
    static bool remove();
};

} // namespace os
} // namespace nodedeck
