// Cost of one process-page refresh (ProcMngForm::updateProcTree).
//   bench_proctree [ROWS] [TICKS]     (default 5000 rows, 30 timed ticks)
// A temporary home holds a model of ROWS processes of this node; the data
// store publishes ROWS running processes of this node and as many of another
// node (the refresher publishes the rows of every node). Each tick publishes
// new processor and memory figures for every process, so every row changes.
// Prints the tick (the update itself) and the repaint that follows it, with
// the page shown on the offscreen platform. Times are the processor time of
// the GUI thread (CLOCK_THREAD_CPUTIME_ID), so that other programs running on
// a busy machine do not count; the wall-clock median is printed beside.

#include "model/DataMng.h"
#include "sim/DemoHome.h"
#include "supervision/ProcMngForm.h"
#include "platform/util/PlatformHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

bool writeModel(const QString &root, int rows)
{
    QFile file(root + QStringLiteral("/data/sys_model_info/SYS_MODEL_PROCESS_INFO.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SYS_MODEL_PROCESS_INFO>\n";
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("    <RECORD APP_ID=\"%1\" PROC_NAME=\"proc_%2\" DESCRIPTION=\"进程%2\" NOT_USED=\"0\"/>\n")
                    .arg(2 + i % 2)
                    .arg(i)
                    .toUtf8();
    text += "</SYS_MODEL_PROCESS_INFO>\n";
    return file.write(text) == text.size();
}

// Processor time of this thread in milliseconds.
double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int ticks = argc > 2 ? std::max(1, atoi(argv[2])) : 30;

    QTemporaryDir dir;
    DemoHome::Options options;
    options.root = dir.path();
    DemoHome home(options);
    if (!dir.isValid() || !home.write() || !writeModel(dir.path(), rows)) {
        std::fprintf(stderr, "cannot write a home\n");
        return 1;
    }
    qputenv(tarn_public::PlatformHome::EnvVar, dir.path().toLocal8Bit());
    QDir::setCurrent(home.binDir());
    DataMng *data = DataMng::instance();
    const std::string host = data->getHostName().toStdString();

    ProcMngForm form;
    form.resize(900, 600);
    form.show();
    app.processEvents();
    const int shown = form.findChild<QTreeWidget *>()->topLevelItem(0)->childCount();

    std::vector<nodedeck::SProcess> published;
    for (const std::string &node : {host, std::string("scada-b")}) {
        for (int i = 0; i < rows; ++i) {
            nodedeck::SProcess p;
            p.nodeName = node;
            p.appId = 2 + i % 2;
            p.procName = "proc_" + std::to_string(i);
            p.procParam = "-a scada";
            p.procId = 1000 + i;
            p.isStartup = 1;
            p.isMaster = node == host ? 1 : 0;
            p.isSlave = node == host ? 0 : 1;
            published.push_back(p);
        }
    }

    std::vector<double> tick, paint, wall;
    for (int t = 0; t < ticks + 3; ++t) {
        float total = 0;
        for (nodedeck::SProcess &p : published) {
            p.cpu = float((t * 7 + p.procId) % 100) / 1000;
            p.memory = float((t * 13 + p.procId) % 400) / 10;
            total += p.memory;
        }
        data->setRunProcs(published, total);
        QElapsedTimer timer;
        timer.start();
        double cpu = threadMs();
        form.updateProcTree();
        const double tickMs = threadMs() - cpu;
        const double wallMs = timer.nsecsElapsed() / 1e6;
        cpu = threadMs();
        app.processEvents();
        const double paintMs = threadMs() - cpu;
        if (t >= 3) { // the first ticks fill the rows
            tick.push_back(tickMs);
            paint.push_back(paintMs);
            wall.push_back(wallMs);
        }
    }
    std::printf("process page refresh, %d rows shown, %zu rows published, %d timed ticks, every row changed\n",
                shown, published.size(), ticks);
    std::printf("  updateProcTree   median %7.2f ms   min %7.2f   max %7.2f   (goal <= 5 ms; wall median %.2f)\n",
                median(tick), *std::min_element(tick.begin(), tick.end()), *std::max_element(tick.begin(), tick.end()),
                median(wall));
    std::printf("  repaint after    median %7.2f ms\n", median(paint));

    // Unchanged figures: the usual tick of an idle platform.
    std::vector<double> still;
    for (int t = 0; t < ticks; ++t) {
        const double cpu = threadMs();
        form.updateProcTree();
        still.push_back(threadMs() - cpu);
        app.processEvents();
    }
    std::printf("  unchanged tick   median %7.2f ms\n", median(still));
    DataMng::release();
    return 0;
}
