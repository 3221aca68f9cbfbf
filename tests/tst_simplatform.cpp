// The simulated platform end to end: node_conductor and the process program
// installed in a test home, run as real processes against the real-time
// database (an SQLite file) and seen through the database client (as the
// platform itself sees the tables, loaded or not; the launcher's own client
// reaches them only while the base database is loaded), the database lock
// query and the process table.

#include "platform/rdb/CAppDbLock.h"
#include "platform/util/CFileUtil.h"
#include "platform/util/CProcUtil.h"
#include "platform/rdb/CRdbMngIntereface.h"
#include "platform/rdb/CRdbNetApi.h"
#include "platform/rdb/CRdbSettings.h"
#include "model/ModelLoader.h"
#include "model/NodeModel.h"
#include "platform/util/PlatformHome.h"
#include "sim/SimProcInfo.h"
#include "sim/SimRunTables.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <boost/asio/ip/host_name.hpp>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <tuple>

using namespace tarn_idlfile;
using tarn_dbms::CRdbMngIntereface;

namespace {

const char *const SecondNode = "scada-b";

struct ProcState
{
    int appId = 0;
    QString node;
    QString name;
    QString param;
    qint64 pid = 0;
    int isStartup = 0;
    int toQuit = 0;
    int isQuit = 0;
    int isMaster = 0;
    int isSlave = 0;
};

struct AppState
{
    int isActive = 0;
    int isMaster = 0;
    int isSlave = 0;
};

// Key of a process: node, application, name.
using ProcKey = std::tuple<QString, int, QString>;

std::string hostName()
{
    boost::system::error_code ec;
    return boost::asio::ip::host_name(ec);
}

QString host()
{
    return QString::fromStdString(hostName());
}

// The run-state tables as the launcher's refresher reads them.
std::map<ProcKey, ProcState> readProcesses()
{
    tarn_dbms::CRdbNetApi api;
    api.setPlatformInternal(true); // the platform's own view, loaded or not
    api.connect(1, 1);
    RdbRet ret;
    std::map<ProcKey, ProcState> rows;
    if (!api.queryTotal("sys_run_proc_info",
                        {"app_id", "node_name", "proc_name", "proc_param", "proc_id", "is_startup", "to_quit",
                         "is_quit", "is_master", "is_slave"},
                        ret, false, false)) {
        qWarning("process table: %s", api.getErr().c_str());
        return rows;
    }
    for (int i = 0; i < ret.msgrecord_size(); ++i) {
        const RdbRecord &r = ret.msgrecord(i);
        ProcState p;
        p.appId = r.msgvaluearray(0).nvalue();
        p.node = QString::fromStdString(r.msgvaluearray(1).strvalue());
        p.name = QString::fromStdString(r.msgvaluearray(2).strvalue());
        p.param = QString::fromStdString(r.msgvaluearray(3).strvalue());
        p.pid = r.msgvaluearray(4).lvalue();
        p.isStartup = r.msgvaluearray(5).nvalue();
        p.toQuit = r.msgvaluearray(6).nvalue();
        p.isQuit = r.msgvaluearray(7).nvalue();
        p.isMaster = r.msgvaluearray(8).nvalue();
        p.isSlave = r.msgvaluearray(9).nvalue();
        rows[ProcKey(p.node, p.appId, p.name)] = p;
    }
    return rows;
}

std::map<std::pair<QString, int>, AppState> readApps()
{
    tarn_dbms::CRdbNetApi api;
    api.setPlatformInternal(true); // the platform's own view, loaded or not
    api.connect(1, 1);
    RdbRet ret;
    std::map<std::pair<QString, int>, AppState> rows;
    if (!api.queryTotal("sys_run_redundancy_info", {"app_id", "node_name", "is_active", "is_master", "is_slave"},
                        ret, false, false))
        return rows;
    for (int i = 0; i < ret.msgrecord_size(); ++i) {
        const RdbRecord &r = ret.msgrecord(i);
        AppState a;
        a.isActive = r.msgvaluearray(2).nvalue();
        a.isMaster = r.msgvaluearray(3).nvalue();
        a.isSlave = r.msgvaluearray(4).nvalue();
        rows[{QString::fromStdString(r.msgvaluearray(1).strvalue()), r.msgvaluearray(0).nvalue()}] = a;
    }
    return rows;
}

// The processes of a node as the launcher's model loader gives them.
std::vector<nodedeck::SProcess> modelProcesses(const QString &node)
{
    NodeModel model;
    const ModelLoader loader(tarn_public::PlatformHome::modelDir(), node);
    loader.loadLocInfo(model);
    loader.loadUsedNode(model);
    loader.loadModelAppInfo(model);
    loader.loadModelDeployInfo(model);
    loader.loadLocalProcInfo(model);
    return model.modelProcs;
}

ProcKey keyOf(const nodedeck::SProcess &p)
{
    return ProcKey(QString::fromStdString(p.nodeName), p.appId, QString::fromStdString(p.procName));
}

// The stop request of the launcher's process commands: to_quit 1 for one process.
bool requestQuit(const QString &node, const QString &proc, int appId)
{
    SimRunTables tables;
    return tables.requestQuit(node.toStdString(), appId, proc.toStdString());
}

// Whether a client outside the platform (the launcher's) can read the tables.
bool launcherCanRead()
{
    tarn_dbms::CRdbNetApi api;
    api.connect(1, 1);
    RdbRet ret;
    const bool read = api.queryTotal("sys_run_redundancy_info", {"app_id"}, ret, false, false);
    return read && ret.msgrecord_size() >= 0;
}

bool alive(qint64 pid)
{
    return SimProcInfo::isAlive(pid);
}

// One process's row; appId -1 when there is none.
ProcState procRow(const ProcKey &key)
{
    const auto rows = readProcesses();
    const auto it = rows.find(key);
    if (it != rows.end())
        return it->second;
    ProcState none;
    none.appId = -1;
    return none;
}

qint64 pidIn(const std::map<ProcKey, ProcState> &rows, const ProcKey &key)
{
    const auto it = rows.find(key);
    return it != rows.end() ? it->second.pid : 0;
}

ProcState procRow(const QString &node, int appId, const char *name)
{
    return procRow(ProcKey(node, appId, QLatin1String(name)));
}

// One application's row; isActive -1 when there is none.
AppState appRow(const QString &node, int appId)
{
    const auto rows = readApps();
    const auto it = rows.find({node, appId});
    return it != rows.end() ? it->second : AppState{-1, -1, -1};
}

// Programs of the test's home still running are ended however the test ends,
// even by an exception that Qt Test does not survive.
QString s_programFolder;

void endPrograms()
{
    if (s_programFolder.isEmpty())
        return;
    const std::vector<qint64> pids = SimProcInfo::runningFrom(s_programFolder);
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    SimProcInfo::waitForEnd(pids, 5000);
}

[[noreturn]] void endProgramsAndTerminate()
{
    endPrograms();
    std::abort();
}

} // namespace

