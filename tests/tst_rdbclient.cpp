// test-labels: threads
// The real-time database client against a real SQLite file and a real
// PostgreSQL server: both run-state queries, the stop and force-stop updates,
// refused and failed requests, hostile values, several processes and threads.

#include "platform/rdb/CRdbNetApi.h"
#include "platform/rdb/CRdbSchema.h"
#include "platform/rdb/CRdbSettings.h"
#include "platform/util/CTimerThreadBase.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QScopeGuard>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tarn_idlfile;
using tarn_dbms::CRdbNetApi;

namespace {

// Table names that the client accepts; refusedRequests and failedQueryAndRecovery show that any
// other table name is refused before any SQL is run.
const std::string ProcTable = "sys_run_proc_info";
const std::string RedTable = "sys_run_redundancy_info";
// Column orders for the two tables. queryTotal returns each record's values in the order of the
// columns it is asked for, so msgvaluearray(i) in the tests below is the i-th name here: for
// example, index 4 of ProcColumns is proc_id and index 6 is to_quit.
const std::vector<std::string> AppColumns = {"app_id", "node_name", "is_active", "is_master", "is_slave"};
const std::vector<std::string> ProcColumns = {"app_id", "node_name", "proc_name", "proc_param", "proc_id",
                                              "is_startup", "to_quit", "is_quit", "is_master", "is_slave"};

void setString(SVariable *v, const std::string &text)
{
    // Type 8 is the tag that refusedRequests' row "text into an int column" uses for text; only
    // strvalue is filled.
    v->set_edatatype(DataType(8));
    v->set_strvalue(text);
}

// Same as setString but for whole numbers: tag 3 and nvalue. An int column accepts this pair, and
// refusedRequests shows a text column refuses it.
void setInt(SVariable *v, int value)
{
    v->set_edatatype(DataType(3));
    v->set_nvalue(value);
}

// The request of a process stop or force stop: node, process, application.
RdbUpdate processRequest(const std::string &node, const std::string &proc, int appId,
                         const std::vector<std::pair<std::string, int>> &values)
{
    // The three conditions are always added in this order, so the setString and setInt calls below
    // can address them by index 0, 1 and 2.
    RdbUpdate request;
    request.set_strtablename(ProcTable);
    // Only the column names are read in the loop; every condition gets relation 0 and logic 0, and
    // its value is filled in by index below.
    const std::pair<const char *, int> keys[] = {{"node_name", 0}, {"proc_name", 1}, {"app_id", 2}};
    for (const auto &key : keys) {
        RdbCondition *c = request.add_msgcondition();
        c->set_strcolumnname(key.first);
        c->set_enrelation(ENConditionRelation(0));
        c->set_enlogic(ENConditionLogic(0));
    }
    // Node and process are text conditions and the application id is a number, matching the column
    // types that refusedRequests checks.
    setString(request.mutable_msgcondition(0)->mutable_msgvalue(), node);
    setString(request.mutable_msgcondition(1)->mutable_msgvalue(), proc);
    setInt(request.mutable_msgcondition(2)->mutable_msgvalue(), appId);
    // Each pair becomes one column assignment with an integer value. An empty list gives a request
    // with no values, which hostileTextChangesNothingElse then extends with its own text value.
    for (const auto &value : values) {
        RdbUpdateValue *v = request.add_msgupdatevalue();
        v->set_strcolumnname(value.first);
        setInt(v->mutable_msgvalue(), value.second);
    }
    return request;
}

// A connection of the test's own, beside the client, to seed and inspect.
class RawDb
{
public:
    // Reads the same settings the client reads, so seeding and inspecting always happen in the
    // database that the client under test opens. A settings error or a failed open stops the whole
    // run with qFatal.
    RawDb()
    {
        tarn_dbms::CRdbSettings settings;
        std::string error;
        QString password;
        if (!settings.load(error) || !settings.readPassword(password, error))
            qFatal("settings: %s", error.c_str());
        // The connection name is fixed, so only one RawDb may be alive at a time. Adding a second
        // connection under the same name would replace the first one.
        m_db = QSqlDatabase::addDatabase(settings.driver == tarn_dbms::CRdbSettings::Sqlite ? "QSQLITE" : "QPSQL",
                                         QStringLiteral("rawdb"));
        m_db.setDatabaseName(settings.driver == tarn_dbms::CRdbSettings::Sqlite ? settings.sqlitePath
                                                                               : settings.databaseName);
        // Host, port and user only matter to the PostgreSQL driver; the SQLite driver opens the
        // file path alone.
        m_db.setHostName(settings.host);
        m_db.setPort(settings.port);
        m_db.setUserName(settings.userName);
        m_db.setPassword(password);
        if (!m_db.open())
            qFatal("raw open: %s", qPrintable(m_db.lastError().text()));
    }
    ~RawDb()
    {
        m_db.close();
        // The handle is released before removeDatabase. Without this Qt would report the
        // connection as still in use, and clientMovesBetweenThreads counts such warnings as
        // failures.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("rawdb"));
    }

    // Runs one statement and returns true on success. If there are no values the SQL runs as it
    // stands; otherwise it is prepared and the values are bound in order to its ? placeholders. A
    // failure logs the driver's error and returns false.
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(m_db);
        bool ok;
        // An empty value list means no binding, so statements without placeholders such as DELETE
        // or DROP take this branch.
        if (values.isEmpty()) {
            ok = query.exec(sql);
        } else {
            query.prepare(sql);
            for (const QVariant &v : values)
                query.addBindValue(v);
            ok = query.exec();
        }
        if (!ok) {
            qWarning("raw: %s", qPrintable(query.lastError().text()));
            return false;
        }
        return true;
    }

    // Adds a running process row. to_quit and is_quit start at 0, is_master at 1, is_slave at 0,
    // and is_fault, is_regist and is_active at 1. This gives the stop and force-stop updates
    // values that they visibly change.
    bool addProc(int app, const QString &node, const QString &proc, const QString &param, qlonglong pid, int startup)
    {
        // A null param is stored as an empty string and not as NULL. queriesReadWholeTables reads
        // it back as an empty strvalue.
        return exec(QStringLiteral("INSERT INTO sys_run_proc_info (app_id, node_name, proc_name, proc_param, proc_id, "
                                   "is_startup, to_quit, is_quit, is_master, is_slave, is_fault, is_regist, is_active) "
                                   "VALUES (?, ?, ?, ?, ?, ?, 0, 0, 1, 0, 1, 1, 1)"),
                    {app, node, proc, param.isNull() ? QString(QLatin1String("")) : param, pid, startup});
    }

    // Adds one application row of the redundancy table with the given active, master and slave
    // flags.
    bool addApp(int app, const QString &node, int active, int master, int slave)
    {
        return exec(QStringLiteral("INSERT INTO sys_run_redundancy_info (app_id, node_name, is_active, is_master, "
                                   "is_slave) VALUES (?, ?, ?, ?, ?)"),
                    {app, node, active, master, slave});
    }

