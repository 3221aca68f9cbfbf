// sim_process: a process of the simulated platform, installed under the name
// of every process of the node model (see SimProcess).
//
//   <process name> -a TAG [-n NODE] [-c]

#include "platform/log/LogSystem.h"
#include "sim/SimProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

extern "C" void simProcessOnSignal(int)
{
    SimProcess::requestStop();
}

int main(int argc, char **argv)
{
    struct sigaction action {};
    action.sa_handler = simProcessOnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    SimProcess::Options options;
    options.procName = QFileInfo(QFile::decodeName(argv[0])).fileName();
    QString error;
    if (!SimProcess::parseArguments(app.arguments().mid(1), options, error)) {
        std::fprintf(stderr, "%s: %s\nusage: %s -a TAG [-n NODE] [-c]\n", qPrintable(options.procName), qPrintable(error),
                     qPrintable(options.procName));
        return SimProcess::Usage;
    }
    const QString logName = options.procName + QLatin1Char('-') + options.appTag
        + (options.nodeName.isEmpty() ? QString() : QLatin1Char('@') + options.nodeName);
    tarn_public::StartLogSystem("sim_process", logName.toUtf8().constData());
    const int result = SimProcess(options).run();
    tarn_public::StopLogSystem();
    return result;
}
