// Answer time of `nodedeck-ctl status` on a node with 500 processes.
//   bench_ctl_status [RUNS]     (default 20 timed runs per form)
// A temporary platform home whose node model gives this node 500 processes,
// an SQLite run-state database in which all 500 run (real, sleeping child
// processes, so that memory and processor time are read from the system)
// next to 1,500 rows of 30 other nodes, and the base database held as loaded.
// The real program is run as a child, as an engineer runs it; the figure is
// the wall time from its start to its end (goal: under 100 ms), for the text
// and the JSON form.

#include "bench/Sleepers.h"
#include "model/DataMng.h"
#include "platform/rdb/CAppDbLock.h"
#include "platform/rdb/CRdbNetApi.h"
#include "platform/util/PlatformHome.h"
#include "sim/DemoHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using bench::reap;
using bench::spawnSleepers;

namespace {

const int LocalProcesses = 500;
const int OtherRows = 1500;
const int OtherNodes = 30;

QString procName(int i)
{
    return QStringLiteral("proc_%1").arg(i, 3, 10, QLatin1Char('0'));
}

// 500 processes for the applications 1 to 3, which the demo model deploys on this node.
bool writeModel()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SYS_MODEL_PROCESS_INFO>\n";
    for (int i = 0; i < LocalProcesses; ++i)
        xml += QStringLiteral("    <RECORD APP_ID=\"%1\" PROC_NAME=\"%2\" DESCRIPTION=\"进程%3\" NOT_USED=\"0\"/>\n")
                   .arg(1 + i % 3)
                   .arg(procName(i))
                   .arg(i)
                   .toUtf8();
    xml += "</SYS_MODEL_PROCESS_INFO>\n";
    QFile file(tarn_public::PlatformHome::modelDir() + QStringLiteral("/SYS_MODEL_PROCESS_INFO.xml"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

bool fillTables(const QString &host, const std::vector<pid_t> &pids)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(tarn_public::PlatformHome::runDir() + QStringLiteral("/rtdb.sqlite"));
    bool ok = db.open();
    {
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("DELETE FROM sys_run_proc_info"))
            && q.exec(QStringLiteral("DELETE FROM sys_run_redundancy_info")) && db.transaction();
        auto node = [&](int i) { return i < 0 ? host : QStringLiteral("node-%1").arg(i, 2, 10, QLatin1Char('0')); };
        q.prepare(QStringLiteral("INSERT INTO sys_run_redundancy_info (app_id, node_name, is_active, is_master, "
                                 "is_slave) VALUES (?, ?, 1, ?, ?)"));
        for (int n = -1; ok && n < OtherNodes; ++n) {
            for (int app = 1; app <= 3; ++app) {
                q.addBindValue(app);
                q.addBindValue(node(n));
                q.addBindValue(n < 0 ? 1 : 0);
                q.addBindValue(n < 0 ? 0 : 1);
                ok = q.exec();
            }
        }
        q.prepare(QStringLiteral("INSERT INTO sys_run_proc_info (app_id, node_name, proc_name, proc_param, proc_id, "
                                 "is_startup, to_quit, is_quit, is_master, is_slave) VALUES (?, ?, ?, '', ?, 1, 0, 0, 1, 0)"));
        for (int i = 0; ok && i < LocalProcesses + OtherRows; ++i) {
            const bool local = i < LocalProcesses;
            q.addBindValue(1 + i % 3);
            q.addBindValue(local ? host : node(i % OtherNodes));
            q.addBindValue(procName(i % LocalProcesses));
            q.addBindValue(static_cast<qlonglong>(local ? pids[static_cast<size_t>(i)] : 100000 + i));
            ok = q.exec();
            if (!ok)
                std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        }
        ok = ok && db.commit();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// Processor time (user and system) of the ended children so far, in ms: on a
// busy machine the wall clock also counts the time other programs had the
// processors.
double childrenCpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Stats
{
    double median = 0, min = 0, max = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<pid_t> sleepers = spawnSleepers(LocalProcesses);
    if (static_cast<int>(sleepers.size()) != LocalProcesses) {
        std::fprintf(stderr, "could not start %d processes\n", LocalProcesses);
        reap(sleepers);
        return 1;
    }

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const QString ctl = QCoreApplication::applicationDirPath() + QStringLiteral("/../nodedeck-ctl");

    QTemporaryDir dir;
    DemoHome::Options options;
    options.root = dir.path();
    DemoHome home(options);
    if (!dir.isValid() || !home.write()) {
        std::fprintf(stderr, "cannot write a home\n");
        reap(sleepers);
        return 1;
    }
    qputenv(tarn_public::PlatformHome::EnvVar, dir.path().toLocal8Bit());
    QDir::setCurrent(home.binDir());
    tarn_dbms::CAppDbLock base("base");
    const QString host = DataMng::instance()->getHostName();
    bool ok = writeModel() && base.lock();
    {
        tarn_dbms::CRdbNetApi api; // makes the tables
        api.connect(1, 1);
        tarn_idlfile::RdbRet ret;
        api.queryTotal("sys_run_proc_info", {"app_id"}, ret, false, false);
    }
    ok = ok && fillTables(host, sleepers);
    if (!ok) {
        std::fprintf(stderr, "cannot prepare the home\n");
        reap(sleepers);
        return 1;
    }

    std::printf("nodedeck-ctl status, %d processes of this node running, %d rows in all, %d timed runs per form\n",
                LocalProcesses, LocalProcesses + OtherRows, runs);
    std::printf("%-8s %28s %28s %10s\n", "form", "wall ms (median/min/max)", "cpu ms (median/min/max)", "exit code");
    for (const QStringList &args : {QStringList{QStringLiteral("status")},
                                    QStringList{QStringLiteral("status"), QStringLiteral("--json")}}) {
        std::vector<double> wall, cpu;
        int code = -1;
        for (int run = 0; run <= runs; ++run) { // the first run warms the caches and is not counted
            QProcess process;
            const double cpuBefore = childrenCpuMs();
            QElapsedTimer timer;
            timer.start();
            process.start(ctl, args);
            if (!process.waitForFinished(30000)) {
                process.kill();
                process.waitForFinished(5000);
                std::fprintf(stderr, "nodedeck-ctl did not end\n");
                break;
            }
            const double ms = timer.nsecsElapsed() / 1e6;
            const double cpuMs = childrenCpuMs() - cpuBefore;
            code = process.exitCode();
            const int lines = process.readAllStandardOutput().count('\n');
            if (code != 0 || lines < LocalProcesses)
                std::fprintf(stderr, "unexpected answer: exit code %d, %d lines\n", code, lines);
            if (run > 0) {
                wall.push_back(ms);
                cpu.push_back(cpuMs);
            }
        }
        if (wall.empty())
            break;
        const Stats s = stats(wall);
        const Stats c = stats(cpu);
        std::printf("%-8s %12.1f / %5.1f / %5.1f %12.1f / %5.1f / %5.1f %10d\n", args.size() > 1 ? "json" : "text",
                    s.median, s.min, s.max, c.median, c.min, c.max, code);
    }
    DataMng::release();
    reap(sleepers);
    return 0;
}
