// test-labels: threads
// The database check worker against real database nodes: two PostgreSQL
// servers on loopback, an address where nothing listens and one where a
// server never answers; keep-alive datagrams sent over loopback.
#include "dbcheck/DbCheckThread.h"
#include "platform/dbms/CDbPara.h"
#include "platform/log/LogSystem.h"
#include "platform/sysinfo/KeepAliveDatagram.h"
#include "tests/support/DbCheckHome.h"
#include "tests/support/DbCheckServers.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

using tarn_public::KeepAliveDatagram;

namespace {

const QString Local = QStringLiteral("127.0.0.1");
// A 32-character node name: its keep-alive datagram has no zero byte in the name field.
const QString LongName = QStringLiteral("n-abcdefghijklmnopqrstuvwxyz0123");

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

} // namespace

class TestDbCheckThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nodesOfTheDomain();
    void failedRuns_data();
    void failedRuns();
    void abortDuringNodeProbes();
    void keepAliveDatagrams();

private:
    // The first-link node db-a and the other database node db-b, both of mode 4.
    void addPgNode(DbCheckHome &db, const QString &name, const PgServer &server, const QString &credential,
                   int mode = 4, bool firstLink = false);
    bool runOnce(DbCheckThread &worker);
    int logCount(const QString &text) const;

    DbCheckServers m_servers;
    TestHome m_home;
    quint16 m_port = 0;
};

void TestDbCheckThread::initTestCase()
{
    QVERIFY(m_home.isValid());
    tarn_public::StartLogSystem("BASE", "tst_dbcheckthread");
    QVERIFY2(m_servers.start(false), qPrintable(m_servers.errorString()));
    m_port = freeUdpPort();
}

void TestDbCheckThread::cleanupTestCase()
{
    tarn_public::StopLogSystem();
}

void TestDbCheckThread::addPgNode(DbCheckHome &db, const QString &name, const PgServer &server,
                                  const QString &credential, int mode, bool firstLink)
{
    db.node(name, mode, {Local});
    db.database(name, 3, server.database(), server.port(), server.user(), credential, firstLink);
}

bool TestDbCheckThread::runOnce(DbCheckThread &worker)
{
    worker.start();
    return worker.wait(120000);
}

int TestDbCheckThread::logCount(const QString &text) const
{
    QFile log(m_home.path(QStringLiteral("log/tst_dbcheckthread.log")));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    return QString::fromUtf8(log.readAll()).count(text);
}

