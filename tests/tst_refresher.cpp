// test-labels: threads
// The run-state refresher against a real SQLite run-state database and real
// child processes: what one period publishes, failed periods, the base-master
// flag, a change of host name, and the refresher on its own thread.

#include "supervision/BrushDataThread.h"
#include "platform/rdb/CRdbNetApi.h"
#include "model/DataMng.h"
#include "platform/util/PlatformHome.h"
#include "tests/support/TestChild.h"
#include "platform/rdb/CAppDbLock.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include <climits>
#include <sched.h>
#include <unistd.h>

using nodedeck::SApp;
using nodedeck::SProcess;

namespace {

// The run-state tables, written the way the platform would.
class RunTables
{
public:
    // Runs the platform API once so the run-state file and its tables exist, discards the query
    // result, then opens a second Qt connection named "runtables" on that same file so the tests
    // can write rows straight into it.
    RunTables()
    {
        tarn_dbms::CRdbNetApi api; // makes the tables
        api.connect(1, 1);
        tarn_idlfile::RdbRet ret;
        api.queryTotal("sys_run_proc_info", {"app_id"}, ret, false, false);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("runtables"));
        m_db.setDatabaseName(tarn_public::PlatformHome::runDir() + QStringLiteral("/rtdb.sqlite"));
        m_db.open();
    }
    // The handle is closed and emptied before removeDatabase, because Qt expects no QSqlDatabase
    // copy of a connection to remain when it is removed.
    ~RunTables()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("runtables"));
    }

    // Binds the values positionally in the order given. On failure it logs the driver's error and
    // returns false, so every caller wraps it in QVERIFY and a bad row fails the test at once.
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(m_db);
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec()) {
            qWarning("%s", qPrintable(query.lastError().text()));
            return false;
        }
        return true;
    }
    // The active, master and slave flags go in as integers, so a master row is (1, 1, 0) and a
    // slave row is (1, 0, 1).
    bool addApp(int app, const QString &node, int active, int master, int slave)
    {
        return exec(QStringLiteral("INSERT INTO sys_run_redundancy_info (app_id, node_name, is_active, is_master, "
                                   "is_slave) VALUES (?, ?, ?, ?, ?)"),
                    {app, node, active, master, slave});
    }
    // Every row gets the parameter "-x", which the first test expects back unchanged. Every row is
    // also marked not quitting and master.
    bool addProc(int app, const QString &node, const QString &name, qlonglong pid, int startup)
    {
        return exec(QStringLiteral("INSERT INTO sys_run_proc_info (app_id, node_name, proc_name, proc_param, proc_id, "
                                   "is_startup, to_quit, is_quit, is_master, is_slave) "
                                   "VALUES (?, ?, ?, '-x', ?, ?, 0, 0, 1, 0)"),
                    {app, node, name, pid, startup});
    }

private:
    QSqlDatabase m_db;
};

// Asked on every call, so after the host name is changed the keys below follow the new name.
QString hostName()
{
    return DataMng::instance()->getHostName();
}

// The published processes by "node/app/name".
QMap<QString, SProcess> publishedProcs(float *total = nullptr)
{
    // Starts at -1, so a caller can see whether getRunProcs wrote the total at all.
    std::vector<SProcess> procs;
    float memory = -1;
    DataMng::instance()->getRunProcs(procs, memory);
    if (total)
        *total = memory;
    QMap<QString, SProcess> byKey;
    // The local node is shortened to "H", giving keys such as "H/2/fe_collector". QMap::insert
    // replaces an equal key, so two processes that share a key would show as one.
    for (const SProcess &p : procs) {
        const QString node = QString::fromStdString(p.nodeName) == hostName() ? QStringLiteral("H")
                                                                               : QString::fromStdString(p.nodeName);
        byKey.insert(QStringLiteral("%1/%2/%3").arg(node).arg(p.appId).arg(QString::fromStdString(p.procName)), p);
    }
    return byKey;
}

// "node/app:active" for each published application.
QStringList publishedApps()
{
    // Sorted, so the comparison does not depend on the order the refresher publishes in. isActive
    // prints as a number, e.g. "scada-b/1:1".
    QStringList out;
    for (const SApp &a : DataMng::instance()->getRunApps()) {
        const QString node = QString::fromStdString(a.nodeName) == hostName() ? QStringLiteral("H")
                                                                               : QString::fromStdString(a.nodeName);
        out << QStringLiteral("%1/%2:%3").arg(node).arg(a.appId).arg(a.isActive);
    }
    out.sort();
    return out;
}

// Set once by initTestCase and true only when unshare succeeded. The host-name test skips without
// it.
bool s_ownUtsNamespace = false;

} // namespace

