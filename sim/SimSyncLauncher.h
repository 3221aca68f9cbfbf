#pragma once

#include <QString>

#include <functional>

// Starts and stops the synchronisation service (db_sync_service) of a node
// for the control program. A node runs one when the database settings
// (CSysInfoSettings) name a database on it. A running service holds the lock
// "sync-<node>" (CAppDbLock), which tells that it runs and who it is.
class SimSyncLauncher
{
public:
    static constexpr const char *ProgramName = "db_sync_service";

    // Starts the node's service unless it runs or the node has no database.
    static void start(const QString &nodeName, const std::function<void(const QString &)> &say, bool english);
    // Ends the node's running service.
    static void stop(const QString &nodeName);

    // Name of the node's lock (a plain identifier).
    static std::string lockName(const QString &nodeName);
};
