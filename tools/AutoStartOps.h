#pragma once

#include <QString>

// The operations of the auto-start settings: the boot-time service that runs
// deck_boot_agent ("velora_launcher") and the logon start of this launcher
// with "-hide". Each error is an out-parameter text written only where a
// failure says so (nothing else touches it). The operating-system work is
// done by platform/os (ServiceControl, LogonStart).

// True when the service exists; error then says that it is set already.
// False (error: no rights) when the service manager cannot be reached.
bool isServiceRegistered(QString &error);

// True when the service was created and described.
bool registerService(QString &error);

// True when the service was stopped (if it ran) and deleted.
bool unregisterService(QString &error);

// True when the logon start script or entry exists.
bool isHmiAutoStartSet();

// Writes the logon start for the launcher in directory; true when written.
bool setHmiAutoStart(QString &error, const QString &directory);

// True when the logon start is gone (also when there was none). No error text.
bool removeHmiAutoStart();