class TestRefresher : public QObject
{
    Q_OBJECT

private slots:
    // With its own UTS namespace, a later sethostname changes the name only for this process, not
    // for the machine. Without privilege the call fails and the flag stays false.
    void initTestCase()
    {
        // A host name of our own, to change it (needs root, as in CI).
        s_ownUtsNamespace = ::unshare(CLONE_NEWUTS) == 0;
    }

    // The order matters. The home is entered first so the platform paths point into it. The base
    // lock is taken before DataMng is created. The tables come last because they open a file in
    // the run directory.
    void init()
    {
        m_home = new TestHome;
        QVERIFY(m_home->isValid());
        m_home->enter();
        // The tables are reached only while this computer has the base
        // database loaded, as on the platform.
        m_baseLoaded = std::make_unique<tarn_dbms::CAppDbLock>("base");
        QVERIFY(m_baseLoaded->lock());
        DataMng::instance();
        m_tables = new RunTables;
    }

    // Tears down in reverse order of init, so each test starts with a fresh home, data manager and
    // database.
    void cleanup()
    {
        delete m_tables;
        m_tables = nullptr;
        DataMng::release();
        m_baseLoaded.reset();
        delete m_home;
        m_home = nullptr;
    }

    void periodPublishesStatesAndMeasurements();
    void failedPeriod_data();
    void failedPeriod();
    void hostNameChangeCostsOnePeriod();
    void runsOnItsThreadWhileResumed();

private:
    // Raw pointers owned by the fixture, created in init and deleted in cleanup.
    TestHome *m_home = nullptr;
    RunTables *m_tables = nullptr;
    std::unique_ptr<tarn_dbms::CAppDbLock> m_baseLoaded;
};

