#pragma once

#include "sim/SimNodePlan.h"
#include "sim/SimRunTables.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The control program of the simulated platform (node_conductor):
//
//   node_conductor [--node NAME]              start the node's applications
//   node_conductor [--node NAME] -s           stop them
//   node_conductor [--node NAME] -a TAG       start one application
//   node_conductor [--node NAME] -s -a TAG    stop one application
//
// A start runs the processes of the node model, each application's real-time
// database daemon first and the base application first of all, and waits for
// each to register in the process table; the applications whose processes
// all came up are then set active, as master on this computer's node and as
// standby on any other node (--node plays a second node on this computer).
// A stop asks the node's running processes to quit through their rows, kills
// what remains after the stop time limit, corrects the rows of processes that
// died, sets the applications inactive and, on this computer's node, waits
// until the real-time databases are unloaded (their locks are free).
//
// One line per process goes to the output. Exit code 0 when everything asked
// for was done, 1 when something failed, 64 on wrong usage. The time limits
// are the "start_timeout" (per process) and "stop_timeout" entries, in
// seconds, of the control program's configuration "node_conductor.xml";
// "start_step_ms" (0 to 10000, default 0) pauses before each process of a
// start, so that a start can be watched.
class SimConductor
{
public:
    struct Options
    {
        bool stop = false;
        QString appTag;     // empty: every application of the node
        QString nodeName;   // empty: this computer
    };

    // Wrong usage is not 2: the launcher takes 2 for "still running".
    enum ExitCode { Done = 0, Failed = 1, Usage = 64 };

    static bool parseArguments(const QStringList &arguments, Options &options, QString &error);

    // say receives each progress line.
    SimConductor(const Options &options, std::function<void(const QString &)> say);

    int run();

private:
    int start(const SimNodePlan &plan);
    int stop(const SimNodePlan &plan);

    // Starts one process and waits for its row; false with reason set when it did not come up.
    bool startProcess(const SimNodePlan::App &app, const std::string &procName, qint64 &pid, QString &reason);
    // Stops the rows given (all of one stage) and reports each; false when one could not be stopped.
    bool stopRows(const std::vector<SimRunTables::ProcRow> &rows);
    // Waits for the lock of each application to be free, ending daemons that keep one.
    bool waitForLocksFree(const std::vector<std::string> &lockNames);

    void readTimeouts();
    QString text(const char *zh, const char *en) const;
    QString label(const std::string &procName, int appId) const;

    Options m_options;
    std::function<void(const QString &)> m_say;
    std::string m_node;
    std::string m_nodeArgument;   // as passed on to the processes: empty for this computer
    bool m_master = true;
    bool m_english = false;
    int m_startTimeout = 60;
    int m_stopTimeout = 30;
    int m_startStepMs = 0;    // pause before each process of a start (demo and tests)
    const SimNodePlan *m_plan = nullptr;
    SimRunTables m_tables;
};
