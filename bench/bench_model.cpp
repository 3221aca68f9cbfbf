// bench_model: loading a large node model into the data store.
//
// A generated model of 200 nodes and 2,000 applications, with N processes of
// this node (and N/4 of other nodes, which the loader passes over), for
// N = 2,000, 5,000 and 20,000. Prints the time of DataMng::loadModel() and
// the memory the store holds (heap bytes in use, and the growth of the
// resident set). Prints only; judging the figures is left to the reader.

#include "model/DataMng.h"
#include "sim/DemoHome.h"
#include "platform/util/PlatformHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <boost/asio/ip/host_name.hpp>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Node 0 is this host, so the other nodes are 1 ... NodeCount-1, and the generator reaches them
// with 1 + x % (NodeCount - 1).
const int NodeCount = 200;
const int AppCount = 2000;
const int LocalAppCount = 1000; // applications 1 ... 1000 run on this node

// Processor time of the whole process, all threads, in milliseconds. For example, 2 s and
// 500,000,000 ns give 2500.
double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Adds the bytes in ordinary allocated chunks (uordblks) to the bytes in mmapped blocks (hblkhd),
// so large allocations that malloc serves by mmap are counted too.
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The second field of statm is the resident page count, multiplied here by the page size: "1000
// 250 ..." with 4096-byte pages gives 1,024,000. Returns 0 when the file cannot be opened or has
// fewer than two fields.
std::size_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toULongLong() * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The root name serves as both the opening and the closing tag, with the records placed between
// them.
QByteArray document(const char *root, const QByteArray &records)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + root + ">\n" + records + "</" + root + ">\n";
}

// Index 0 is this host, so its records count as local. Others are zero-padded to three digits: 7
// gives node007.
QByteArray nodeName(int i, const QByteArray &host)
{
    return i == 0 ? host : "node" + QByteArray::number(i).rightJustified(3, '0');
}