void TestDbCheckThread::nodesOfTheDomain()
{
    DbCheckHome db;
    m_servers.addCredentials(db);
    addPgNode(db, QStringLiteral("db-a"), m_servers.pg1, QStringLiteral("pg1"), 4, true);
    // Another database on the first-link node: skipped.
    db.database(QStringLiteral("db-a"), 3, m_servers.pg2.database(), m_servers.pg2.port(), m_servers.pg2.user(),
                QStringLiteral("pg2"));
    // Two databases on db-b: the later (the second server) stays.
    addPgNode(db, QStringLiteral("db-b"), m_servers.pg1, QStringLiteral("pg1"), 0);
    db.database(QStringLiteral("db-b"), 4, m_servers.pg2.database(), m_servers.pg2.port(), m_servers.pg2.user(),
                QStringLiteral("pg2"));
    // Two networks: network 1 reaches the server, network 2 (127.0.0.2) does not.
    db.node(QStringLiteral("db-c"), 0, {Local, QStringLiteral("127.0.0.2")});
    db.database(QStringLiteral("db-c"), 3, m_servers.pg1.database(), m_servers.pg1.port(), m_servers.pg1.user(),
                QStringLiteral("pg1"));
    // Out of service.
    db.node(QStringLiteral("db-d"), 4, {Local}, false);
    db.database(QStringLiteral("db-d"), 3, m_servers.pg1.database(), m_servers.pg1.port(), m_servers.pg1.user(),
                QStringLiteral("pg1"));
    // A database whose node the model does not know: not listed.
    db.database(QStringLiteral("db-e"), 3, m_servers.pg1.database(), m_servers.pg1.port(), m_servers.pg1.user(),
                QStringLiteral("pg1"));
    db.connection(QStringLiteral("model_read"), Local, 3, m_servers.pg1.database(), m_servers.pg1.port(),
                  m_servers.pg1.user(), QStringLiteral("pg1"));
    db.connection(QStringLiteral("model_write"), Local, 3, m_servers.pg1.database(), m_servers.closedPort,
                  m_servers.pg1.user(), QStringLiteral("pg1"));
    db.connection(QStringLiteral("tsdb"), Local, 3, m_servers.pg2.database(), m_servers.pg2.port(),
                  m_servers.pg2.user(), QStringLiteral("pg2"));
    QVERIFY(db.write(m_home, m_port));

    DbCheckThread worker;
    QVERIFY(!worker.syncEnabled());
    QCOMPARE(worker.connStates(), (std::array<int, 4>{{0, 0, 0, 0}}));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runOnce(worker));
    QVERIFY2(worker.errorText().isEmpty(), qPrintable(worker.errorText()));
    QVERIFY(timer.elapsed() >= DbCheckThread::MinimumRunMs - 50);
    // Model read works, model write does not, history read has no connection, the store works.
    QCOMPARE(worker.connStates(), (std::array<int, 4>{{1, -1, -1, 1}}));
    QVERIFY(worker.syncEnabled());

    const DbCheckResultMap map = worker.resultMap();
    QStringList keys;
    for (const auto &entry : map)
        keys << entry.first;
    QCOMPARE(keys, (QStringList{"db-a", "db-b", "db-c", "db-d"}));

    const SDbCheckInfo &a = map.at(QStringLiteral("db-a"));
    QVERIFY(a.firstLink);
    QCOMPARE(a.hostLabel, QStringLiteral("db-a/127.0.0.1"));
    QVERIFY(a.connected);
    QCOMPARE(a.syncId, DbCheckServers::pgMax1);
    QCOMPARE(a.serviceOn, 1); // mode 4
    QVERIFY(!a.aliveTime.isEmpty());

    const SDbCheckInfo &b = map.at(QStringLiteral("db-b"));
    QVERIFY(!b.firstLink);
    QCOMPARE(b.port, m_servers.pg2.port());
    QCOMPARE(b.dbType, 4);
    QCOMPARE(b.syncId, DbCheckServers::pgMax2);
    QCOMPARE(b.serviceOn, 0);

    const SDbCheckInfo &c = map.at(QStringLiteral("db-c"));
    QCOMPARE(c.hostLabel, QStringLiteral("db-c/127.0.0.2"));
    QVERIFY(!c.connected);
    QCOMPARE(c.syncId, -1);

    const SDbCheckInfo &d = map.at(QStringLiteral("db-d"));
    QVERIFY(d.hostLabel.isEmpty());
    QVERIFY(!d.connected);
    QCOMPARE(d.syncId, 0);
    QCOMPARE(d.serviceOn, 1); // its mode still counts

    // A second run rebuilds the map: db-c gone, nothing of it left.
    DbCheckHome fewer;
    m_servers.addCredentials(fewer);
    addPgNode(fewer, QStringLiteral("db-a"), m_servers.pg1, QStringLiteral("pg1"), 0, true);
    QVERIFY(fewer.write(m_home, m_port));
    QVERIFY(runOnce(worker));
    QCOMPARE(worker.resultMap().size(), size_t(1));
    QVERIFY(worker.syncEnabled()); // never cleared
    QCOMPARE(worker.connStates(), (std::array<int, 4>{{-1, -1, -1, 1}}));
}

void TestDbCheckThread::failedRuns_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("entries");
    QTest::newRow("no database settings") << "nosettings" << QStringLiteral("创建系统信息访问库失败") << 0;
    QTest::newRow("this computer not in the model") << "nohost" << QStringLiteral("获取域信息失败") << 0;
    QTest::newRow("no first-link database") << "nofirst" << QStringLiteral("获取数据库信息失败") << 0;
    QTest::newRow("database type 7")
        << "badtype" << QStringLiteral("[db-b/127.0.0.1]数据库类型错误!参数错误，直接默认为数据库状态不正常") << 2;
    // The first link is listed although the model does not know its node;
    // another such database is not.
    QTest::newRow("first-link node unknown") << "firstunknown" << QStringLiteral("获取节点信息失败") << 2;
}

