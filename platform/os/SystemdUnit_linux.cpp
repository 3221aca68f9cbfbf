/*
 * Builds the systemd unit name and unit-file text for the boot-time service. unitText checks each
 * byte of the program path while quoting it, and assigns text only after every byte passes, so a
 * refused path leaves the caller's string unchanged.
 */
#include "platform/os/SystemdUnit.h"

#include "platform/os/ServiceControl.h"

namespace nodedeck {
namespace os {

std::string SystemdUnit::unitName()
{
    return std::string(ServiceControl::ServiceName) + ".service";
}

bool SystemdUnit::unitText(const std::string &programPath, std::string &text)
{
    // Rejects an empty path and "/" alone.
    if (programPath.size() < 2 || programPath[0] != '/')
        return false;
    std::string quoted = "\"";
    for (const char c : programPath) {
        const unsigned char u = static_cast<unsigned char>(c);
        // systemd refuses these in a program name, escaped or not.
        if (u < 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '\\')
            return false;
        // Doubled so that systemd does not read "%h" as a specifier. For example, /opt/a%b becomes
        // "/opt/a%%b".
        if (c == '%')
            quoted += '%'; // specifier escape
        quoted += c;
    }
    quoted += '"';

    text = "[Unit]\n"
           "Description=";
    text += ServiceControl::Description;
    text += "\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=";
    text += quoted;
    text += "\n"
            "User=root\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n";
    return true;
}

} // namespace os
} // namespace nodedeck
