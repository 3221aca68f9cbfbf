#pragma once

#include "platform/rdb/CRdbNetApi.h"

#include <QtGlobal>

#include <string>
#include <vector>

// The run-state tables of the real-time database as the simulated platform
// writes them: a process registers its row and marks its end, the conductor
// asks processes to quit, corrects the rows of dead ones and sets the state
// of the applications. Every call returns false on a database failure, with
// errorText() saying why.
class SimRunTables
{
public:
    struct ProcRow
    {
        int appId = 0;
        std::string nodeName;
        std::string procName;
        std::string procParam;
        qint64 procId = 0;
        int isStartup = 0;
        int toQuit = 0;
        int isQuit = 0;
        int isMaster = 0;
        int isSlave = 0;
    };

    struct AppRow
    {
        int appId = 0;
        std::string nodeName;
        int isActive = 0;
        int isMaster = 0;
        int isSlave = 0;
    };

    // Connects to the database of the local domain (application 1).
    SimRunTables();

    bool readProcesses(std::vector<ProcRow> &rows);
    bool readApps(std::vector<AppRow> &rows);

    // The row of one process, found by node, application and name; false
    // with found unset when the table cannot be read.
    bool findProcess(const std::string &node, int appId, const std::string &procName, ProcRow &row, bool &found);

    // Writes the row of a process that has just come up (a new row when there
    // is none): its parameter and id, running, not asked to quit, and its role.
    bool registerProcess(const std::string &node, int appId, const std::string &procName,
                         const std::string &procParam, qint64 pid, bool master);

    // Marks a process as ended: is_startup 0, is_quit 1. With a pid above 0,
    // only while the row still names that process.
    bool markQuit(const std::string &node, int appId, const std::string &procName, qint64 pid = 0);

    // Asks a process to quit: to_quit 1.
    bool requestQuit(const std::string &node, int appId, const std::string &procName);
    // Publishes another process id for a process (what a platform program
    // that writes the table wrongly, or a recycled pid, leaves there).
    bool setProcId(const std::string &node, int appId, const std::string &procName, qint64 pid);

    // Sets an application running as master or standby (a new row when there is none).
    bool setAppActive(const std::string &node, int appId, bool master);

    // Sets an application stopped (an existing row only).
    bool setAppInactive(const std::string &node, int appId);

    std::string errorText() const { return m_api.getErr(); }

private:
    tarn_dbms::CRdbNetApi m_api;
};
