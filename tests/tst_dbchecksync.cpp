// The synchronisation judgement of the database check, as a table of cases,
// and getSyncMaxId / getNodeSyncId over a node's networks against a real server.
#include "dbcheck/DbCheckSync.h"
#include "tests/support/DbCheckHome.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestHome.h"

#include <QtTest>

// Lets QVector<int> be used as a QTest data column type.
Q_DECLARE_METATYPE(QVector<int>)

class TestDbCheckSync : public QObject
{
    Q_OBJECT

private slots:
    void judgement_data();
    void judgement();
    void syncIdOverTheNetworks();
};

void TestDbCheckSync::judgement_data()
{
    // -1 stands for a failed read of that node's sync ID.
    QTest::addColumn<QVector<int>>("syncIds"); // of nodes n1, n2, ... in key order
    QTest::addColumn<bool>("syncEnabled");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("style");

    const QString red = QStringLiteral("QLabel{color:red}");
    const QString green = QStringLiteral("QLabel{color:green}");
    const QString black = QStringLiteral("QLabel{color:black}");
    // The reference is the first highest ID in key order: n1(100). The difference is 100 - 97 = 3.
    QTest::newRow("100 100 97") << QVector<int>{100, 100, 97} << true << "同步ID相差：3" << "n1(100)" << red;
    QTest::newRow("97 100") << QVector<int>{97, 100} << true << "同步ID相差：3" << "n2(100)" << red;
    QTest::newRow("100 -1") << QVector<int>{100, -1} << true << "读取失败：n2" << "n1(100)" << red;
    QTest::newRow("one database") << QVector<int>{42} << true << "正常" << "n1(42)" << green;
    QTest::newRow("all equal") << QVector<int>{7, 7, 7} << true << "正常" << "n1(7)" << green;
    // With no records there is no reference, so the maximum shows the unknown text with -1, and
    // the style is black.
    QTest::newRow("empty map") << QVector<int>{} << true << "未知" << "未知(-1)" << black;
    QTest::newRow("empty map, not enabled") << QVector<int>{} << false << "未启用" << "未知(-1)" << black;
    // When not enabled, only the state text is replaced. The maximum and the red style are still
    // computed.
    QTest::newRow("not enabled keeps the colour") << QVector<int>{97, 100} << false << "未启用" << "n2(100)" << red;
    // A read failure never becomes the reference (it made -1 then 5 a
    // difference of 6).
    QTest::newRow("-1 5") << QVector<int>{-1, 5} << true << "读取失败：n1" << "n2(5)" << red;
    // n1's read failure is reported first, then n3 differs from the reference 5 by 2. The later
    // report replaces the failure text.
    QTest::newRow("-1 5 3") << QVector<int>{-1, 5, 3} << true << "同步ID相差：2" << "n2(5)" << red;
    // With every read failed, no reference exists, and the failure of the last key, n2, is the one
    // reported.
    QTest::newRow("-1 -1") << QVector<int>{-1, -1} << true << "读取失败：n2" << "未知(-1)" << red;
    QTest::newRow("the last report wins") << QVector<int>{10, -1, 12} << true << "同步ID相差：2" << "n3(12)" << red;
    QTest::newRow("a later equal ID changes nothing") << QVector<int>{10, 8, 10} << true << "同步ID相差：2" << "n1(10)"
                                                      << red;
    // 0 is a valid ID, not a failure, so equal zeros count as normal.
    QTest::newRow("0 is a sync ID") << QVector<int>{0, 0} << true << "正常" << "n1(0)" << green;
}

void TestDbCheckSync::judgement()
{
    QFETCH(QVector<int>, syncIds);
    QFETCH(bool, syncEnabled);
    QFETCH(QString, state);
    QFETCH(QString, max);
    QFETCH(QString, style);
    // Keys n1, n2, ... are created in the same order as the syncIds column.
    DbCheckResultMap map;
    for (int i = 0; i < syncIds.size(); ++i) {
        SDbCheckInfo record;
        record.nodeName = QStringLiteral("n%1").arg(i + 1);
        record.syncId = syncIds.at(i);
        map[record.nodeName] = record;
    }
    const DbCheckSync::Judgement judgement = DbCheckSync::judge(map, syncEnabled);
    QCOMPARE(judgement.stateText, state);
    QCOMPARE(judgement.maxText, max);
    QCOMPARE(judgement.styleSheet, style);
}

void TestDbCheckSync::syncIdOverTheNetworks()
{
    PgServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // The table holds IDs 11 and 12. The expected sync ID is their maximum, 12. GRANT lets the
    // test user read the table.
    QVERIFY(server.adminExec(QStringLiteral("CREATE TABLE dbop_list (ID bigint); INSERT INTO dbop_list VALUES (11), (12); "
                                            "GRANT SELECT ON dbop_list TO %1")
                                 .arg(server.user())));
    TestHome home;
    DbCheckHome db;
    db.credential(QStringLiteral("pg"), server.password());
    // Network 1 does not reach the server, network 2 does: the first address that connects decides.
    db.node(QStringLiteral("db-a"), 4, {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")});
    // The false argument puts db-off out of service, so looking up its sync ID fails.
    db.node(QStringLiteral("db-off"), 4, {QStringLiteral("127.0.0.1")}, false);
    db.database(QStringLiteral("db-a"), 3, server.database(), server.port(), server.user(), QStringLiteral("pg"), true);
    QVERIFY(db.write(home, 6034));

    // The record is built by hand. Its nodeName selects the addresses from the model, and its own
    // dbType is the one used, whatever type the configuration gives the database.
    tarn_public::SDatabaseInfo record;
    record.nodeName = "db-a";
    record.dbType = 4;
    record.serviceName = server.database().toStdString();
    record.port = server.port();
    record.userName = server.user().toStdString();
    record.password = server.password().toStdString();

    DbCheckSync sync;
    QCOMPARE(sync.getNodeSyncId(record), 12);
    record.dbType = 9;
    // Type 9 fails at both addresses, so the result is -1 rather than the ID found through network
    // 2.
    QCOMPARE(sync.getNodeSyncId(record), -1); // unusable type at every address
    record.dbType = 3;
    record.nodeName = "db-off";
    QCOMPARE(sync.getNodeSyncId(record), -1);
    record.nodeName = "db-unknown";
    // A node absent from the model has no address to try.
    QCOMPARE(sync.getNodeSyncId(record), -1);
}

QTEST_GUILESS_MAIN(TestDbCheckSync)
#include "tst_dbchecksync.moc"