    // Every row of the table, each as one text, sorted.
    QStringList rows(const std::string &table)
    {
        // Each row becomes "name=value|name=value...". Because fields are joined with '|', the
        // text "proc_id=100|" matches pid 100 but not 1001.
        QStringList all;
        QSqlQuery query(m_db);
        // On error the list holds a single "<error ...>" entry, so any comparison with real rows
        // fails and the failure shows the driver's message.
        if (!query.exec(QStringLiteral("SELECT * FROM %1").arg(QString::fromStdString(table))))
            return {QStringLiteral("<error %1>").arg(query.lastError().text())};
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i)
                fields << query.record().fieldName(i) + QLatin1Char('=') + query.value(i).toString();
            all << fields.join(QLatin1Char('|'));
        }
        // Sorting lets before/after comparisons ignore the order the database returns rows in.
        all.sort();
        return all;
    }

private:
    QSqlDatabase m_db;
};

// Child role: writes count rows of its own node while the parent reads.
int writerRole(const QStringList &args)
{
    // A child process has no application object yet; the client needs one, so a minimal one is
    // built from a fixed argv.
    int argc = 1;
    char name[] = "writer";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::string node = args.value(0).toStdString();
    const int count = args.value(1).toInt();
    CRdbNetApi api;
    // Connects before reporting ready, so the parent's "go" finds both writers already connected.
    api.connect(1, 1);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Blocks until the parent writes a line. If stdin closes first, the role exits with 2 and
    // writes nothing.
    char go[8];
    if (!std::fgets(go, sizeof go, stdin)) // all writers start together
        return 2;
    // count updates cycle through the 50 names p0..p49 with is_startup alternating 0 and 1. The
    // final count of 100 in severalProcessesAtOnce shows that with the flag true each missing row
    // is added the first time and only updated after that.
    for (int i = 0; i < count; ++i) {
        // With count 1000 each name is written 20 times, so rows are inserted and updated while
        // the parent and the other writer also run.
        RdbUpdate request = processRequest(node, "p" + std::to_string(i % 50), 1, {{"is_startup", i % 2}});
        if (!api.update(request, true)) {
            std::fprintf(stderr, "writer: %s\n", api.getErr().c_str());
            return 1;
        }
    }
    return 0;
}

// The comma expression registers the role during static initialisation, before the test main runs,
// and keeps the variable only as a handle for that call.
const bool s_writerRole = (TestChild::addRole(QStringLiteral("writer"), writerRole), true);

// Gives up the powers that let root write any file, so that a file's mode
// binds this process as it binds any other user.
bool dropFileOverride()
{
    // Version 3 of the capability interface takes two 32-bit data words; the header's pid 0 means
    // the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The mask clears the override, read-search and owner bits and keeps every other capability.
    // Clearing them from the permitted set as well means they cannot be raised again later.
    const unsigned mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    for (auto &d : data) {
        d.effective &= mask;
        d.permitted &= mask;
        d.inheritable &= mask;
    }
    // Returns false if the kernel refuses the new sets; readerRole then exits with 3 before
    // touching the database.
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Child role: reads the process table of a file it may not write; prints the
// number of rows, then whether a write went through.
int readerRole(const QStringList &)
{
    // As in writerRole, a minimal application is built for the client to work in.
    int argc = 1;
    char name[] = "reader";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Capabilities are dropped before the client opens the file, so the open and every later write
    // are checked against the file's mode.
    if (!dropFileOverride())
        return 3;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    CRdbNetApi api;
    api.connect(1, 1);
    RdbRet ret;
    // A failed read is reported on stdout, where the parent looks for its result, and the role
    // exits with 1.
    if (!api.queryTotal(ProcTable, ProcColumns, ret, false, false)) {
        std::fprintf(stdout, "read failed: %s\n", api.getErr().c_str());
        return 1;
    }
    std::fprintf(stdout, "rows %d\n", ret.msgrecord_size());
    // The write goes to the row that withoutTheRightToMakeTables seeds. The parent expects "write
    // refused" because the file and folder are read-only.
    const bool wrote = api.update(processRequest("node-a", "fep", 1, {{"to_quit", 1}}), false);
    std::fprintf(stdout, "write %s\n", wrote ? "done" : "refused");
    return 0;
}

// Registered the same way as the writer role, at static initialisation.
const bool s_readerRole = (TestChild::addRole(QStringLiteral("reader"), readerRole), true);

// Runs work on a thread of its own and waits up to limitMs for it; a call
// that does not come back in time leaves the thread to the caller's cleanup.
class BoundedRun
{
public:
    // The thread starts inside the constructor and already uses the mutex, condition variable and
    // flag. m_thread is declared after them so they are built before it starts.
    explicit BoundedRun(std::function<void()> work)
        : m_thread([this, work] {
            work();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_doneChanged.notify_all();
        })
    {
    }
    // Joins unconditionally: if work is still blocked, the destructor blocks too. Callers
    // therefore unblock the work first, by thawing the server or opening the FIFO for writing,
    // before the object goes out of scope.
    ~BoundedRun() { m_thread.join(); }

    // Returns true once work has returned, or false when limitMs passes first. The predicate also
    // covers work that finished before the wait began.
    bool finishedWithin(int limitMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_doneChanged.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_done; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    bool m_done = false;
    // Last member, so it is built last and joined in the destructor while the members above are
    // still alive.
    std::thread m_thread;
};

using Values = std::vector<std::pair<std::string, int>>;

// A periodic reader on the platform's worker-thread base, as the run-state
// refresher reads: one whole table per period.
class PeriodicReader : public tarn_public::CTimerThreadBase
{
public:
    // Named for the thread base; the flag and numbers are passed through to CTimerThreadBase as
    // given.
    PeriodicReader()
        : CTimerThreadBase("PeriodicReader", 200, 0, true)
    {
    }
    // quit() runs in the derived destructor, before m_api and the counters are destroyed, so no
    // period can still be using them.
    ~PeriodicReader() override { quit(); }

    // Connects the client inside the thread base's own hook, not in the constructor. Returning 0
    // lets the periods proceed.
    int beforeExecute() override
    {
        m_api.connect(1, 1);
        return 0;
    }
    // Counts each period before its read and again after a read succeeds. The difference lets
    // suspendWaitsAFewSecondsOnAHungServer see a period that has started but not returned.
    void execute() override
    {
        ++started;
        RdbRet ret;
        if (m_api.queryTotal(ProcTable, ProcColumns, ret, false, false))
            ++good;
    }

    // Atomic because the test thread reads both counters while the worker thread writes them.
    std::atomic<int> started{0};
    std::atomic<int> good{0};

private:
    CRdbNetApi m_api;
};

// Whether the one client connection that is open belongs to the calling
// thread: Qt hands a connection out only to the thread that opened it, and
// warns otherwise.
bool connectionBelongsHere()
{
    // Client connections are recognised by their name prefix. Requiring exactly one means the
    // client did not keep a second connection when it moved threads.
    QStringList clients;
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String("tarn_rdb_")))
            clients << name;
    }
    // With open set to false, database() returns an invalid handle, and a Qt warning, when it is
    // called from a thread other than the one that owns the connection.
    return clients.size() == 1 && QSqlDatabase::database(clients.at(0), false).isValid();
}

} // namespace

