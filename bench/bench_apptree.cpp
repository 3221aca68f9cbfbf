// Cost of one application-page refresh tick (AppMngForm::updateAppTree).
//   bench_apptree [TICKS [--indexed-only]]     (default 50 timed ticks per case)
// A temporary platform home whose model has 200 used nodes with 25
// applications each: 5,000 application rows, and a published list of 5,000
// live entries in the order the refresher publishes them (node by node). The
// page is shown offscreen, as on the first tab. It prints the time of one
// tick, with every row changing its state (running master, then standby) and
// with nothing changing, and, for comparison, the same tick done with one
// linear search per entry (first node row by its text, then the first
// application row by its id), as the page once did.

#include "model/DataMng.h"
#include "model/SharedConstants.h"
#include "platform/util/PlatformHome.h"
#include "sim/DemoHome.h"
#include "supervision/AppMngForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int Nodes = 200;
const int Apps = 25;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool writeModel(const QString &dir)
{
    QByteArray nodes = "<SYS_MODEL_NODE_INFO>\n";
    for (int n = 0; n < Nodes; ++n)
        nodes += QStringLiteral("<RECORD NODE_NAME=\"node-%1\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"1\"/>\n")
                     .arg(n, 3, 10, QLatin1Char('0'))
                     .toUtf8();
    nodes += "</SYS_MODEL_NODE_INFO>\n";
    QByteArray apps = "<SYS_MODEL_APP_INFO>\n";
    QByteArray deploy = "<SYS_MODEL_DEPLOY_INFO>\n";
    for (int a = 1; a <= Apps; ++a) {
        apps += QStringLiteral("<RECORD APP_ID=\"%1\" TAG_NAME=\"app%1\" DESCRIPTION=\"应用%1\"/>\n").arg(a).toUtf8();
        if (a == BASE_APP_ID)
            continue; // every used node runs it
        deploy += QStringLiteral("<RECORD APP_ID=\"%1\" NUM=\"%2\"").arg(a).arg(Nodes).toUtf8();
        for (int n = 0; n < Nodes; ++n)
            deploy += QStringLiteral(" NODE%1=\"node-%2\"").arg(n + 1).arg(n, 3, 10, QLatin1Char('0')).toUtf8();
        deploy += "/>\n";
    }
    apps += "</SYS_MODEL_APP_INFO>\n";
    deploy += "</SYS_MODEL_DEPLOY_INFO>\n";
    return writeFile(dir + QStringLiteral("/SYS_MODEL_NODE_INFO.xml"), nodes)
        && writeFile(dir + QStringLiteral("/SYS_MODEL_APP_INFO.xml"), apps)
        && writeFile(dir + QStringLiteral("/SYS_MODEL_DEPLOY_INFO.xml"), deploy)
        && writeFile(dir + QStringLiteral("/SYS_MODEL_PROCESS_INFO.xml"), "<SYS_MODEL_PROCESS_INFO/>\n");
}

std::vector<nodedeck::SApp> liveList(bool master)
{
    std::vector<nodedeck::SApp> list;
    for (int n = 0; n < Nodes; ++n) {
        for (int a = 1; a <= Apps; ++a) {
            nodedeck::SApp app;
            app.nodeName = QStringLiteral("node-%1").arg(n, 3, 10, QLatin1Char('0')).toStdString();
            app.appId = a;
            app.isActive = RUN_STATE_RUNNING;
            app.isMaster = master ? 1 : 0;
            app.isSlave = master ? 0 : 1;
            list.push_back(app);
        }
    }
    return list;
}

// The tick with one linear search per entry, for comparison.
void linearTick(QTreeWidget *tree)
{
    const std::vector<nodedeck::SApp> apps = DataMng::instance()->getRunApps();
    for (const nodedeck::SApp &app : apps) {
        const QString node = QString::fromStdString(app.nodeName);
        QTreeWidgetItem *nodeRow = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !nodeRow; ++i) {
            if (tree->topLevelItem(i)->text(0) == node)
                nodeRow = tree->topLevelItem(i);
        }
        if (!nodeRow)
            continue;
        QTreeWidgetItem *row = nullptr;
        for (int j = 0; j < nodeRow->childCount() && !row; ++j) {
            if (nodeRow->child(j)->data(0, Qt::UserRole).toInt() == app.appId)
                row = nodeRow->child(j);
        }
        if (!row)
            continue;
        row->setText(1, AppMngForm::tr("运行中"));
        row->setForeground(1, QBrush(Qt::darkGreen));
        row->setText(2, app.isMaster == 1 ? AppMngForm::tr("主") : AppMngForm::tr("备"));
        row->setForeground(2, QBrush(Qt::darkGreen));
        row->setData(1, Qt::UserRole, app.isActive);
    }
    tree->expandAll();
}

template <typename Tick>
double timeTicks(int ticks, bool changing, Tick tick)
{
    std::vector<double> times;
    const std::vector<nodedeck::SApp> masters = liveList(true);
    const std::vector<nodedeck::SApp> standbys = liveList(false);
    for (int i = 0; i < ticks; ++i) {
        DataMng::instance()->setRunApps(changing && i % 2 ? standbys : masters);
        QElapsedTimer timer;
        timer.start();
        tick();
        times.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents(); // the repaint, outside the tick
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(1, atoi(argv[1])) : 50;

    QTemporaryDir dir;
    DemoHome::Options options;
    options.root = dir.path();
    DemoHome home(options);
    if (!dir.isValid() || !home.write() || !writeModel(dir.path() + QStringLiteral("/data/sys_model_info"))) {
        std::fprintf(stderr, "cannot write the home: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    qputenv(tarn_public::PlatformHome::EnvVar, dir.path().toLocal8Bit());
    QDir::setCurrent(dir.path() + QStringLiteral("/bin/x64"));

    DataMng::instance();
    AppMngForm form;
    form.resize(450, 600);
    form.show();
    QCoreApplication::processEvents();
    int rows = 0;
    for (int i = 0; i < form.tree()->topLevelItemCount(); ++i)
        rows += form.tree()->topLevelItem(i)->childCount();
    std::printf("application rows: %d on %d nodes; live entries: %d\n", rows, form.tree()->topLevelItemCount(),
                Nodes * Apps);

    const double indexedChanging = timeTicks(ticks, true, [&] { form.updateAppTree(); });
    const double indexedSteady = timeTicks(ticks, false, [&] { form.updateAppTree(); });
    const bool compare = !(argc > 2 && qstrcmp(argv[2], "--indexed-only") == 0);
    const double linearChanging = compare ? timeTicks(ticks, true, [&] { linearTick(form.tree()); }) : 0;
    const double linearSteady = compare ? timeTicks(ticks, false, [&] { linearTick(form.tree()); }) : 0;
    std::printf("updateAppTree, indexed lookups:  %8.2f ms every row changing, %8.2f ms nothing changing (median of %d)\n",
                indexedChanging, indexedSteady, ticks);
    std::printf("linear search per entry:         %8.2f ms every row changing, %8.2f ms nothing changing\n",
                linearChanging, linearSteady);
    std::printf("goal: one tick <= 5 ms\n");
    form.close();
    DataMng::release();
    return 0;
}