class TestSimPlatform : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void systemStartAndStop();
    void oneApplication();
    void refusedRequests_data();
    void refusedRequests();
    void killedProcessIsCorrectedByStop();
    void quitRequestAndDirectStart();
    void endingProcessLeavesATakenRowAlone();
    void stubbornProcessIsKilled();
    void secondNode();
    void failuresAreReported();
    void strayDaemonIsEnded();
    void standInsNoteThatTheyRan_data();
    void standInsNoteThatTheyRan();

private:
    // Runs node_conductor of the home; its exit code, -1 when it crashed or hung.
    int conductor(const QStringList &arguments, QStringList *lines = nullptr);
    void setStopTimeout(int seconds);
    // Ends every process that runs from the home's program folder.
    void killAll();

    std::unique_ptr<TestHome> m_home;
};

void TestSimPlatform::init()
{
    killAll();
    std::set_terminate(endProgramsAndTerminate);
    m_home = std::make_unique<TestHome>();
    s_programFolder = m_home->path(QStringLiteral("bin/x64"));
    QVERIFY(m_home->isValid());
    QVERIFY2(QFileInfo(m_home->path(QStringLiteral("bin/x64/node_conductor"))).isExecutable(),
             "the simulated platform is not installed in the test home");
}

void TestSimPlatform::cleanup()
{
    killAll();
    m_home.reset();
}