// Needed so QTest::addColumn<Values> and QFETCH can store the vector in test data.
Q_DECLARE_METATYPE(Values)

class TestRdbClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Every test runs twice, once per row. isPostgres reads the row, and init sets the database up
    // for it.
    void initTestCase_data();
    void init();
    void cleanupTestCase();

    void queriesReadWholeTables();
    void updateShapesTouchOnlyTheMatchingRow_data();
    void updateShapesTouchOnlyTheMatchingRow();
    void readsSeeEveryChange();
    void hostileTextChangesNothingElse();
    void refusedRequests_data();
    void refusedRequests();
    void failedQueryAndRecovery();
    void unreachableDatabase();
    void postgresCredentials();
    void credentialsFileThatIsNotPlain();
    void withoutTheRightToMakeTables();
    void hungServerIsCutOff();
    void suspendWaitsAFewSecondsOnAHungServer();
    void sqliteFileDeletedOrReplaced();
    void severalProcessesAtOnce();
    void clientMovesBetweenThreads();

private:
    bool isPostgres() const;
    void writePlatformXml(const QString &extra);

    TestHome *m_home = nullptr;
    PgServer m_pg;
};

// Global data is fetched per row, so this is valid only while a test function runs.
bool TestRdbClient::isPostgres() const
{
    QFETCH_GLOBAL(bool, postgres);
    return postgres;
}

void TestRdbClient::writePlatformXml(const QString &extra)
{
    // An empty extra gives the settings without a driver element, which the SQLite rows use.
    // unreachableDatabase adds elements to point the client somewhere it cannot open.
    QVERIFY(m_home->writeFile(QStringLiteral("conf/platform/platform.xml"),
                              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n<platform>\n"
                                             "<language>zh</language>\n%1</platform>\n</config>\n")
                                  .arg(extra)
                                  .toUtf8()));
}

void TestRdbClient::initTestCase()
{
    m_home = new TestHome;
    QVERIFY(m_home->isValid());
    // The server is started only when its binaries are found; otherwise init skips every postgres
    // row.
    if (!PgServer::binDir().isEmpty())
        QVERIFY2(m_pg.start(), qPrintable(m_pg.errorString()));
}

void TestRdbClient::initTestCase_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
}

void TestRdbClient::cleanupTestCase()
{
    m_pg.stop();
    delete m_home;
    m_home = nullptr;
}

void TestRdbClient::init()
{
    // Each test starts from its own configuration, so settings written by an earlier test do not
    // leak into it.
    if (isPostgres()) {
        if (!m_pg.isRunning())
            QSKIP("PostgreSQL is not installed: scripts/install-deps installs it");
        QVERIFY(m_pg.configureHome(*m_home));
    } else {
        writePlatformXml(QString());
    }
    // The tables must exist before the DELETE statements below. The first query through the client
    // creates them, and its failure is reported with the client's own error.
    CRdbNetApi api; // makes the tables
    api.connect(1, 1);
    RdbRet ret;
    QVERIFY2(api.queryTotal(RedTable, AppColumns, ret, false, false), api.getErr().c_str());
    // Emptying both tables gives every test only the rows it seeds itself.
    RawDb raw;
    QVERIFY(raw.exec(QStringLiteral("DELETE FROM sys_run_proc_info")));
    QVERIFY(raw.exec(QStringLiteral("DELETE FROM sys_run_redundancy_info")));
}

void TestRdbClient::queriesReadWholeTables()
{
    {
        // Seeded in an inner scope so the raw connection is closed before the client reads.
        RawDb raw;
        QVERIFY(raw.addApp(2, QStringLiteral("node-b"), 1, 0, 1));
        QVERIFY(raw.addApp(1, QStringLiteral("node-a"), 1, 1, 0));
        QVERIFY(raw.addApp(2, QStringLiteral("node-a"), 0, 0, 0));
        QVERIFY(raw.addProc(1, QStringLiteral("node-a"), QStringLiteral("scada_srv"), QStringLiteral("-m 主"),
                            5000000000LL, 1));
        QVERIFY(raw.addProc(1, QStringLiteral("node-a"), QStringLiteral("alarm_srv"), QString(), -1, 0));
        QVERIFY(raw.addProc(3, QStringLiteral("node-b"), QStringLiteral("his_srv"), QStringLiteral("x"), 77, 1));
    }

    // Three application rows come back ordered by node, then application: (1, node-a), (2,
    // node-a), (2, node-b). Record 2 is therefore node-b with active 1, master 0 and slave 1.
    CRdbNetApi api;
    api.connect(1, 1);
    RdbRet apps;
    QVERIFY2(api.queryTotal(RedTable, AppColumns, apps, false, false), api.getErr().c_str());
    // All rows are returned at once with no condition, matching the test's name.
    QCOMPARE(apps.msgrecord_size(), 3);
    // Ordered by node, then application.
    QCOMPARE(apps.msgrecord(0).msgvaluearray(1).strvalue(), std::string("node-a"));
    QCOMPARE(apps.msgrecord(0).msgvaluearray(0).nvalue(), 1);
    QCOMPARE(apps.msgrecord(0).msgvaluearray(3).nvalue(), 1);
    QCOMPARE(apps.msgrecord(1).msgvaluearray(0).nvalue(), 2);
    const RdbRecord &b = apps.msgrecord(2);
    QCOMPARE(b.msgvaluearray_size(), 5);
    QCOMPARE(b.msgvaluearray(0).nvalue(), 2);
    QCOMPARE(b.msgvaluearray(1).strvalue(), std::string("node-b"));
    QCOMPARE(b.msgvaluearray(2).nvalue(), 1);
    QCOMPARE(b.msgvaluearray(3).nvalue(), 0);
    QCOMPARE(b.msgvaluearray(4).nvalue(), 1);

    RdbRet procs;
    QVERIFY2(api.queryTotal(ProcTable, ProcColumns, procs, false, false), api.getErr().c_str());
    QCOMPARE(procs.msgrecord_size(), 3);
    // alarm_srv sorts before scada_srv within node-a, and his_srv of node-b comes last.
    const RdbRecord &alarm = procs.msgrecord(0);
    QCOMPARE(alarm.msgvaluearray(2).strvalue(), std::string("alarm_srv"));
    QCOMPARE(alarm.msgvaluearray(3).strvalue(), std::string());
    // proc_id is read through lvalue, so both -1 and a value above 32 bits come back exact.
    QCOMPARE(alarm.msgvaluearray(4).lvalue(), -1LL);
    const RdbRecord &scada = procs.msgrecord(1);
    QCOMPARE(scada.msgvaluearray_size(), 10);
    QCOMPARE(scada.msgvaluearray(0).nvalue(), 1);
    QCOMPARE(scada.msgvaluearray(1).strvalue(), std::string("node-a"));
    QCOMPARE(scada.msgvaluearray(2).strvalue(), std::string("scada_srv"));
    QCOMPARE(QString::fromStdString(scada.msgvaluearray(3).strvalue()), QStringLiteral("-m 主"));
    QCOMPARE(scada.msgvaluearray(4).lvalue(), 5000000000LL); // beyond 32 bits
    QCOMPARE(scada.msgvaluearray(5).nvalue(), 1);
    QCOMPARE(scada.msgvaluearray(6).nvalue(), 0);
    QCOMPARE(scada.msgvaluearray(8).nvalue(), 1);
    QCOMPARE(scada.msgvaluearray(9).nvalue(), 0);

    // Values follow the order of the asked columns, not of the table.
    RdbRet reversed;
    // Record 2 is still node-b, whose is_slave is 1, now as value 0 because is_slave was asked
    // first.
    QVERIFY(api.queryTotal(RedTable, {"is_slave", "node_name"}, reversed, false, false));
    QCOMPARE(reversed.msgrecord(2).msgvaluearray(0).nvalue(), 1);
    QCOMPARE(reversed.msgrecord(2).msgvaluearray(1).strvalue(), std::string("node-b"));
}