void TestDbCheckThread::failedRuns()
{
    QFETCH(QString, shape);
    QFETCH(QString, error);
    QFETCH(int, entries);
    DbCheckHome db;
    m_servers.addCredentials(db);
    if (shape == QLatin1String("firstunknown")) {
        db.database(QStringLiteral("ghost"), 3, m_servers.pg1.database(), m_servers.pg1.port(), m_servers.pg1.user(),
                    QStringLiteral("pg1"), true);
        db.database(QStringLiteral("ghost-2"), 3, m_servers.pg1.database(), m_servers.pg1.port(),
                    m_servers.pg1.user(), QStringLiteral("pg1"));
    } else {
        addPgNode(db, QStringLiteral("db-a"), m_servers.pg1, QStringLiteral("pg1"), 0, shape != QLatin1String("nofirst"));
    }
    addPgNode(db, QStringLiteral("db-c"), m_servers.pg2, QStringLiteral("pg2"), 0);
    if (shape == QLatin1String("badtype")) {
        db.node(QStringLiteral("db-b"), 0, {Local});
        db.database(QStringLiteral("db-b"), 7, m_servers.pg1.database(), m_servers.pg1.port(), m_servers.pg1.user(),
                    QStringLiteral("pg1"));
        entries = 3;
    }
    QVERIFY(db.write(m_home, m_port));
    if (shape == QLatin1String("nosettings"))
        QVERIFY(m_home.removeFile(QStringLiteral("conf/platform/sysinfo.xml")));
    if (shape == QLatin1String("nohost"))
        QVERIFY(m_home.writeModel(QStringLiteral("SYS_MODEL_NODE_INFO.xml"), "<RECORD NODE_NAME=\"db-a\" IS_USED=\"1\"/>"));

    DbCheckThread worker;
    QVERIFY(runOnce(worker));
    QCOMPARE(worker.errorText(), error);
    QCOMPARE(int(worker.resultMap().size()), entries);
    if (shape == QLatin1String("badtype")) {
        const SDbCheckInfo b = worker.resultMap().at(QStringLiteral("db-b"));
        QVERIFY(!b.connected);
        QCOMPARE(b.syncId, -1);
        // The walk went on past it.
        QCOMPARE(worker.resultMap().at(QStringLiteral("db-c")).syncId, DbCheckServers::pgMax2);
    }
    if (shape == QLatin1String("firstunknown")) {
        QVERIFY(worker.resultMap().at(QStringLiteral("ghost")).firstLink);
        QCOMPARE(worker.resultMap().at(QStringLiteral("db-c")).syncId, DbCheckServers::pgMax2);
    }
}

void TestDbCheckThread::abortDuringNodeProbes()
{
    // a-slow's address accepts connections and never answers: its probe runs
    // into the connect time-out.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    DbCheckHome db;
    m_servers.addCredentials(db);
    db.node(QStringLiteral("a-slow"), 0, {Local});
    db.database(QStringLiteral("a-slow"), 3, QStringLiteral("x"), silent.serverPort(), QStringLiteral("u"), QString(), true);
    addPgNode(db, QStringLiteral("b-next"), m_servers.pg1, QStringLiteral("pg1"), 0);
    QVERIFY(db.write(m_home, m_port));

    DbCheckThread worker;
    worker.start();
    // The worker is inside a-slow's probe once its connection arrives.
    QVERIFY(silent.waitForNewConnection(60000));
    QElapsedTimer timer;
    timer.start();
    worker.requestInterruption();
    QVERIFY(worker.wait(60000));
    QCOMPARE(worker.errorText(), QStringLiteral("查询终止"));
    // The probe under way ran to its end; the next node was never probed and no pause followed.
    QCOMPARE(worker.resultMap().at(QStringLiteral("a-slow")).hostLabel, QStringLiteral("a-slow/127.0.0.1"));
    QVERIFY(worker.resultMap().at(QStringLiteral("b-next")).hostLabel.isEmpty());
    QVERIFY2(timer.elapsed() < (tarn_dbms::CDbPara::DefaultConnectTimeoutSeconds + 2) * 1000,
             qPrintable(QString::number(timer.elapsed())));

    // The next start clears the request.
    silent.close();
    QVERIFY(runOnce(worker));
    QVERIFY(worker.errorText().isEmpty());
}

