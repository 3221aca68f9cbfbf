// Cost of one run-state refresher period.
//   bench_refresher [PERIODS]     (default 10 timed periods per size)
// A temporary platform home with an SQLite run-state database holds 2,000,
// 5,000 and 20,000 process rows; 500 of them belong to this node and name
// real, sleeping child processes, the rest belong to 40 other nodes. For each
// size it prints the time of one period (query both tables, measure this
// node's running processes, complete and publish the lists) and, measured
// apart, the two queries and the 500 measurements.

#include "bench/Sleepers.h"
#include "supervision/BrushDataThread.h"
#include "platform/rdb/CRdbNetApi.h"
#include "model/DataMng.h"
#include "sim/DemoHome.h"
#include "platform/rdb/CAppDbLock.h"
#include "platform/util/PlatformHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using bench::reap;
using bench::spawnSleepers;

namespace {

const int LocalProcesses = 500;
const int OtherNodes = 40;

bool fillTables(int rows, const QString &host, const std::vector<pid_t> &pids)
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
        for (int i = 0; ok && i < rows; ++i) {
            const bool local = i < LocalProcesses;
            q.addBindValue(1 + i % 3);
            q.addBindValue(local ? host : node(i % OtherNodes));
            q.addBindValue(QStringLiteral("proc_%1").arg(i));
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

// Processor time of this thread in milliseconds: on a busy machine the wall
// clock also counts the time other programs had the processor.
double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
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
    // The sleepers first, while this process is still small and single-threaded.
    const std::vector<pid_t> sleepers = spawnSleepers(LocalProcesses);
    if (static_cast<int>(sleepers.size()) != LocalProcesses) {
        std::fprintf(stderr, "could not start %d processes\n", LocalProcesses);
        reap(sleepers);
        return 1;
    }

    QCoreApplication app(argc, argv);
    const int periods = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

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
    // The tables are reached only while this computer has the base database
    // loaded, as on the platform.
    tarn_dbms::CAppDbLock baseLoaded("base");
    if (!baseLoaded.lock()) {
        std::fprintf(stderr, "cannot take the base database's lock\n");
        reap(sleepers);
        return 1;
    }
    DataMng *data = DataMng::instance();
    const QString host = data->getHostName();
    {
        tarn_dbms::CRdbNetApi api; // makes the tables
        api.connect(1, 1);
        tarn_idlfile::RdbRet ret;
        api.queryTotal("sys_run_proc_info", {"app_id"}, ret, false, false);
    }

    std::printf("refresher period, SQLite, %d processes of this node running, %d timed periods per size\n",
                LocalProcesses, periods);
    std::printf("%8s  %22s  %22s  %22s\n", "rows", "period ms (med/min/max)", "2 queries ms (med)", "500 measures ms (med)");
    for (int rows : {2000, 5000, 20000}) {
        if (!fillTables(rows, host, sleepers)) {
            std::fprintf(stderr, "cannot fill the tables\n");
            break;
        }
        BrushDataThread refresher;
        refresher.init_rdb(data->getLocalDomainId(), 1);
        refresher.beforeExecute();
        refresher.execute(); // first period: connection, first processor reads

        std::vector<double> period, query, measure, periodCpu;
        tarn_dbms::CRdbNetApi api;
        api.connect(1, 1);
        for (int p = 0; p < periods; ++p) {
            QElapsedTimer t;
            t.start();
            const double cpu = threadMs();
            refresher.execute();
            periodCpu.push_back(threadMs() - cpu);
            period.push_back(t.nsecsElapsed() / 1e6);

            t.restart();
            tarn_idlfile::RdbRet apps, procs;
            api.queryTotal("sys_run_redundancy_info", {"app_id", "node_name", "is_active", "is_master", "is_slave"},
                           apps, false, false);
            api.queryTotal("sys_run_proc_info",
                           {"app_id", "node_name", "proc_name", "proc_param", "proc_id", "is_startup", "to_quit",
                            "is_quit", "is_master", "is_slave"},
                           procs, false, false);
            query.push_back(t.nsecsElapsed() / 1e6);
            if (procs.msgrecord_size() != rows)
                std::fprintf(stderr, "read %d rows, expected %d\n", procs.msgrecord_size(), rows);

            t.restart();
            for (pid_t pid : sleepers) {
                refresher.get_proc_memory(pid, "sleeper");
                refresher.get_proc_cpu(pid, "sleeper");
            }
            measure.push_back(t.nsecsElapsed() / 1e6);
        }
        // The same periods when another program changed the tables since the
        // last one, so that the reads cannot be answered from the last answer.
        std::vector<double> changedCpu;
        {
            QSqlDatabase touch = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("touch"));
            touch.setDatabaseName(tarn_public::PlatformHome::runDir() + QStringLiteral("/rtdb.sqlite"));
            touch.open();
            for (int p = 0; p < periods; ++p) {
                QSqlQuery(touch).exec(QStringLiteral("UPDATE sys_run_proc_info SET is_fault = is_fault + 1 "
                                                     "WHERE rowid = (SELECT min(rowid) FROM sys_run_proc_info)"));
                const double cpu = threadMs();
                refresher.execute();
                changedCpu.push_back(threadMs() - cpu);
            }
            touch.close();
            touch = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("touch"));
        }
        std::vector<nodedeck::SProcess> published;
        float total = 0;
        data->getRunProcs(published, total);
        const Stats p = stats(period), q = stats(query), m = stats(measure), c = stats(periodCpu);
        std::printf("%8d  %8.1f /%6.1f /%6.1f  %22.1f  %22.1f   (period processor time %.1f ms, %.1f ms when the "
                    "tables changed; published %zu rows, %.0f MB)\n",
                    rows, p.median, p.min, p.max, q.median, m.median, c.median, stats(changedCpu).median,
                    published.size(), double(total));
    }

    DataMng::release();
    reap(sleepers);
    return 0;
}