void TestRdbClient::updateShapesTouchOnlyTheMatchingRow_data()
{
    QTest::addColumn<Values>("values");
    QTest::newRow("stop") << Values{{"to_quit", 1}};
    QTest::newRow("force stop") << Values{{"is_fault", 0}, {"is_startup", 0}, {"to_quit", 1}, {"is_quit", 1},
                                          {"is_regist", 0}, {"is_active", 0}, {"is_master", 0}, {"is_slave", 0}};
}

void TestRdbClient::updateShapesTouchOnlyTheMatchingRow()
{
    QFETCH(Values, values);
    // Each neighbour differs from the target in exactly one key: node, application or process
    // name.
    RawDb raw;
    // The target and its neighbours that share two of its three keys.
    QVERIFY(raw.addProc(2, QStringLiteral("node-a"), QStringLiteral("fep"), QString(), 100, 1));
    QVERIFY(raw.addProc(2, QStringLiteral("node-b"), QStringLiteral("fep"), QString(), 101, 1));
    QVERIFY(raw.addProc(3, QStringLiteral("node-a"), QStringLiteral("fep"), QString(), 102, 1));
    QVERIFY(raw.addProc(2, QStringLiteral("node-a"), QStringLiteral("fep2"), QString(), 103, 1));
    // Snapshot before the client writes, for the unchanged-rows comparison below.
    QStringList before = raw.rows(ProcTable);

    CRdbNetApi api;
    api.connect(1, 1);
    QVERIFY2(api.update(processRequest("node-a", "fep", 2, values), false), api.getErr().c_str());

    QStringList after = raw.rows(ProcTable);
    // The target is the only row with pid 100, and the trailing '|' keeps pids such as 1000 from
    // matching.
    const QString target = QStringLiteral("proc_id=100|");
    QString changed;
    for (const QString &row : after) {
        if (row.contains(target))
            changed = row;
    }
    QVERIFY(!changed.isEmpty());
    // Every requested column must show its new value in the target row; the failure message shows
    // the whole row.
    for (const auto &value : values)
        QVERIFY2(changed.contains(QStringLiteral("%1=%2").arg(QString::fromStdString(value.first)).arg(value.second)),
                 qPrintable(changed));
    // Nothing else moved.
    before.erase(std::remove_if(before.begin(), before.end(), [&](const QString &r) { return r.contains(target); }),
                 before.end());
    // With the target removed from both snapshots, the rest must match exactly, so no neighbour
    // changed and no row was added.
    after.removeAll(changed);
    QCOMPARE(after, before);
}

void TestRdbClient::readsSeeEveryChange()
{
    {
        RawDb raw;
        QVERIFY(raw.addProc(2, QStringLiteral("node-a"), QStringLiteral("fep"), QString(), 100, 1));
    }
    CRdbNetApi api;
    api.connect(1, 1);
    // Returns -2 when the read fails or the table does not hold exactly one row, otherwise that
    // row's pid. The sequence below is 100, 100, 101, 102, 103, then -2 after the delete.
    auto pidRead = [&api]() {
        RdbRet procs;
        if (!api.queryTotal(ProcTable, ProcColumns, procs, false, false) || procs.msgrecord_size() != 1)
            return -2LL;
        return static_cast<long long>(procs.msgrecord(0).msgvaluearray(4).lvalue());
    };
    // Reading twice shows that a repeated read of an unchanged table returns the same row.
    QCOMPARE(pidRead(), 100LL);
    QCOMPARE(pidRead(), 100LL); // an unchanged table reads the same

    // Another connection's change, this client's own change, another client's change.
    QVERIFY(RawDb().exec(QStringLiteral("UPDATE sys_run_proc_info SET proc_id = 101")));
    // The change came through a separate connection, so a client that cached reads would still
    // return 100 here.
    QCOMPARE(pidRead(), 101LL);
    QVERIFY2(api.update(processRequest("node-a", "fep", 2, {{"proc_id", 102}}), false), api.getErr().c_str());
    QCOMPARE(pidRead(), 102LL);
    CRdbNetApi other;
    other.connect(1, 1);
    QVERIFY2(other.update(processRequest("node-a", "fep", 2, {{"proc_id", 103}}), false), other.getErr().c_str());
    QCOMPARE(pidRead(), 103LL);
    QVERIFY(RawDb().exec(QStringLiteral("DELETE FROM sys_run_proc_info")));
    // With the table empty, the record count is 0 instead of 1, so pidRead returns -2.
    QCOMPARE(pidRead(), -2LL);
}

