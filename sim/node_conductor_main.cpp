// node_conductor: the control program of the simulated platform. Starts and
// stops the applications of a node (see SimConductor).
//
//   node_conductor [--node NAME] [-s] [-a TAG]

#include "platform/log/LogSystem.h"
#include "sim/SimConductor.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN); // a reader that went away must not end a stop half-way
    QCoreApplication app(argc, argv);
    SimConductor::Options options;
    QString error;
    if (!SimConductor::parseArguments(app.arguments().mid(1), options, error)) {
        std::fprintf(stderr, "node_conductor: %s\nusage: node_conductor [--node NAME] [-s] [-a TAG]\n",
                     qPrintable(error));
        return SimConductor::Usage;
    }
    tarn_public::StartLogSystem("node_conductor", "node_conductor");
    SimConductor conductor(options, [](const QString &line) {
        const QByteArray bytes = line.toLocal8Bit() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    });
    const int result = conductor.run();
    tarn_public::StopLogSystem();
    return result;
}