void TestSimPlatform::cleanupTestCase()
{
    killAll();
}

void TestSimPlatform::killAll()
{
    endPrograms();
    s_programFolder.clear();
}

int TestSimPlatform::conductor(const QStringList &arguments, QStringList *lines)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(m_home->path(QStringLiteral("bin/x64/node_conductor")), arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    if (lines)
        *lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QByteArray err = process.readAllStandardError();
    if (!err.isEmpty())
        qInfo("node_conductor %s: %s", qPrintable(arguments.join(' ')), err.constData());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestSimPlatform::setStopTimeout(int seconds)
{
    QVERIFY(m_home->writeFile(QStringLiteral("conf/platform/node_conductor.xml"),
                              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
                                             "    <module name=\"node_conductor\">\n"
                                             "        <item key=\"verify_ip\" value=\"1\"/>\n"
                                             "        <item key=\"start_timeout\" value=\"60\"/>\n"
                                             "        <item key=\"stop_timeout\" value=\"%1\"/>\n"
                                             "    </module>\n</root>\n")
                                  .arg(seconds)
                                  .toUtf8()));
}

void TestSimPlatform::systemStartAndStop()
{
    const std::vector<nodedeck::SProcess> model = modelProcesses(host());
    QVERIFY(model.size() >= 3);

    QStringList lines;
    QCOMPARE(conductor({}, &lines), 0);
    // One line per process and a closing one; the base database comes up first.
    QCOMPARE(lines.size(), int(model.size()) + 1);
    QVERIFY2(lines.first().contains(QLatin1String("rtdb_daemon (base)")), qPrintable(lines.first()));

    // The conductor has ended; every process of this node runs on its own.
    auto rows = readProcesses();
    std::vector<qint64> pids;
    for (const nodedeck::SProcess &p : model) {
        const auto it = rows.find(keyOf(p));
        QVERIFY2(it != rows.end(), p.procName.c_str());
        const ProcState &row = it->second;
        QCOMPARE(row.isStartup, 1);
        QVERIFY2(alive(row.pid), p.procName.c_str());
        QCOMPARE(SimProcInfo::commandName(row.pid), row.name);
        QCOMPARE(SimProcInfo::sessionId(row.pid), row.pid); // detached: a session of its own
        QCOMPARE(std::make_pair(row.isMaster, row.isSlave), std::make_pair(1, 0));
        QVERIFY(!row.param.isEmpty());
        pids.push_back(row.pid);
    }
    QCOMPARE(rows.size(), model.size());
    for (int appId : {1, 2, 3}) {
        const AppState app = appRow(host(), appId);
        QCOMPARE(app.isActive, 1);
        QCOMPARE(std::make_pair(app.isMaster, app.isSlave), std::make_pair(1, 0));
    }
    QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
    QVERIFY(CRdbMngIntereface::isLoadAppDb("scada"));
    QVERIFY(launcherCanRead());

    QCOMPARE(conductor({QStringLiteral("-s")}, &lines), 0);
    // The tables live in the base database: once it is unloaded, a client
    // outside the platform, such as the launcher, reaches nothing.
    QVERIFY(!launcherCanRead());
    QCOMPARE(lines.size(), int(model.size()) + 1);
    rows = readProcesses();
    for (const auto &entry : rows) {
        QCOMPARE(entry.second.isStartup, 0);
        QCOMPARE(entry.second.isQuit, 1);
    }
    for (const auto &entry : readApps())
        QCOMPARE(entry.second.isActive, 0);
    for (const char *db : {"base", "scada", "history"})
        QVERIFY2(!CRdbMngIntereface::isLoadAppDb(db), db);
    for (qint64 pid : pids)
        QVERIFY(!alive(pid));
    QVERIFY(SimProcInfo::runningFrom(m_home->path(QStringLiteral("bin/x64"))).empty());
}

