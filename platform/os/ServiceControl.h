#pragma once

#include <string>

namespace nodedeck {
namespace os {

// The boot-time service that brings the platform up when the computer starts:
// it runs the platform's program deck_boot_agent with the rights of the local
// system account.
//
// Windows: a Service Control Manager service, own process, automatic start.
// Linux: a systemd system unit "<ServiceName>.service" wanted by
// multi-user.target, run as root. Where the unit lives is a pair of platform
// settings (platform.xml): "systemd_root", the root folder that systemctl
// works on (default "/", the running system; any other folder is handed to
// systemctl as --root and nothing runs), and "systemd_unit_dir", the unit
// folder inside that root (default "/etc/systemd/system").
class ServiceControl
{
public:
    enum Result {
        Done,           // the operation did what it was asked
        Registered,     // the service exists
        NotRegistered,  // the service does not exist
        NoManager,      // the service manager cannot be reached with the rights needed
        CreateFailed,   // the service could not be created (no rights, or a program path it cannot run)
        DescribeFailed, // created, but its description could not be set; the service stays
        StatusFailed,   // its state could not be read
        StopTimeout,    // it did not stop in time (or refused to stop); the service stays
        DeleteFailed    // it could not be removed
    };

    static constexpr const char *ServiceName = "velora_launcher";
    static constexpr const char *Description = "TARN监控系统加载服务";

    // Pauses between two state queries while waiting for the stop, and the
    // number of queries (the first one at once): up to 15 s of waiting.
    static constexpr int StopPollMs = 500;
    static constexpr int StopPolls = 31;

    // Registered, NotRegistered or NoManager.
    static Result query();

    // Creates the service for the program (full path, UTF-8). Done, Registered
    // (it exists already; nothing changed), NoManager, CreateFailed or
    // DescribeFailed. The service is not started.
    static Result install(const std::string &programPath);

    // Stops the service when it runs, waiting as above, and deletes it. Done,
    // NoManager, NotRegistered, StatusFailed, StopTimeout or DeleteFailed.
    static Result remove();
};

} // namespace os
} // namespace nodedeck
