#pragma once

#include <QString>
#include <QStringList>

#include <string>

// One process of the simulated platform. It runs under the name of the
// process it plays (the program is installed once per process name), joins
// its application through its parameter, registers its row in the process
// table, holds some memory, uses a little processor time and ends when its
// row asks it to quit or when it gets SIGTERM, marking its row as ended on
// the way out. The real-time database daemon of an application also holds
// the application's database lock while it runs, on this computer's node.
//
// Parameter: "-a TAG [-n NODE] [-c]". TAG is the application's tag name; NODE
// the node it plays, this computer when left out. A process of this computer
// runs as master, one of another node as standby. With -c it keeps a child
// process of its own, which it ends when it quits; a child whose parent was
// killed stays behind (as the children of real programs do).
//
// With the environment variable NODEDECK_SIM_LIGHT set to 1 (inherited from
// node_conductor) a process holds no memory ballast, uses no processor time
// of its own and looks at its row once a second: for runs with many processes.
class SimProcess
{
public:
    struct Options
    {
        QString procName;
        QString appTag;
        QString nodeName;   // empty: this computer
        bool withChild = false;
    };

    // Exit codes of run().
    enum ExitCode { Done = 0, Failed = 1, Usage = 2 };

    // Options from the program's arguments (without the program itself).
    static bool parseArguments(const QStringList &arguments, Options &options, QString &error);

    // The parameter that starts a process of that application on that node
    // (empty node: this computer); also what the process writes as its proc_param.
    static std::string parameterFor(const std::string &appTag, const std::string &nodeName, bool withChild = false);

    explicit SimProcess(const Options &options);

    // Runs until asked to quit; returns an ExitCode.
    int run();

    // Ends run() soon; safe in a signal handler.
    static void requestStop();

    // Milliseconds between two looks at the process's row.
    static constexpr int PollMs = 200;
    static constexpr int LightPollMs = 1000;
    static constexpr const char *LightEnvVar = "NODEDECK_SIM_LIGHT";

private:
    Options m_options;
};