void TestSimPlatform::oneApplication()
{
    QCOMPARE(conductor({}), 0);
    const auto before = readProcesses();

    QCOMPARE(conductor({QStringLiteral("-s"), QStringLiteral("-a"), QStringLiteral("scada")}), 0);
    auto rows = readProcesses();
    for (const auto &entry : rows) {
        const ProcState &row = entry.second;
        if (row.appId == 2) {
            QCOMPARE(row.isStartup, 0);
            QVERIFY(!alive(pidIn(before, entry.first)));
        } else {
            QCOMPARE(row.isStartup, 1);
            QCOMPARE(row.pid, pidIn(before, entry.first));
            QVERIFY(alive(row.pid));
        }
    }
    QVERIFY(!CRdbMngIntereface::isLoadAppDb("scada"));
    QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
    QCOMPARE(appRow(host(), 1).isActive, 1);
    QCOMPARE(appRow(host(), 2).isActive, 0);
    QCOMPARE(appRow(host(), 3).isActive, 1);

    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("scada")}), 0);
    rows = readProcesses();
    for (const auto &entry : rows) {
        QCOMPARE(entry.second.isStartup, 1);
        QVERIFY(alive(entry.second.pid));
        QCOMPARE(entry.second.pid != pidIn(before, entry.first), entry.second.appId == 2);
    }
    QVERIFY(CRdbMngIntereface::isLoadAppDb("scada"));
    QCOMPARE(appRow(host(), 2).isActive, 1);

    // Starting what runs changes nothing.
    QStringList lines;
    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("scada")}, &lines), 0);
    for (const auto &entry : readProcesses())
        QCOMPARE(entry.second.pid, pidIn(rows, entry.first));
}

void TestSimPlatform::refusedRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("start of an unknown application") << QStringList{"-a", "nosuch"} << 1;
    QTest::newRow("stop of an unknown application") << QStringList{"-s", "-a", "nosuch"} << 1;
    QTest::newRow("application of another node") << QStringList{"--node", SecondNode, "-a", "history"} << 1;
    QTest::newRow("node not in the model") << QStringList{"--node", "ghost"} << 1;
    QTest::newRow("unknown option") << QStringList{"-x"} << 64;
    QTest::newRow("no tag after -a") << QStringList{"-a"} << 64;
}

void TestSimPlatform::refusedRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QCOMPARE(conductor(arguments), exitCode);
    QVERIFY(SimProcInfo::runningFrom(m_home->path(QStringLiteral("bin/x64"))).empty());
}

void TestSimPlatform::killedProcessIsCorrectedByStop()
{
    QCOMPARE(conductor({}), 0);
    const ProcKey daemon(host(), 1, QStringLiteral("rtdb_daemon"));
    const qint64 pid = procRow(daemon).pid;
    QVERIFY(alive(pid));

    QVERIFY2(pid > 1, "no live pid to signal"); // kill(0|-1) would reach far more than one process
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    QTRY_VERIFY(!alive(pid));
    QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
    QCOMPARE(procRow(daemon).isStartup, 1); // nobody told the table
    QVERIFY(!launcherCanRead()); // but outside the platform nobody reads it

    QCOMPARE(conductor({QStringLiteral("-s")}), 0);
    const ProcState row = procRow(daemon);
    QCOMPARE(row.isStartup, 0);
    QCOMPARE(row.isQuit, 1);
    QVERIFY(SimProcInfo::runningFrom(m_home->path(QStringLiteral("bin/x64"))).empty());

    // The next start finds the database free.
    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("base")}), 0);
    QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
}

