/*
 * Keeps the Linux logon start as one desktop entry in the system autostart folder. The folder is
 * derived from XDG_CONFIG_DIRS each time entryPath runs. set builds the entry text first and
 * writes only if the path was accepted, and remove deletes the file.
 */
#include "platform/os/LogonStart.h"

#include "platform/os/LogonScriptText.h"
#include "platform/os/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace nodedeck {
namespace os {

namespace {

constexpr const char *EntryName = "nodedeck.desktop";

// The system-wide autostart folder: the first absolute entry of
// XDG_CONFIG_DIRS (relative entries are invalid there) plus "/autostart".
std::string autostartFolder()
{
    std::string base = "/etc/xdg";
    if (const char *dirs = std::getenv("XDG_CONFIG_DIRS")) {
        const std::string list(dirs);
        std::string::size_type start = 0;
        // <= lets an empty field after a final ':' be examined. Example: "cfg:/opt/x/" skips cfg,
        // trims to /opt/x and gives /opt/x/autostart; a lone "/" gives /autostart.
        while (start <= list.size()) {
            std::string::size_type end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            std::string entry = list.substr(start, end - start);
            while (entry.size() > 1 && entry.back() == '/')
                entry.pop_back();
            if (!entry.empty() && entry[0] == '/') {
                base = entry == "/" ? std::string() : entry;
                break;
            }
            start = end + 1;
        }
    }
    return base + "/autostart";
}

} // namespace

std::string LogonStart::entryPath()
{
    return autostartFolder() + "/" + EntryName;
}

bool LogonStart::isSet()
{
    struct stat st;
    // lstat treats a symbolic link at the path as set, even one that points nowhere.
    return ::lstat(entryPath().c_str(), &st) == 0;
}

bool LogonStart::set(const std::string &launcherDir)
{
    std::string dir = launcherDir;
    // Trailing slashes are trimmed, so /opt/nd/ gives /opt/nd/nodedeck; a bare / stays and gives
    // //nodedeck, which is still absolute.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::string text;
    if (!LogonScriptText::desktopEntry(dir + "/nodedeck", text))
        return false;
    return SafeFile::makeDirs(autostartFolder(), 0755) && SafeFile::replace(entryPath(), text, 0644);
}

bool LogonStart::remove()
{
    // A missing entry counts as removed.
    return ::unlink(entryPath().c_str()) == 0 || errno == ENOENT;
}

} // namespace os
} // namespace nodedeck
