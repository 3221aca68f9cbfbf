/*
 * Registers, queries and removes the boot-time Windows service through the Service Control
 * Manager. Each operation opens the manager with full access, then opens the service with only the
 * rights that step needs. ScHandle closes both handles on every return path. install never
 * replaces an existing registration and adds the description only after the service is created.
 * remove asks a running service to stop, polls until it reports stopped, and deletes it only then.
 */
#include "platform/os/ServiceControl.h"
#include "platform/os/WinText.h"

#include <windows.h>

#include <string>

namespace nodedeck {
namespace os {

namespace {

// A Service Control Manager handle, closed when it goes out of scope.
class ScHandle
{
public:
    // Takes ownership of h. A null handle is allowed and stands for a failed open.
    explicit ScHandle(SC_HANDLE h) : m_h(h) {}
    ~ScHandle()
    {
        if (m_h)
            CloseServiceHandle(m_h);
    }
    // Copying is deleted so that one handle can never be closed twice.
    ScHandle(const ScHandle &) = delete;
    ScHandle &operator=(const ScHandle &) = delete;
    SC_HANDLE get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    SC_HANDLE m_h;
};

const std::wstring &serviceName()
{
    // Converted once, on the first call, and shared by every later call.
    static const std::wstring name = wide(ServiceControl::ServiceName);
    return name;
}

} // namespace

ServiceControl::Result ServiceControl::query()
{
    // If the manager cannot be opened with these rights, every operation reports NoManager, not
    // NotRegistered.
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return NoManager;
    // Any failure of OpenServiceW is read as NotRegistered, whatever its cause.
    ScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_QUERY_CONFIG));
    return service ? Registered : NotRegistered;
}

ServiceControl::Result ServiceControl::install(const std::string &programPath)
{
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return NoManager;
    {
        // The inner scope closes this probe handle before CreateServiceW runs.
        ScHandle existing(OpenServiceW(manager.get(), serviceName().c_str(), SERVICE_QUERY_CONFIG));
        if (existing)
            return Registered;
    }
    // Quoting keeps a path that contains spaces as one program instead of splitting it at the
    // first space.
    const std::wstring commandLine = L"\"" + wide(programPath) + L"\"";
    // The service runs in its own process and starts automatically at boot. Its display name is
    // the service name, and the null account means it runs as LocalSystem.
    ScHandle service(CreateServiceW(manager.get(), serviceName().c_str(), serviceName().c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                    commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service)
        return CreateFailed;
    // A writable copy is needed because lpDescription is a non-const pointer. It must outlive the
    // ChangeServiceConfig2W call.
    std::wstring description = wide(Description);
    SERVICE_DESCRIPTIONW info;
    info.lpDescription = &description[0];
    // On failure the service stays registered without a description, so a later install returns
    // Registered.
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &info))
        return DescribeFailed;
    return Done;
}

ServiceControl::Result ServiceControl::remove()
{
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return NoManager;
    ScHandle service(OpenServiceW(manager.get(), serviceName().c_str(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service)
        return NotRegistered;
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service.get(), &status))
        return StatusFailed;
    // A stop is requested only when the service is not already stopped. If ControlService fails,
    // status keeps the queried state and StopTimeout follows below.
    if (status.dwCurrentState != SERVICE_STOPPED && ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        // The first poll does not sleep. For example, with StopPolls of 3 the checks come at 0,
        // StopPollMs and 2×StopPollMs.
        for (int poll = 0; poll < StopPolls; ++poll) {
            if (poll > 0)
                Sleep(StopPollMs);
            SERVICE_STATUS now;
            // A failed query ends polling and leaves the last known state to be judged below.
            if (!QueryServiceStatus(service.get(), &now))
                break;
            status = now;
            if (status.dwCurrentState == SERVICE_STOPPED)
                break;
        }
    }
    // StopTimeout covers both a service still stopping and one that refused the stop request.
    if (status.dwCurrentState != SERVICE_STOPPED)
        return StopTimeout;
    return DeleteService(service.get()) ? Done : DeleteFailed;
}

} // namespace os
} // namespace nodedeck