void TestRdbClient::hostileTextChangesNothingElse()
{
    RawDb raw;
    // Two rows that differ only by node, so any condition that matched every row would show in the
    // node-b row.
    QVERIFY(raw.addProc(1, QStringLiteral("node-a"), QStringLiteral("fep"), QString(), 10, 1));
    QVERIFY(raw.addProc(1, QStringLiteral("node-b"), QStringLiteral("fep"), QString(), 11, 1));
    const QStringList before = raw.rows(ProcTable);
    CRdbNetApi api;
    api.connect(1, 1);

    // Conditions that would match every row if they reached the SQL as text.
    const std::string hostile[] = {"x' OR '1'='1", "fep'; DELETE FROM sys_run_proc_info; --",
                                   "node-a\" OR \"1\"=\"1", "' OR 1=1 --", "\\'; DROP TABLE sys_run_proc_info; --"};
    // Each string is used once as the node and once as the process name. The updates report
    // success but match no row, because the text is compared as a value.
    for (const std::string &text : hostile) {
        QVERIFY2(api.update(processRequest(text, "fep", 1, {{"to_quit", 1}}), false), api.getErr().c_str());
        QVERIFY2(api.update(processRequest("node-a", text, 1, {{"to_quit", 1}}), false), api.getErr().c_str());
    }
    // Ten updates later both rows are byte for byte as seeded.
    QCOMPARE(raw.rows(ProcTable), before);

    // A hostile value is stored as it stands, in the one matching row.
    const std::string value = "'); DELETE FROM sys_run_proc_info; -- \"引号\" \\";
    // Starts with no values so the text column can be added with a string value through setString.
    RdbUpdate request = processRequest("node-a", "fep", 1, {});
    RdbUpdateValue *v = request.add_msgupdatevalue();
    v->set_strcolumnname("proc_param");
    setString(v->mutable_msgvalue(), value);
    QVERIFY2(api.update(request, false), api.getErr().c_str());
    RdbRet ret;
    QVERIFY(api.queryTotal(ProcTable, ProcColumns, ret, false, false));
    // Record 0 is node-a, which sorts first, and holds the text exactly; record 1, node-b, keeps
    // its empty param.
    QCOMPARE(ret.msgrecord_size(), 2);
    QCOMPARE(ret.msgrecord(0).msgvaluearray(3).strvalue(), value);
    QCOMPARE(ret.msgrecord(1).msgvaluearray(3).strvalue(), std::string());
}

void TestRdbClient::refusedRequests_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("conditionColumn");
    QTest::addColumn<QString>("valueColumn");
    QTest::addColumn<int>("valueType");
    QTest::addColumn<bool>("withCondition");

    const QString proc = QString::fromStdString(ProcTable);
    // Each row breaks one rule: a table outside the schema, a column name carrying SQL, a value
    // type that does not match its column, or a request without any condition.
    QTest::newRow("unknown table") << "no_such_table" << "app_id" << "to_quit" << 3 << true;
    QTest::newRow("table name with SQL") << proc + "; DROP TABLE sys_run_redundancy_info" << "app_id" << "to_quit" << 3 << true;
    QTest::newRow("unknown condition column") << proc << "app_id = 1 OR 1" << "to_quit" << 3 << true;
    QTest::newRow("unknown value column") << proc << "app_id" << "to_quit = 1, is_quit" << 3 << true;
    QTest::newRow("text into an int column") << proc << "app_id" << "to_quit" << 8 << true;
    QTest::newRow("int into a text column") << proc << "app_id" << "proc_param" << 3 << true;
    QTest::newRow("no condition") << proc << "app_id" << "to_quit" << 3 << false;
}

void TestRdbClient::refusedRequests()
{
    QFETCH(QString, table);
    QFETCH(QString, conditionColumn);
    QFETCH(QString, valueColumn);
    QFETCH(int, valueType);
    QFETCH(bool, withCondition);

    RawDb raw;
    QVERIFY(raw.addProc(1, QStringLiteral("node-a"), QStringLiteral("fep"), QString(), 10, 1));
    QVERIFY(raw.addApp(1, QStringLiteral("node-a"), 1, 1, 0));
    const QStringList procs = raw.rows(ProcTable);
    const QStringList apps = raw.rows(RedTable);

    CRdbNetApi api;
    api.connect(1, 1);
    // Built by hand rather than with processRequest, so a single field can be made wrong at a
    // time.
    RdbUpdate request;
    request.set_strtablename(table.toStdString());
    // The "no condition" row leaves the condition list empty. Its refusal shows that an update is
    // never applied to a whole table.
    if (withCondition) {
        RdbCondition *c = request.add_msgcondition();
        c->set_strcolumnname(conditionColumn.toStdString());
        setInt(c->mutable_msgvalue(), 1);
    }
    // The value holds both nvalue and strvalue, so only the type tag and the column decide whether
    // the request is refused.
    RdbUpdateValue *v = request.add_msgupdatevalue();
    v->set_strcolumnname(valueColumn.toStdString());
    v->mutable_msgvalue()->set_edatatype(DataType(valueType));
    v->mutable_msgvalue()->set_nvalue(1);
    v->mutable_msgvalue()->set_strvalue("1");
    // Refused with an error text, and both tables must be unchanged, including the redundancy
    // table that the SQL in the table name names.
    QVERIFY(!api.update(request, false));
    QVERIFY(!api.getErr().empty());
    QCOMPARE(raw.rows(ProcTable), procs);
    QCOMPARE(raw.rows(RedTable), apps);
}

void TestRdbClient::failedQueryAndRecovery()
{
    // An empty but existing table reads as success with zero records.
    CRdbNetApi api;
    api.connect(1, 1);
    RdbRet ret;
    QVERIFY(api.queryTotal(ProcTable, ProcColumns, ret, false, false));
    QCOMPARE(ret.msgrecord_size(), 0);
    {
        RawDb raw;
        QVERIFY(raw.exec(QStringLiteral("DROP TABLE sys_run_proc_info")));
    }
    // After the table is dropped, the failed read marks the result with -1 records, which tells it
    // apart from an empty table.
    QVERIFY(!api.queryTotal(ProcTable, ProcColumns, ret, false, false));
    QCOMPARE(ret.msgrecord_size(), -1);
    QVERIFY(!api.getErr().empty());
    // The next call connects again and finds the table made anew.
    QVERIFY2(api.queryTotal(ProcTable, ProcColumns, ret, false, false), api.getErr().c_str());
    QCOMPARE(ret.msgrecord_size(), 0);

    // Names outside the tables are refused before any SQL.
    QVERIFY(!api.queryTotal("sys_run_proc_info; DROP TABLE sys_run_proc_info", ProcColumns, ret, false, false));
    QCOMPARE(ret.msgrecord_size(), -1);
    // A column list entry that is not a column name fails the same way, with -1 records.
    QVERIFY(!api.queryTotal(ProcTable, {"app_id", "(SELECT 1)"}, ret, false, false));
    QCOMPARE(ret.msgrecord_size(), -1);

    // A client that was never connected fails the same way.
    CRdbNetApi idle;
    // Never connected, so there is no settings or connection to use; the call fails and does not
    // open one on its own.
    QVERIFY(!idle.queryTotal(ProcTable, ProcColumns, ret, false, false));
    QCOMPARE(ret.msgrecord_size(), -1);
}