void TestSimPlatform::quitRequestAndDirectStart()
{
    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("scada")}), 0);
    const ProcKey calc(host(), 2, QStringLiteral("scada_calc"));
    const ProcState running = procRow(calc);

    // The launcher's stop: to_quit 1, then the process is seen gone.
    QVERIFY(requestQuit(host(), QStringLiteral("scada_calc"), 2));
    QTRY_VERIFY_WITH_TIMEOUT(!alive(running.pid) && procRow(calc).isStartup == 0, 2000);
    QCOMPARE(procRow(calc).isQuit, 1);

    // The launcher's start: the program with the row's parameter, on its own.
    const std::string path = tarn_public::CFileUtil::getPathOfBinFile("scada_calc");
    QVERIFY(!path.empty());
    QVERIFY(tarn_public::CProcUtil::startProcess(path, "scada_calc", running.param.toStdString(), false, false));
    QTRY_VERIFY(procRow(calc).isStartup == 1);
    const ProcState again = procRow(calc);
    QVERIFY(again.pid != running.pid);
    QVERIFY(alive(again.pid));
    QCOMPARE(again.param, running.param);
    QCOMPARE(again.toQuit, 0);
    QCOMPARE(std::make_pair(again.isMaster, again.isSlave), std::make_pair(1, 0));

    // A second copy of a running process refuses to run.
    QProcess copy;
    copy.start(QString::fromStdString(path), QProcess::splitCommand(running.param));
    QVERIFY(copy.waitForFinished(10000));
    QCOMPARE(copy.exitCode(), 1);
    QCOMPARE(procRow(calc).pid, again.pid);

    // SIGTERM ends it just as well.
    QVERIFY2(again.pid > 1, "no live pid to signal"); // kill(0|-1) would reach far more than one process
    ::kill(static_cast<pid_t>(again.pid), SIGTERM);
    QTRY_VERIFY(!alive(again.pid));
    QCOMPARE(procRow(calc).isStartup, 0);
    QCOMPARE(procRow(calc).isQuit, 1);
}

void TestSimPlatform::endingProcessLeavesATakenRowAlone()
{
    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("scada")}), 0);
    const ProcKey calc(host(), 2, QStringLiteral("scada_calc"));
    const ProcState running = procRow(calc);
    QVERIFY2(running.pid > 1 && alive(running.pid), "no live pid to signal");

    // Meanwhile another process of the name has registered the row as its own.
    const qint64 other = QCoreApplication::applicationPid();
    SimRunTables tables;
    QVERIFY2(tables.registerProcess(hostName(), 2, "scada_calc", running.param.toStdString(), other, true),
             tables.errorText().c_str());
    ::kill(static_cast<pid_t>(running.pid), SIGTERM);
    QTRY_VERIFY(!alive(running.pid));
    const ProcState row = procRow(calc);
    QCOMPARE(row.pid, other);
    QCOMPARE(row.isStartup, 1);
    QCOMPARE(row.isQuit, 0);
}

void TestSimPlatform::stubbornProcessIsKilled()
{
    setStopTimeout(1);
    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("scada")}), 0);
    const ProcKey collector(host(), 2, QStringLiteral("fe_collector"));
    const qint64 pid = procRow(collector).pid;
    QVERIFY2(pid > 1, "no live pid to signal"); // kill(0|-1) would reach far more than one process
    ::kill(static_cast<pid_t>(pid), SIGSTOP); // reads no more requests

    QStringList lines;
    QCOMPARE(conductor({QStringLiteral("-s"), QStringLiteral("-a"), QStringLiteral("scada")}, &lines), 0);
    QVERIFY(!alive(pid));
    QCOMPARE(procRow(collector).isStartup, 0);
    QVERIFY(!CRdbMngIntereface::isLoadAppDb("scada"));
    QVERIFY(SimProcInfo::runningFrom(m_home->path(QStringLiteral("bin/x64"))).empty());
    QCOMPARE(lines.filter(QLatin1String("fe_collector")).size(), 1);
}

void TestSimPlatform::secondNode()
{
    const QString second = QLatin1String(SecondNode);
    const std::vector<nodedeck::SProcess> model = modelProcesses(second);
    QVERIFY(!model.empty());

    QCOMPARE(conductor({QStringLiteral("--node"), second}), 0);
    for (const nodedeck::SProcess &p : model) {
        const ProcState row = procRow(keyOf(p));
        QCOMPARE(row.isStartup, 1);
        QVERIFY(alive(row.pid));
        QCOMPARE(std::make_pair(row.isMaster, row.isSlave), std::make_pair(0, 1));
        QVERIFY2(row.param.contains(second), qPrintable(row.param));
    }
    for (int appId : {1, 2}) {
        const AppState app = appRow(second, appId);
        QCOMPARE(app.isActive, 1);
        QCOMPARE(std::make_pair(app.isMaster, app.isSlave), std::make_pair(0, 1));
    }
    // The other node's databases are not this computer's.
    QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));

    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("base")}), 0);
    QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
    QCOMPARE(appRow(host(), 1).isMaster, 1);

    QCOMPARE(conductor({QStringLiteral("--node"), second, QStringLiteral("-s")}), 0);
    for (const auto &entry : readProcesses())
        QCOMPARE(entry.second.isStartup, entry.second.node == host() ? 1 : 0);
    QCOMPARE(appRow(second, 1).isActive, 0);
    QCOMPARE(appRow(host(), 1).isActive, 1);
    QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
}

