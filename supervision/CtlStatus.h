#pragma once

#include "model/SApp.h"
#include "model/SProcess.h"

#include <QByteArray>
#include <QString>

#include <vector>

// What nodedeck-ctl status shows: the node's applications and processes with
// their state, role, pid, processor share and memory, read once through the
// launcher's own run-state refresher (BrushDataThread) into the data store,
// and whether the platform runs on this node. The data store must exist (its
// model loaded) before read().
class CtlStatus
{
public:
    // Exit codes of the status command.
    static constexpr int AllRunning = 0;
    static constexpr int SomeNotRunning = 3;
    static constexpr int Unreadable = 4;

    // Reads the run-state tables once. With cpuIntervalMs > 0 a second read
    // follows after that interval and gives the processor share over it, as
    // the pages show it (they read once a second); otherwise the share is
    // not measured, so that the answer comes at once.
    void read(int cpuIntervalMs = 0);

    // 0 when every process of this node runs; 3 when some does not (or the
    // node has none); 4 when the platform runs on this node but its
    // run-state tables cannot be read (states not known).
    int exitCode() const;

    // Columns of fixed width, English words; allNodes adds the other used
    // nodes' applications and processes.
    QString text(bool allNodes) const;
    QByteArray json(bool allNodes) const;

    QString host() const { return m_host; }
    bool readable() const { return m_readable; }
    bool platformRunning() const { return m_platformRunning; }
    const std::vector<nodedeck::SApp> &apps() const { return m_apps; }
    const std::vector<nodedeck::SProcess> &procs() const { return m_procs; }

    static QString stateName(int state);
    // "master", "standby", "abnormal" for a running entry, empty otherwise.
    static QString roleName(int state, int isMaster, int isSlave);

private:
    bool shows(const std::string &node, bool allNodes) const;

    QString m_host;
    bool m_readable = false;
    bool m_platformRunning = false;
    bool m_baseMaster = false;
    bool m_cpuMeasured = false;
    std::vector<nodedeck::SApp> m_apps;
    std::vector<nodedeck::SProcess> m_procs;
};