void TestRdbClient::unreachableDatabase()
{
    if (isPostgres()) {
        // Listening on port 0 gets a free port from the system. Closing it right away leaves a
        // port where nothing answers.
        QTcpServer probe; // a port where nothing listens
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        writePlatformXml(QStringLiteral("<rdb_driver>postgres</rdb_driver><rdb_port>%1</rdb_port>").arg(port));
    } else {
        // A folder where the database file should be makes the SQLite open fail.
        QVERIFY(QDir().mkpath(m_home->path(QStringLiteral("run/blocked.sqlite"))));
        writePlatformXml(QStringLiteral("<rdb_name>blocked.sqlite</rdb_name>"));
    }
    CRdbNetApi api;
    api.connect(1, 1);
    RdbRet ret;
    QVERIFY(!api.queryTotal(RedTable, AppColumns, ret, false, false));
    QCOMPARE(ret.msgrecord_size(), -1);
    QVERIFY(!api.getErr().empty());
    QVERIFY(!api.update(processRequest("n", "p", 1, {{"to_quit", 1}}), false));
}

void TestRdbClient::postgresCredentials()
{
    if (!isPostgres())
        QSKIP("PostgreSQL only");
    const QString file = m_home->path(QStringLiteral("conf/platform/rdb.credentials"));
    const std::string password = m_pg.password().toStdString();
    RdbRet ret;

    // A group-readable credentials file is refused before any connection. The message must name
    // the mode to set and must not contain the password.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    {
        CRdbNetApi api;
        api.connect(1, 1);
        QVERIFY(!api.queryTotal(RedTable, AppColumns, ret, false, false));
        QVERIFY2(api.getErr().find("chmod 600") != std::string::npos, api.getErr().c_str());
        QVERIFY(api.getErr().find(password) == std::string::npos);
    }

    // The file now holds the real password after a wrong word. The login fails, and the error must
    // not echo the file's content.
    QVERIFY(m_home->writeFile(QStringLiteral("conf/platform/rdb.credentials"), "wrong " + m_pg.password().toUtf8()));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    {
        CRdbNetApi api;
        api.connect(1, 1);
        QVERIFY(!api.queryTotal(RedTable, AppColumns, ret, false, false));
        QVERIFY(!api.getErr().empty());
        QVERIFY(api.getErr().find(password) == std::string::npos);
    }

    // Without the file the client reports it as missing and does not try a login.
    QVERIFY(QFile::remove(file));
    {
        CRdbNetApi api;
        api.connect(1, 1);
        QVERIFY(!api.queryTotal(RedTable, AppColumns, ret, false, false));
        QVERIFY2(api.getErr().find("missing") != std::string::npos, api.getErr().c_str());
    }
}

void TestRdbClient::credentialsFileThatIsNotPlain()
{
    if (!isPostgres())
        QSKIP("PostgreSQL only");
    const QString file = m_home->path(QStringLiteral("conf/platform/rdb.credentials"));
    const QString real = m_home->path(QStringLiteral("conf/platform/real.credentials"));
    QVERIFY(m_home->writeFile(QStringLiteral("conf/platform/real.credentials"), m_pg.password().toUtf8()));
    QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    const std::string password = m_pg.password().toStdString();
    // Runs on every exit path, including QVERIFY failures, so later tests start with the
    // credentials file gone.
    auto cleanup = qScopeGuard([&] {
        QFile::remove(file);
        QFile::remove(real);
    });

    struct Case
    {
        const char *name;
        std::function<bool()> make;
        const char *refusal;
    };
    // Each case makes the credentials path something other than a plain file of this user and
    // names the text the refusal must contain.
    const std::vector<Case> cases = {
        {"symbolic link to a good file", [&] { return QFile::link(real, file); }, "symbolic link"},
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; }, "not a regular file"},
        {"file of another user",
         [&] {
             return QFile::copy(real, file) && QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner)
                 && ::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0;
         },
         "not by this program's user"},
    };
    for (const Case &c : cases) {
        QFile::remove(file);
        // Giving a file to another user needs root, so this case is skipped and logged when not
        // running as root.
        if (std::string(c.name) == "file of another user" && ::geteuid() != 0) {
            qInfo("%s: needs root to give the file away, not checked", c.name);
            continue;
        }
        QVERIFY2(c.make(), c.name);
        bool read = true;
        std::string error;
        {
            // The client runs on its own thread because opening a FIFO for reading would block
            // until a writer appears.
            BoundedRun run([&] {
                CRdbNetApi api;
                api.connect(1, 1);
                RdbRet ret;
                read = api.queryTotal(RedTable, AppColumns, ret, false, false);
                error = api.getErr();
            });
            // After 20 s the client is taken to be stuck on the open.
            if (!run.finishedWithin(20000)) {
                // Unblocks an open that waits for a writer.
                const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK);
                // Opening the write end lets a blocked read-only open return, so BoundedRun's join
                // in its destructor, reached through QFAIL's return, can finish.
                if (fd >= 0)
                    ::close(fd);
                // A refusal must come without waiting. A client that returned only because of the
                // write end opened above still fails here.
                QFAIL(qPrintable(QStringLiteral("%1: the client waited on the file").arg(QLatin1String(c.name))));
            }
        }
        QVERIFY2(!read, c.name);
        QVERIFY2(error.find(c.refusal) != std::string::npos, (std::string(c.name) + ": " + error).c_str());
        QVERIFY(error.find(password) == std::string::npos);
    }
}