void TestRefresher::periodPublishesStatesAndMeasurements()
{
    const int megabytes = 64;
    // One child spins the processor. The other touches a block of the given size and holds it
    // resident.
    TestChild::Process busy, hungry;
    QVERIFY(TestChild::start(busy, {QStringLiteral("busy")}));
    QVERIFY(TestChild::start(hungry, {QStringLiteral("memory"), QString::number(megabytes)}));
    const QString h = hostName();

    QVERIFY(m_tables->addApp(1, h, 1, 1, 0));
    QVERIFY(m_tables->addApp(1, QStringLiteral("scada-b"), 1, 0, 1));
    QVERIFY(m_tables->addProc(1, h, QStringLiteral("rtdb_daemon"), busy.processId(), 1));
    QVERIFY(m_tables->addProc(2, h, QStringLiteral("fe_collector"), hungry.processId(), 1));
    // Identifiers 0, 1 and -1 are kept as rows, alongside a stopped row and a missing identifier,
    // to check that they are published without being measured.
    QVERIFY(m_tables->addProc(1, h, QStringLiteral("net_bus"), 0, 1));
    QVERIFY(m_tables->addProc(1, h, QStringLiteral("alarm_server"), 1, 1));
    QVERIFY(m_tables->addProc(2, h, QStringLiteral("scada_calc"), -1, 1));
    QVERIFY(m_tables->addProc(3, h, QStringLiteral("his_writer"), hungry.processId(), 0)); // stopped
    QVERIFY(m_tables->addProc(3, h, QStringLiteral("ghost"), INT_MAX, 1)); // no such process
    // Another node's row that happens to name a live process of this computer.
    QVERIFY(m_tables->addProc(2, QStringLiteral("scada-b"), QStringLiteral("fe_collector"), hungry.processId(), 1));

    BrushDataThread refresher;
    refresher.init_rdb(DataMng::instance()->getLocalDomainId(), 1);
    // beforeExecute must succeed before periods run. The processor share is a difference between
    // two reads, hence the two periods 600 ms apart.
    QCOMPARE(refresher.beforeExecute(), 0);
    refresher.execute();
    QTest::qSleep(600); // the processor share needs two reads
    refresher.execute();

    // Only the two rows written to the redundancy table are published, both active.
    QCOMPARE(publishedApps(), QStringList({QStringLiteral("H/1:1"), QStringLiteral("scada-b/1:1")}));
    for (const SApp &app : DataMng::instance()->getRunApps()) {
        QCOMPARE(app.tagName, std::string("base"));
        QCOMPARE(QString::fromStdString(app.description), QStringLiteral("基础平台"));
        // Encodes the role as one number: the local row is the master (1 + 0 = 1) and the other
        // node's is the slave (0 + 2 = 2).
        QCOMPARE(app.isMaster + 2 * app.isSlave, QString::fromStdString(app.nodeName) == h ? 1 : 2);
    }
    QVERIFY(DataMng::instance()->isBaseMaster());

    float total = 0;
    const QMap<QString, SProcess> procs = publishedProcs(&total);
    // All eight inserted rows are published, measured or not. The other node's fe_collector keeps
    // its own key, so nothing collides.
    QCOMPARE(procs.size(), 8);

    const SProcess spinner = procs.value(QStringLiteral("H/1/rtdb_daemon"));
    QCOMPARE(spinner.procId, qint64(busy.processId()));
    QCOMPARE(spinner.procParam, std::string("-x"));
    // A busy machine gives the spinner only a small share: it must show, not reach a figure.
    QVERIFY2(spinner.cpu > 0.03f && spinner.cpu < 1.1f, qPrintable(QString::number(spinner.cpu)));
    QVERIFY(spinner.memory > 0);
    QCOMPARE(QString::fromStdString(spinner.description), QStringLiteral("实时库服务"));
    QCOMPARE(QString::fromStdString(spinner.appDescription), QStringLiteral("基础平台"));

    const SProcess eater = procs.value(QStringLiteral("H/2/fe_collector"));
    // Resident bytes read by the helper, converted to megabytes, must agree with the published
    // figure within 0.1 MB.
    const double kernelMb = TestChild::residentBytes(hungry.processId()) / (1024.0 * 1024.0);
    QVERIFY2(qAbs(eater.memory - kernelMb) < 0.1, qPrintable(QStringLiteral("%1 %2").arg(eater.memory).arg(kernelMb)));
    const float extra = eater.memory - spinner.memory; // the same program but for the touched block
    // For 64 MB the extra must exceed 60.8 MB.
    QVERIFY2(extra > megabytes * 0.95f, qPrintable(QString::number(extra)));
    // The memory child is idle, so its share stays under 0.1 and under the spinner's.
    QVERIFY2(eater.cpu < 0.1f && eater.cpu < spinner.cpu, qPrintable(QString::number(eater.cpu)));

    // Unknown, stopped and foreign rows are not measured and add nothing.
    for (const char *key : {"H/1/net_bus", "H/1/alarm_server", "H/2/scada_calc", "H/3/his_writer",
                            "scada-b/2/fe_collector"}) {
        QCOMPARE(procs.value(QString::fromLatin1(key)).memory, 0.0f);
        QCOMPARE(procs.value(QString::fromLatin1(key)).cpu, 0.0f);
    }
    // A process that cannot be read: no memory, a full processor.
    const SProcess ghost = procs.value(QStringLiteral("H/3/ghost"));
    QCOMPARE(ghost.memory, 0.0f);
    QCOMPARE(ghost.cpu, 1.0f);
    QCOMPARE(ghost.description, std::string());
    QCOMPARE(QString::fromStdString(ghost.appDescription), QStringLiteral("历史数据"));

    // The total counts only the two measured children. The ghost and the unmeasured rows add 0.
    QCOMPARE(total, spinner.memory + eater.memory);
}

void TestRefresher::failedPeriod_data()
{
    // When a period fails, the published state is 2 if the base database is loaded and 0 if it is
    // not.
    QTest::addColumn<bool>("baseDbLoaded");
    QTest::addColumn<int>("state");
    QTest::newRow("base database loaded") << true << 2;
    QTest::newRow("base database not loaded") << false << 0;
}