void TestSimPlatform::failuresAreReported()
{
    // A program missing from the program folder: the rest still starts.
    QVERIFY(m_home->removeFile(QStringLiteral("bin/x64/his_writer")));
    QStringList lines;
    QCOMPARE(conductor({}, &lines), 1);
    QCOMPARE(lines.filter(QLatin1String("his_writer")).size(), 1);
    QCOMPARE(appRow(host(), 1).isActive, 1);
    QCOMPARE(appRow(host(), 2).isActive, 1);
    QVERIFY(appRow(host(), 3).isActive != 1);
    QCOMPARE(procRow(host(), 3, "rtdb_daemon").isStartup, 1);
    QCOMPARE(procRow(host(), 3, "his_writer").appId, -1);
    QCOMPARE(conductor({QStringLiteral("-s")}), 0);

    // An application whose database is held elsewhere: its daemon cannot
    // load it, and its other processes are not started.
    tarn_dbms::CAppDbLock held("scada");
    QVERIFY(held.lock());
    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("scada")}, &lines), 1);
    QCOMPARE(lines.filter(QLatin1String("fe_collector")).size(), 1);
    for (const char *proc : {"rtdb_daemon", "fe_collector", "scada_calc"})
        QCOMPARE(procRow(host(), 2, proc).isStartup, 0); // rows of the first start
    QCOMPARE(appRow(host(), 2).isActive, 0);
    QVERIFY(SimProcInfo::runningFrom(m_home->path(QStringLiteral("bin/x64"))).empty());
}

void TestSimPlatform::strayDaemonIsEnded()
{
    QCOMPARE(conductor({QStringLiteral("-a"), QStringLiteral("base")}), 0);
    const qint64 daemon = procRow(host(), 1, "rtdb_daemon").pid;

    // The table loses its rows; the base daemon still holds the database.
    {
        tarn_dbms::CRdbSettings settings;
        std::string error;
        QVERIFY(settings.load(error));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(settings.sqlitePath);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM sys_run_proc_info")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    // This test holds another application's database: a holder that is not
    // a daemon of the platform is never ended, and the stop says it failed.
    tarn_dbms::CAppDbLock held("history");
    QVERIFY(held.lock());

    QCOMPARE(conductor({QStringLiteral("-s")}), 1);
    QVERIFY(!alive(daemon));
    QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
    QVERIFY(held.isLocked());

    held.unlock();
    QCOMPARE(conductor({QStringLiteral("-s")}), 0);
}

void TestSimPlatform::standInsNoteThatTheyRan_data()
{
    QTest::addColumn<QString>("name");   // as the launcher names it
    QTest::addColumn<QString>("log");    // the log file it writes
    QTest::newRow("modelling tool") << "topology_designer" << "topology_designer.log";
    QTest::newRow("boot agent") << "deck_boot_agent" << "deck_boot_agent.log";
    QTest::newRow("operator interface") << "panel_viewer.bat" << "panel_viewer.sh.log";
    QTest::newRow("console") << "env_console.bat" << "env_console.sh.log";
    QTest::newRow("platform console") << "env_console-platform.bat" << "env_console-platform.sh.log";
    QTest::newRow("report composer") << "ReportComposer" << "ReportComposer.log";
}

void TestSimPlatform::standInsNoteThatTheyRan()
{
    QFETCH(QString, name);
    QFETCH(QString, log);
    const QString path = QString::fromStdString(tarn_public::CFileUtil::getPathOfBinFile(name.toStdString()));
    QVERIFY2(!path.isEmpty(), qPrintable(name));
    QCOMPARE(QProcess::execute(path, {QStringLiteral("-edit")}), 0);
    QFile file(m_home->path(QStringLiteral("log/") + log));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QVERIFY(file.readAll().contains("-edit"));
}

QTEST_GUILESS_MAIN(TestSimPlatform)
#include "tst_simplatform.moc"