void TestRdbClient::withoutTheRightToMakeTables()
{
    {
        // Seeded with full rights, before the permissions or credentials below take them away.
        RawDb seed;
        QVERIFY(seed.addProc(1, QStringLiteral("node-a"), QStringLiteral("fep"), QString(), 10, 1));
    }

    // SQLite runs the read in a child that has given up root's file override, so the file mode
    // binds it.
    if (!isPostgres()) {
        // A file, in a folder, that this user may not write (the platform's,
        // as another user's launcher sees them): its rows are read all the same.
        const QString folder = m_home->path(QStringLiteral("run"));
        const QString file = folder + QStringLiteral("/rtdb.sqlite");
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        const QFile::Permissions searchable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        // File and folder both lose their write bits, so the client can neither write the file nor
        // make anything new beside it.
        QVERIFY(QFile::setPermissions(file, readable));
        QVERIFY(QFile::setPermissions(folder, readable | searchable));
        // Puts the owner's write bits back on every exit, so later tests and the home's removal
        // can write again.
        auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder, readable | searchable | QFile::WriteOwner);
            QFile::setPermissions(file, readable | QFile::WriteOwner);
        });
        // The child prints "rows 1" for the seeded row and "write refused" for its update; exit
        // code 0 means both steps ran.
        TestChild::Process reader;
        QVERIFY(TestChild::start(reader, {QStringLiteral("reader")}));
        QVERIFY(reader.waitForFinished(30000));
        const QString output = QString::fromUtf8(reader.readAllStandardOutput());
        QVERIFY2(reader.exitCode() == 0 && output.contains(QLatin1String("rows 1")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("write refused")), qPrintable(output));
        return;
    }

    // A role that may only read, insert and update the rows of the tables.
    const QString role = QStringLiteral("nd_rows");
    const QString rolePassword = QStringLiteral("rows pw");
    QString error;
    // The role's name and password are fixed texts, also passed to configureHome below.
    QVERIFY2(m_pg.adminExec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'rows pw'").arg(role), &error), qPrintable(error));
    // DROP OWNED comes first because a role cannot be dropped while it still owns objects.
    auto dropRole = qScopeGuard([&] {
        m_pg.adminExec(QStringLiteral("DROP OWNED BY %1").arg(role));
        m_pg.adminExec(QStringLiteral("DROP ROLE %1").arg(role));
    });
    QVERIFY2(m_pg.adminExec(QStringLiteral("GRANT SELECT, INSERT, UPDATE ON sys_run_proc_info, sys_run_redundancy_info "
                                           "TO %1").arg(role), &error),
             qPrintable(error));
    // From here on the client and RawDb log in as the restricted role.
    QVERIFY(m_pg.configureHome(*m_home, role, rolePassword));
    {
        // The probe must fail, which confirms the role really lacks the right to create tables.
        RawDb asRole; // the role may not make a table: the case is the one meant
        QVERIFY(!asRole.exec(QStringLiteral("CREATE TABLE nd_probe (a INTEGER)")));
    }

    CRdbNetApi api;
    api.connect(1, 1);
    // Updates an existing row, and with the flag true adds the node-b row, using only the granted
    // rights. The tables already exist, so the client must not fail on trying to create them.
    QVERIFY2(api.update(processRequest("node-a", "fep", 1, {{"to_quit", 1}}), false), api.getErr().c_str());
    QVERIFY2(api.update(processRequest("node-b", "fep", 1, {{"to_quit", 1}}), true), api.getErr().c_str());
    RdbRet ret;
    QVERIFY2(api.queryTotal(ProcTable, ProcColumns, ret, false, false), api.getErr().c_str());
    QCOMPARE(ret.msgrecord_size(), 2);
    // Index 6 is to_quit, set to 1 in the node-a row, which sorts first.
    QCOMPARE(ret.msgrecord(0).msgvaluearray(6).nvalue(), 1);
    QCOMPARE(ret.msgrecord(1).msgvaluearray(1).strvalue(), std::string("node-b"));
}

void TestRdbClient::hungServerIsCutOff()
{
    if (!isPostgres())
        QSKIP("PostgreSQL only");
    RawDb seed;
    QVERIFY(seed.addProc(1, QStringLiteral("node-a"), QStringLiteral("fep"), QString(), 10, 1));
    // Thaws the server on every exit path, so a failing check does not leave it frozen for later
    // tests.
    auto thaw = qScopeGuard([&] { m_pg.thaw(); });

    CRdbNetApi reader;
    CRdbNetApi writer;
    bool opened = false;
    bool frozen = false;
    bool readCut = false;
    bool writeCut = false;
    bool connectCut = false;
    qint64 longestMs = 0;
    std::string errors;
    {
        // All calls run on one bounded thread, so a call that never returns shows up as a timeout
        // rather than a hung run.
        BoundedRun run([&] {
            reader.connect(1, 1);
            writer.connect(1, 1);
            RdbRet ret;
            opened = reader.queryTotal(ProcTable, ProcColumns, ret, false, false)
                && writer.update(processRequest("node-a", "fep", 1, {{"to_quit", 0}}), false);
            if (!opened)
                return;
            // The server takes the connections and the statements, and never answers.
            frozen = m_pg.freeze();
            // Times each of the three calls separately, through restart, and keeps the longest.
            QElapsedTimer timer;
            timer.start();
            readCut = !reader.queryTotal(ProcTable, ProcColumns, ret, false, false) && ret.msgrecord_size() == -1;
            longestMs = timer.restart();
            writeCut = !writer.update(processRequest("node-a", "fep", 1, {{"to_quit", 1}}), false);
            longestMs = std::max(longestMs, timer.restart());
            CRdbNetApi fresh;
            fresh.connect(1, 1);
            connectCut = !fresh.queryTotal(ProcTable, ProcColumns, ret, false, false);
            longestMs = std::max(longestMs, timer.elapsed());
            errors = reader.getErr() + " / " + writer.getErr() + " / " + fresh.getErr();
        });
        // Thaw comes after the wait whatever its result, so a call still waiting returns and
        // BoundedRun's destructor can join.
        const bool inTime = run.finishedWithin(90000);
        m_pg.thaw(); // lets a call that is still waiting come back
        QVERIFY2(inTime, "a call waited on the stopped server without bound");
    }
    QVERIFY2(opened, reader.getErr().c_str());
    QVERIFY(frozen);
    QVERIFY2(readCut && writeCut && connectCut, errors.c_str());
    qInfo("longest call on the stopped server: %lld ms (%s)", longestMs, errors.c_str());
    // Each call on the frozen server must give up within 30 s.
    QVERIFY2(longestMs < 30000, qPrintable(QString::number(longestMs)));

    // The next call after the server came back opens again and works.
    RdbRet ret;
    // The same clients that were cut off open a new connection on their next call and work again.
    QVERIFY2(reader.queryTotal(ProcTable, ProcColumns, ret, false, false), reader.getErr().c_str());
    QCOMPARE(ret.msgrecord_size(), 1);
    QVERIFY2(writer.update(processRequest("node-a", "fep", 1, {{"to_quit", 1}}), false), writer.getErr().c_str());
}

// The window suspends the run-state thread when it hides, and waits for the
// period in progress: on a hung server that wait stays within a few seconds.
void TestRdbClient::suspendWaitsAFewSecondsOnAHungServer()
{
    if (!isPostgres())
        QSKIP("PostgreSQL only");
    // Thaws on every exit path, as in hungServerIsCutOff.
    auto thaw = qScopeGuard([&] { m_pg.thaw(); });
    PeriodicReader reader;
    reader.resume();
    // Waits for one good read, so the thread has connected before the server freezes.
    QTRY_VERIFY_WITH_TIMEOUT(reader.good > 0, 15000);

    QVERIFY(m_pg.freeze());
    // Captured after the freeze, so the next increase marks a period that started against the
    // frozen server.
    const int before = reader.started;
    QTRY_VERIFY_WITH_TIMEOUT(reader.started > before, 15000);
    // By now that period is blocked in its query, so suspend below has to wait for it.
    QTest::qWait(300); // well inside the period that waits for the server

    QElapsedTimer timer;
    timer.start();
    bool inTime = false;
    {
        // suspend runs on a bounded thread and the timer includes that wait. The thaw below lets a
        // still-blocked period return before the join.
        BoundedRun run([&] { reader.suspend(); });
        inTime = run.finishedWithin(60000);
        m_pg.thaw(); // lets a period that still waits come back
    }
    const qint64 waited = timer.elapsed();
    QVERIFY2(inTime, "suspend() waited on the stopped server without bound");
    qInfo("suspend() waited %lld ms for the period on the stopped server", waited);
    // suspend must return in under 20 s even though the period it waits for is blocked on the
    // server.
    QVERIFY2(waited < 20000, qPrintable(QString::number(waited)));
    reader.quit();
}