void TestDbCheckThread::keepAliveDatagrams()
{
    DbCheckHome db;
    m_servers.addCredentials(db);
    addPgNode(db, QStringLiteral("db-a"), m_servers.pg1, QStringLiteral("pg1"), 0, true);
    addPgNode(db, QStringLiteral("db-b"), m_servers.pg2, QStringLiteral("pg2"), 0);
    addPgNode(db, LongName, m_servers.pg2, QStringLiteral("pg2"), 0);
    QVERIFY(db.write(m_home, m_port));

    DbCheckThread worker;
    QVERIFY(worker.initUdp());
    QVERIFY(runOnce(worker));
    QVERIFY(worker.errorText().isEmpty());
    const DbCheckResultMap map = worker.resultMap();
    QCOMPARE(worker.resultMap().size(), size_t(3));
    for (const auto &entry : map)
        QCOMPARE(entry.second.serviceOn, 0);

    QUdpSocket sender;
    auto send = [&](const QByteArray &datagram) {
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, m_port), qint64(datagram.size()));
    };

    // From db-a, holding the floating address: alive, holder; mode 4 is still nobody's.
    send(KeepAliveDatagram::encode(QStringLiteral("db-a"), true, 1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(worker.resultMap().at(QStringLiteral("db-a")).serviceOn, 1, 10000);
    QVERIFY(worker.resultMap().at(QStringLiteral("db-a")).ipDrift);
    QVERIFY(QTime::fromString(worker.resultMap().at(QStringLiteral("db-a")).aliveTime, QStringLiteral("hh:mm:ss")).isValid());
    QVERIFY(!worker.syncEnabled());

    // 51 and 53 bytes from db-b, an unknown sender, then db-b's own datagram without the flag.
    const int errorsBefore = logCount(QStringLiteral("接收的消息长度错误"));
    QByteArray good = KeepAliveDatagram::encode(QStringLiteral("db-b"), true, 2, 1);
    send(good.left(51));
    send(good + '\0');
    send(KeepAliveDatagram::encode(QStringLiteral("db-z"), true, 3, 1));
    send(KeepAliveDatagram::encode(QStringLiteral("db-b"), false, 4, 1));
    QTRY_COMPARE_WITH_TIMEOUT(worker.resultMap().at(QStringLiteral("db-b")).serviceOn, 1, 10000);
    QVERIFY(!worker.resultMap().at(QStringLiteral("db-b")).ipDrift); // the flagged ones were refused
    QCOMPARE(worker.resultMap().size(), size_t(3));
    QCOMPARE(logCount(QStringLiteral("接收的消息长度错误")), errorsBefore + 2);

    // A name field of 32 characters without a zero byte is the whole field.
    QByteArray full = KeepAliveDatagram::encode(LongName, false, 5, 1);
    QCOMPARE(full.indexOf('\0'), 32);
    send(full);
    QTRY_COMPARE_WITH_TIMEOUT(worker.resultMap().at(LongName).serviceOn, 1, 10000);

    // Flags stay set until the next run rebuilds the map.
    send(KeepAliveDatagram::encode(QStringLiteral("db-a"), false, 6, 1));
    QTest::qWait(200);
    QVERIFY(worker.resultMap().at(QStringLiteral("db-a")).ipDrift);
    QVERIFY(runOnce(worker));
    QCOMPARE(worker.resultMap().at(QStringLiteral("db-a")).serviceOn, 0);
    QVERIFY(!worker.resultMap().at(QStringLiteral("db-a")).ipDrift);
}

QTEST_GUILESS_MAIN(TestDbCheckThread)
#include "tst_dbcheckthread.moc"
