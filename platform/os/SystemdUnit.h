#pragma once

#include <string>

namespace nodedeck {
namespace os {

// The systemd unit of the boot-time service (Linux).
class SystemdUnit
{
public:
    // "<ServiceControl::ServiceName>.service"
    static std::string unitName();

    // The unit file: the service description, ExecStart the program path in
    // double quotes ('%' doubled), run as root, wanted by multi-user.target.
    // False (text untouched) for a path that systemd cannot run as a program:
    // not absolute, or holding control characters, quotes or backslashes.
    static bool unitText(const std::string &programPath, std::string &text);
};

} // namespace os
} // namespace nodedeck