void TestRdbClient::sqliteFileDeletedOrReplaced()
{
    if (isPostgres())
        QSKIP("SQLite only");
    // The file path the client uses under the default settings.
    const QString file = m_home->path(QStringLiteral("run/rtdb.sqlite"));
    {
        RawDb raw;
        QVERIFY(raw.addProc(1, QStringLiteral("node-a"), QStringLiteral("old"), QString(), 10, 1));
    }
    CRdbNetApi api;
    api.connect(1, 1);
    RdbRet ret;
    QVERIFY(api.queryTotal(ProcTable, ProcColumns, ret, false, false));
    QCOMPARE(ret.msgrecord_size(), 1);

    // Replaced by another file, as a restore or a new platform install does.
    const QString replacement = m_home->path(QStringLiteral("run/replacement.sqlite"));
    {
        // The replacement is built through a separate connection, with only the process table,
        // from the schema's own statements.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("replacement"));
        db.setDatabaseName(replacement);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Only the process table is created; the client must still find the replacement's "new"
        // row.
        for (const std::string &sql : tarn_dbms::CRdbSchema::createStatements(*tarn_dbms::CRdbSchema::table(ProcTable)))
            QVERIFY(query.exec(QString::fromStdString(sql)));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO sys_run_proc_info (app_id, node_name, proc_name) "
                                          "VALUES (1, 'node-a', 'new')")));
        // Finishing the query and closing the handle before removeDatabase avoids the "still in
        // use" case; the handle itself goes out of scope at the block's end.
        query.finish();
        db.close();
    }
    // Removed outside the block, after the last handle to it has been destroyed.
    QSqlDatabase::removeDatabase(QStringLiteral("replacement"));
    // rename swaps the file in one step at the same path, so the client still holds its old open
    // file.
    QVERIFY(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(file).constData()) == 0);
    // Reading "new" shows the client noticed the switch rather than serving the old file's row.
    QVERIFY2(api.queryTotal(ProcTable, ProcColumns, ret, false, false), api.getErr().c_str());
    QCOMPARE(ret.msgrecord_size(), 1);
    QCOMPARE(ret.msgrecord(0).msgvaluearray(2).strvalue(), std::string("new"));

    // Deleted: the client makes the file anew, and writes land in it.
    QVERIFY(QFile::remove(file));
    // The update with the flag true recreates the deleted file, its tables and the row.
    QVERIFY2(api.update(processRequest("node-b", "fep", 1, {{"to_quit", 1}}), true), api.getErr().c_str());
    QVERIFY(QFile::exists(file));
    RawDb raw;
    const QStringList rows = raw.rows(ProcTable);
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows.at(0).contains(QLatin1String("node_name=node-b")), qPrintable(rows.at(0)));
}

void TestRdbClient::severalProcessesAtOnce()
{
    // Two writers, one per node, each writing 1000 updates over 50 process names.
    TestChild::Process writers[2];
    for (int i = 0; i < 2; ++i)
        QVERIFY(TestChild::start(writers[i], {QStringLiteral("writer"), QStringLiteral("node-%1").arg(i), "1000"}));
    // Both get "go" only after both have started, so their writes overlap.
    for (QProcess &w : writers)
        w.write("go\n");

    CRdbNetApi api;
    api.connect(1, 1);
    int reads = 0;
    // Keeps reading while either writer runs, and at least 5 times, so reads always overlap the
    // writes.
    while (writers[0].state() != QProcess::NotRunning || writers[1].state() != QProcess::NotRunning || reads < 5) {
        RdbRet ret;
        QVERIFY2(api.queryTotal(ProcTable, ProcColumns, ret, false, false), api.getErr().c_str());
        // Each read must succeed and can never hold more than the 100 rows the writers can make.
        QVERIFY(ret.msgrecord_size() <= 100);
        ++reads;
        // Short waits pace the loop and let it notice when a writer exits.
        writers[0].waitForFinished(20);
        writers[1].waitForFinished(20);
    }
    for (QProcess &w : writers) {
        QCOMPARE(w.exitStatus(), QProcess::NormalExit);
        QCOMPARE(w.exitCode(), 0);
    }
    RdbRet ret;
    QVERIFY(api.queryTotal(ProcTable, ProcColumns, ret, false, false));
    // 2 writers × 50 names = 100 rows; 1000 updates each added no duplicates.
    QCOMPARE(ret.msgrecord_size(), 100); // 50 rows each, inserted once and then updated
}

void TestRdbClient::clientMovesBetweenThreads()
{
    // Static because the message handler is a capture-less function pointer that has to reach it.
    static std::atomic<int> threadWarnings{0};
    threadWarnings = 0;
    // Counts any message about threads or connections still in use; the client must produce none
    // while moving between threads.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (text.contains(QLatin1String("thread")) || text.contains(QLatin1String("still in use")))
            ++threadWarnings;
    });

    // Connected and used first on the main thread, so the worker must take over a connection it
    // did not open.
    CRdbNetApi api;
    api.connect(1, 1); // as the main window does before the refresher runs
    RdbRet ret;
    QVERIFY(api.queryTotal(RedTable, AppColumns, ret, false, false));
    QVERIFY(connectionBelongsHere());
    bool workerOk = false;
    bool workerOwns = false;
    // Three reads and three updates with the flag true, the first adding the n/p row. The loop
    // stops at the first failure.
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            RdbRet r;
            workerOk = api.queryTotal(RedTable, AppColumns, r, false, false)
                && api.update(processRequest("n", "p", 1, {{"to_quit", 1}}), true);
            if (!workerOk)
                break;
        }
        // The connection that served the worker is the worker's own.
        workerOwns = connectionBelongsHere();
    });
    // Joined before the checks, so the flags are set and no other thread is still using api.
    worker.join();
    QVERIFY2(workerOk, api.getErr().c_str());
    QVERIFY(workerOwns);
    // Back on the main thread the same client reads the worker's single row, and it again holds
    // only a connection of this thread.
    QVERIFY(api.queryTotal(ProcTable, ProcColumns, ret, false, false));
    QCOMPARE(ret.msgrecord_size(), 1);
    QVERIFY(connectionBelongsHere());

    qInstallMessageHandler(previous);
    // The handler is restored before the check, so a failure message does not go through it.
    QCOMPARE(threadWarnings.load(), 0);
}

TESTCHILD_MAIN(TestRdbClient)
#include "tst_rdbclient.moc"