void TestRefresher::failedPeriod()
{
    QFETCH(bool, baseDbLoaded);
    QFETCH(int, state);
    DataMng *data = DataMng::instance();
    // Set before the first period, so the failure below sees it.
    data->setBaseDbLoaded(baseDbLoaded);
    const QString h = hostName();
    QVERIFY(m_tables->addApp(1, h, 1, 1, 0));
    QVERIFY(m_tables->addProc(1, h, QStringLiteral("net_bus"), ::getpid(), 1));

    BrushDataThread refresher;
    refresher.init_rdb(1, 1);
    refresher.beforeExecute();
    refresher.execute();
    QVERIFY(data->isBaseMaster());
    // The test process itself stands for net_bus, so the first, successful period has something to
    // measure.
    QVERIFY(publishedProcs().value(QStringLiteral("H/1/net_bus")).memory > 0);

    // No longer the active master: the flag stays until a period fails.
    QVERIFY(m_tables->exec(QStringLiteral("UPDATE sys_run_redundancy_info SET is_master = 0, is_slave = 1")));
    refresher.execute();
    QVERIFY(data->isBaseMaster());

    // The application table goes: the period fails before the process table
    // is read, so a process row added meanwhile is not published.
    QVERIFY(m_tables->addProc(2, h, QStringLiteral("fe_collector"), ::getpid(), 1));
    // With the table gone, the next period cannot read the applications and fails.
    QVERIFY(m_tables->exec(QStringLiteral("DROP TABLE sys_run_redundancy_info")));
    refresher.execute();

    QVERIFY(!data->isBaseMaster());
    // Every deployed application of the model, in the state for "unreadable".
    const QString s = QString::number(state);
    // Five applications although only one row was written, e.g. "H/1:2" when the base is loaded.
    QCOMPARE(publishedApps(), QStringList({"H/1:" + s, "H/2:" + s, "H/3:" + s, "scada-b/1:" + s, "scada-b/2:" + s}));
    float total = -1;
    const QMap<QString, SProcess> procs = publishedProcs(&total);
    // Only the earlier net_bus row remains, and fe_collector stays unpublished. It carries the
    // state in isStartup, with zero memory, processor share and total.
    QCOMPARE(procs.keys(), QStringList{QStringLiteral("H/1/net_bus")});
    const SProcess netBus = procs.first();
    QCOMPARE(netBus.isStartup, state);
    QCOMPARE(netBus.memory, 0.0f);
    QCOMPARE(netBus.cpu, 0.0f);
    QCOMPARE(QString::fromStdString(netBus.description), QStringLiteral("消息总线"));
    QCOMPARE(total, 0.0f);
}

void TestRefresher::hostNameChangeCostsOnePeriod()
{
    if (!s_ownUtsNamespace)
        QSKIP("changing the host name needs a namespace of our own (root)");
    const QString h = hostName();
    QVERIFY(m_tables->addApp(1, h, 1, 1, 0));
    QVERIFY(m_tables->addProc(1, h, QStringLiteral("net_bus"), ::getpid(), 1));

    BrushDataThread refresher;
    refresher.init_rdb(1, 1);
    refresher.beforeExecute();
    refresher.execute();
    QCOMPARE(publishedProcs().size(), 1);

    // The row for the new name is written before the rename, so it is already there when the
    // refresher next reads.
    QVERIFY(m_tables->addProc(1, QStringLiteral("renamed-node"), QStringLiteral("net_bus"), ::getpid(), 1));
    const QByteArray renamed("renamed-node");
    // The length excludes any terminator, as sethostname takes an explicit size.
    QCOMPARE(::sethostname(renamed.constData(), static_cast<size_t>(renamed.size())), 0);

    refresher.execute(); // reconnects, publishes nothing
    // The previous publication is left as it was.
    QCOMPARE(publishedProcs().size(), 1);

    // The second period after the rename publishes both rows.
    refresher.execute();
    const QMap<QString, SProcess> procs = publishedProcs();
    QCOMPARE(procs.size(), 2);
    // Measured now: the rows of the new name only.
    QVERIFY(procs.value(QStringLiteral("H/1/net_bus")).memory > 0); // H is the new name here
    // The old name's row is still published but is no longer measured.
    QCOMPARE(procs.value(QString(h + QStringLiteral("/1/net_bus"))).memory, 0.0f);

    // Restores the name inside the private namespace. The result is not checked, since the test
    // has already passed or failed.
    const QByteArray original = h.toUtf8();
    ::sethostname(original.constData(), static_cast<size_t>(original.size()));
}

void TestRefresher::runsOnItsThreadWhileResumed()
{
    const QString h = hostName();
    QVERIFY(m_tables->addApp(1, h, 1, 1, 0));
    QVERIFY(m_tables->addProc(1, h, QStringLiteral("net_bus"), ::getpid(), 1));

    auto refresher = std::make_shared<BrushDataThread>();
    refresher->init_rdb(1, 1);
    // Once resumed, the refresher runs periods on its own thread. QTRY polls for up to 5 s,
    // because the first period may publish before memory has a value.
    refresher->resume();
    QTRY_COMPARE_WITH_TIMEOUT(publishedProcs().size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(publishedProcs().first().memory > 0, 5000);

    refresher->suspend();
    QVERIFY(m_tables->addProc(1, h, QStringLiteral("alarm_server"), ::getpid(), 1));
    // 1.5 s is left for any period that would run, so a missing alarm_server row shows that
    // reading stopped.
    QTest::qSleep(1500);
    QCOMPARE(publishedProcs().size(), 1); // nothing is read while suspended

    refresher->resume();
    QTRY_COMPARE_WITH_TIMEOUT(publishedProcs().size(), 2, 5000);
    // The thread is suspended and asked to quit before the last reference is dropped.
    refresher->suspend();
    refresher->quit();
    refresher.reset();
}

TESTCHILD_MAIN(TestRefresher)
#include "tst_refresher.moc"