// Writes the five model files; returns their total size in bytes.
qint64 writeModel(const QString &dir, const QByteArray &host, int procs)
{
    QByteArray locations;
    for (int l = 1; l <= 10; ++l)
        locations += "  <RECORD LOCATION_ID=\"" + QByteArray::number(l) + "\" DOMAIN_ID=\"" + QByteArray::number(1 + l % 3) + "\"/>\n";

    QByteArray nodes;
    for (int i = 0; i < NodeCount; ++i)
        nodes += "  <RECORD NODE_NAME=\"" + nodeName(i, host) + "\" IS_USED=\"1\" NODE_TYPE=\"" + QByteArray::number(1 + i % 2)
                 + "\" LOCATION_ID=\"" + QByteArray::number(1 + i % 10) + "\"/>\n";

    QByteArray apps;
    for (int a = 1; a <= AppCount; ++a)
        apps += "  <RECORD APP_ID=\"" + QByteArray::number(a) + "\" TAG_NAME=\"app" + QByteArray::number(a)
                + "\" DESCRIPTION=\"应用" + QByteArray::number(a) + "\"/>\n";

    QByteArray deploy;
    for (int a = 1; a <= AppCount; ++a) {
        // Applications 1 ... 1000 take this host as NODE1. The rest take 1 + a % 199: a = 1500
        // gives node108. NODE2 and NODE3 always fall in 1 ... 199, never on the host.
        const int first = a <= LocalAppCount ? 0 : 1 + a % (NodeCount - 1);
        deploy += "  <RECORD APP_ID=\"" + QByteArray::number(a) + "\" NUM=\"3\" NODE1=\"" + nodeName(first, host)
                  + "\" NODE2=\"" + nodeName(1 + (a * 7) % (NodeCount - 1), host) + "\" NODE3=\""
                  + nodeName(1 + (a * 13) % (NodeCount - 1), host) + "\"/>\n";
    }

    QByteArray processes;
    // For N = 2000, foreign is 500, so 2,500 records are written.
    const int foreign = procs / 4;
    for (int i = 0; i < procs + foreign; ++i) {
        // Every fifth record belongs to an application of other nodes.
        const bool local = i % 5 != 4 || i / 5 >= foreign;
        // For the three sizes used, procs + foreign equals 5 × foreign. Every record with i % 5 ==
        // 4 then has i / 5 < foreign, so exactly foreign records are foreign. Local records cycle
        // through applications 1 ... 1000. Foreign ones use 1001 + i % 1000, so i = 4 gives 1005.
        const int app = local ? 1 + i % LocalAppCount : LocalAppCount + 1 + i % (AppCount - LocalAppCount);
        processes += "  <RECORD APP_ID=\"" + QByteArray::number(app) + "\" PROC_NAME=\"process_" + QByteArray::number(i)
                     + "\" DESCRIPTION=\"进程服务" + QByteArray::number(i) + "\" NOT_USED=\"0\"/>\n";
    }

    // Each file takes its root element's name plus .xml.
    const QByteArray files[][2] = {
        {"SYS_MODEL_LOCATION_INFO", document("SYS_MODEL_LOCATION_INFO", locations)},
        {"SYS_MODEL_NODE_INFO", document("SYS_MODEL_NODE_INFO", nodes)},
        {"SYS_MODEL_APP_INFO", document("SYS_MODEL_APP_INFO", apps)},
        {"SYS_MODEL_DEPLOY_INFO", document("SYS_MODEL_DEPLOY_INFO", deploy)},
        {"SYS_MODEL_PROCESS_INFO", document("SYS_MODEL_PROCESS_INFO", processes)},
    };
    qint64 total = 0;
    // Stops at the first failed write and returns -1. Files written before that stay on disk.
    for (const auto &file : files) {
        if (!writeFile(dir + QLatin1Char('/') + QString::fromLatin1(file[0]) + QStringLiteral(".xml"), file[1]))
            return -1;
        total += file[1].size();
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray host = QByteArray::fromStdString(boost::asio::ip::host_name());
    const QString startDir = QDir::currentPath();

    std::printf("bench_model: %d nodes, %d applications (%d on this node), N processes of this node + N/4 of others\n",
                NodeCount, AppCount, LocalAppCount);
    std::printf("loadModel: wall-clock and processor time of one reload, best and median of 7\n");
    std::printf("%7s %9s %10s %10s %10s %10s %14s %11s %10s %9s\n", "N", "files KB", "wall min", "wall med",
                "cpu min", "cpu med", "store heap KB", "bytes/proc", "RSS +KB", "procCount");

    // Each size gets a fresh temporary home, so no model files carry over from the previous size.
    for (int procs : {2000, 5000, 20000}) {
        QTemporaryDir dir;
        DemoHome::Options options;
        options.root = dir.path();
        options.hostName = QString::fromUtf8(host);
        DemoHome home(options);
        if (!dir.isValid() || !home.write()) {
            std::fprintf(stderr, "cannot write a home: %s\n", qPrintable(home.errorString()));
            return 1;
        }
        const qint64 fileBytes = writeModel(dir.path() + QStringLiteral("/data/sys_model_info"), host, procs);
        if (fileBytes < 0) {
            std::fprintf(stderr, "cannot write the model\n");
            return 1;
        }
        // The platform home and the working directory are set before DataMng::instance() is called
        // below.
        qputenv(tarn_public::PlatformHome::EnvVar, dir.path().toLocal8Bit());
        QDir::setCurrent(home.binDir());

        // Frees unused heap first, so the buffers from writeModel and the previous size disturb
        // the baseline less.
        malloc_trim(0);
        const std::size_t heapBefore = heapInUse();
        const std::size_t rssBefore = residentBytes();
        // The heap and resident growth across instance() are counted as the store's footprint.
        DataMng *data = DataMng::instance();
        const std::size_t heapAfter = heapInUse();
        const std::size_t rssAfter = residentBytes();
        const int count = data->getProcCount();

        std::vector<double> times;
        std::vector<double> cpuTimes;
        // Seven reloads. After sorting, front() is the best time and index 3 is the median.
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer timer;
            const double cpuStart = cpuMilliseconds();
            timer.start();
            data->loadModel();
            times.push_back(timer.nsecsElapsed() / 1e6);
            cpuTimes.push_back(cpuMilliseconds() - cpuStart);
        }
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        // Clamped to 0 when the heap shrank, because size_t subtraction would otherwise wrap.
        const std::size_t storeBytes = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
        // The resident difference is cast to ssize_t, so a shrink prints as a negative number.
        // bytes/proc prints 0 when no process was counted.
        std::printf("%7d %9lld %8.1fms %8.1fms %8.1fms %8.1fms %14zu %11zu %10zd %9d\n", procs, fileBytes / 1024,
                    times.front(), times[times.size() / 2], cpuTimes.front(), cpuTimes[cpuTimes.size() / 2],
                    storeBytes / 1024, count ? storeBytes / count : 0,
                    static_cast<ssize_t>(rssAfter - rssBefore) / 1024, count);
        DataMng::release();
        // Restores the starting directory before the temporary directory is removed at the end of
        // this iteration.
        QDir::setCurrent(startDir);
    }
    return 0;
}
