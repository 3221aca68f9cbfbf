// The launcher's idle cost with a busy node.
//   bench_idle [SECONDS] [PROCESSES]     (default 60 s per tab, 200 processes)
// A temporary home holds a generated model of PROCESSES processes of this
// node (the base application and one more); the simulated platform starts
// them all (light processes: NODEDECK_SIM_LIGHT=1). The launcher's main
// window runs in this program, shown on the offscreen platform, first with
// the process tab current and then with the workbox tab, SECONDS each, with
// all its timers and threads. For each it prints the processor time of this
// process (all threads) as a share of one core, and the resident memory.

#include "app/MainWindow.h"
#include "model/DataMng.h"
#include "platform/util/PlatformHome.h"
#include "sim/DemoHome.h"
#include "sim/SimProcInfo.h"
#include "sim/SimProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool writeModel(const QString &root, int processes)
{
    QFile file(root + QStringLiteral("/data/sys_model_info/SYS_MODEL_PROCESS_INFO.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SYS_MODEL_PROCESS_INFO>\n"
                      "    <RECORD APP_ID=\"1\" PROC_NAME=\"rtdb_daemon\" DESCRIPTION=\"实时库服务\" NOT_USED=\"0\"/>\n"
                      "    <RECORD APP_ID=\"2\" PROC_NAME=\"rtdb_daemon\" DESCRIPTION=\"实时库服务\" NOT_USED=\"0\"/>\n";
    for (int i = 2; i < processes; ++i)
        text += QStringLiteral("    <RECORD APP_ID=\"2\" PROC_NAME=\"proc_%1\" DESCRIPTION=\"进程%1\" NOT_USED=\"0\"/>\n")
                    .arg(i)
                    .toUtf8();
    text += "</SYS_MODEL_PROCESS_INFO>\n";
    return file.write(text) == text.size();
}

// The process program under every generated name (a hard link, else a copy).
bool installPrograms(const QString &binDir, int processes)
{
    const QString program = binDir + QStringLiteral("/rtdb_daemon");
    for (int i = 2; i < processes; ++i) {
        const QString target = binDir + QStringLiteral("/proc_%1").arg(i);
        if (::link(QFile::encodeName(program).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(program, target))
            return false;
    }
    return true;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

void endPrograms(const QString &binDir)
{
    const std::vector<qint64> pids = SimProcInfo::runningFrom(binDir);
    for (qint64 pid : pids) {
        if (pid > 1)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    SimProcInfo::waitForEnd(pids, 10000);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    const int processes = argc > 2 ? std::max(3, atoi(argv[2])) : 200;

    QTemporaryDir dir;
    DemoHome::Options options;
    options.root = dir.path();
    options.simDirectory = QCoreApplication::applicationDirPath() + QStringLiteral("/../sim");
    DemoHome home(options);
    if (!dir.isValid() || !home.write() || !writeModel(dir.path(), processes)
        || !installPrograms(home.binDir(), processes)) {
        std::fprintf(stderr, "cannot write a home (built sim programs in %s?)\n", qPrintable(options.simDirectory));
        return 1;
    }
    qputenv(tarn_public::PlatformHome::EnvVar, dir.path().toLocal8Bit());
    qputenv(SimProcess::LightEnvVar, "1");
    QDir::setCurrent(home.binDir());

    QProcess conductor;
    conductor.start(home.binDir() + QStringLiteral("/node_conductor"), QStringList());
    if (!conductor.waitForFinished(600000) || conductor.exitCode() != 0) {
        std::fprintf(stderr, "node_conductor failed: %s\n", conductor.readAllStandardOutput().right(400).constData());
        endPrograms(home.binDir());
        return 1;
    }
    const size_t running = SimProcInfo::runningFrom(home.binDir()).size();

    int result = 0;
    {
        MainWindow window(true);
        window.show();
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        std::printf("launcher idle cost, %zu simulated processes of this node running, %d s per tab\n", running,
                    seconds);
        for (const char *tab : {"proc_mng", "workbox_mng"}) {
            tabs->setCurrentWidget(window.findChild<QWidget *>(QLatin1String(tab)));
            // Settle: the first periods connect and fill the lists.
            QTimer::singleShot(5000, &app, &QCoreApplication::quit);
            app.exec();
            const double cpuBefore = processCpuSeconds();
            QElapsedTimer timer;
            timer.start();
            QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
            app.exec();
            const double share = (processCpuSeconds() - cpuBefore) / (timer.nsecsElapsed() / 1e9);
            std::printf("  %-12s  cpu %6.2f %% of one core (goal <= 1 %%)   resident %6.1f MB (goal <= 60 MB)\n", tab,
                        share * 100, residentMb());
        }
        std::vector<nodedeck::SProcess> procs;
        float total = 0;
        DataMng::instance()->getRunProcs(procs, total);
        std::printf("  (published %zu processes, %.0f MB in total)\n", procs.size(), double(total));
        if (procs.size() < size_t(processes))
            result = 1;
    }
    endPrograms(home.binDir());
    return result;
}
