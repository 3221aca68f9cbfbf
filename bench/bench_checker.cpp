// bench_checker: the configuration checker on a large node model.
//
// A demo home whose model holds 200 nodes, 2,000 applications and 20,000
// processes of this node (and 5,000 of other nodes). No process has its
// program in the home, so every process also costs a failed program lookup
// and a finding: the worst case for the checker. Prints the time of
// ConfigChecker::run() (best of three, wall and processor time) and the
// number of findings. The goal is under one second.

#include "model/ConfigChecker.h"
#include "sim/DemoHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

const char *const Host = "bench-host";
const int NodeCount = 200;
const int AppCount = 2000;
const int LocalAppCount = 1000; // applications 1 ... 1000 run on this node
const int LocalProcessCount = 20000;
const int OtherProcessCount = 5000;

double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool writeModel(const QString &home, const char *name, const QByteArray &records)
{
    const QByteArray root = QByteArray(name).replace(".xml", "");
    QFile file(home + QStringLiteral("/data/sys_model_info/") + QLatin1String(name));
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n" + records + "</" + root + ">\n";
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool writeLargeModel(const QString &home)
{
    QByteArray nodes = "    <RECORD NODE_NAME=\"" + QByteArray(Host) + "\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"1\"/>\n";
    for (int n = 1; n < NodeCount; ++n)
        nodes += "    <RECORD NODE_NAME=\"node-" + QByteArray::number(n) + "\" IS_USED=\"1\" NODE_TYPE=\"2\" LOCATION_ID=\""
            + QByteArray::number(n % 10 + 1) + "\"/>\n";
    QByteArray locations;
    for (int l = 1; l <= 10; ++l)
        locations += "    <RECORD LOCATION_ID=\"" + QByteArray::number(l) + "\" DOMAIN_ID=\"1\"/>\n";
    QByteArray apps, deploy;
    for (int a = 1; a <= AppCount; ++a) {
        apps += "    <RECORD APP_ID=\"" + QByteArray::number(a) + "\" TAG_NAME=\"app" + QByteArray::number(a)
            + "\" DESCRIPTION=\"应用" + QByteArray::number(a) + "\"/>\n";
        const QByteArray first = a <= LocalAppCount ? QByteArray(Host) : "node-" + QByteArray::number(a % (NodeCount - 1) + 1);
        deploy += "    <RECORD APP_ID=\"" + QByteArray::number(a) + "\" NUM=\"2\" NODE1=\"" + first + "\" NODE2=\"node-"
            + QByteArray::number((a + 7) % (NodeCount - 1) + 1) + "\"/>\n";
    }
    QByteArray processes;
    for (int p = 0; p < LocalProcessCount + OtherProcessCount; ++p) {
        const int app = p < LocalProcessCount ? p % LocalAppCount + 1 : LocalAppCount + p % (AppCount - LocalAppCount) + 1;
        processes += "    <RECORD APP_ID=\"" + QByteArray::number(app) + "\" PROC_NAME=\"proc_" + QByteArray::number(p)
            + "\" DESCRIPTION=\"进程" + QByteArray::number(p) + "\" NOT_USED=\"0\"/>\n";
    }
    return writeModel(home, "SYS_MODEL_LOCATION_INFO.xml", locations) && writeModel(home, "SYS_MODEL_NODE_INFO.xml", nodes)
        && writeModel(home, "SYS_MODEL_APP_INFO.xml", apps) && writeModel(home, "SYS_MODEL_DEPLOY_INFO.xml", deploy)
        && writeModel(home, "SYS_MODEL_PROCESS_INFO.xml", processes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    DemoHome::Options options;
    options.root = dir.path();
    options.hostName = QLatin1String(Host);
    options.operatorPassword = QStringLiteral("bench-password");
    DemoHome home(options);
    if (!dir.isValid() || !home.write() || !writeLargeModel(dir.path())) {
        std::fprintf(stderr, "bench_checker: cannot write the home: %s\n", qPrintable(home.errorString()));
        return 1;
    }

    double bestWall = 1e12, bestCpu = 1e12;
    std::size_t findings = 0;
    std::vector<CheckFinding> last;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        const double cpu = cpuMilliseconds();
        timer.start();
        last = ConfigChecker(dir.path(), QLatin1String(Host)).run();
        findings = last.size();
        bestWall = std::min(bestWall, double(timer.nsecsElapsed()) / 1e6);
        bestCpu = std::min(bestCpu, cpuMilliseconds() - cpu);
    }
    std::printf("checker, %d processes of this node (%d in the model), %d applications, %d nodes:\n",
                LocalProcessCount, LocalProcessCount + OtherProcessCount, AppCount, NodeCount);
    std::printf("  run(): %.0f ms wall, %.0f ms processor (best of 3); %zu findings (goal: under 1000 ms)\n", bestWall,
                bestCpu, findings);
    // Those that are not about the missing programs of the processes.
    for (const CheckFinding &finding : last) {
        if (!finding.text.startsWith(QLatin1String("program of process")))
            std::printf("  %s\n", qUtf8Printable(finding.toString()));
    }
    return 0;
}
