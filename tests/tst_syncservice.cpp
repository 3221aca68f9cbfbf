// The simulated platform's synchronisation services: node_conductor starts
// one with a database node's applications and ends it with them; it sends
// the node's keep-alive datagram once a second to the loopback address.
#include "platform/rdb/CAppDbLock.h"
#include "platform/sysinfo/KeepAliveDatagram.h"
#include "sim/SimSyncLauncher.h"
#include "tests/support/DbCheckHome.h"
#include "tests/support/TestHome.h"

#include <QHostInfo>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

using tarn_public::KeepAliveDatagram;

class TestSyncService : public QObject
{
    Q_OBJECT

private slots:
    void startedAndStoppedWithTheNode();

private:
    int conductor(const TestHome &home, const QStringList &arguments);
};

// Runs node_conductor from the home's bin/x64 with the given arguments and waits up to 240 s; a
// run that hangs is killed and, like a crash, yields -1, so any comparison with 0 fails instead of
// hanging the test.
int TestSyncService::conductor(const TestHome &home, const QStringList &arguments)
{
    QProcess process;
    process.start(home.path(QStringLiteral("bin/x64/node_conductor")), arguments);
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestSyncService::startedAndStoppedWithTheNode()
{
    TestHome home(QHostInfo::localHostName());
    QVERIFY(home.isValid());
    QVERIFY(QFileInfo(home.path(QStringLiteral("bin/x64/db_sync_service"))).isExecutable());
    QUdpSocket listener;
    // Port 0 lets the system choose a free loopback port; that port is handed to db.write with the
    // home, and the keep-alive datagrams are then read from this socket.
    QVERIFY(listener.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const QString host = QHostInfo::localHostName();

    DbCheckHome db;
    db.node(host, 4, {QStringLiteral("127.0.0.1")}, true, true);
    db.database(host, 3, QStringLiteral("sysdb"), 5432, QStringLiteral("u"), QString(), true);
    QVERIFY(db.write(home, listener.localPort()));
    // The demo model's nodes, as the home generator wrote them, with this computer's databases.
    QVERIFY(home.writeModel(QStringLiteral("SYS_MODEL_NODE_INFO.xml"),
                            "<RECORD NODE_NAME=\"" + host.toUtf8() + "\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"1\"/>\n"
                            "<RECORD NODE_NAME=\"scada-b\" IS_USED=\"1\" NODE_TYPE=\"2\" LOCATION_ID=\"1\"/>\n"));

    QCOMPARE(conductor(home, {}), 0);
    // Starting without arguments brings up this host's node; its service is taken as running once
    // the lock named for this host is held, polled for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(tarn_dbms::CAppDbLock::isHeld(SimSyncLauncher::lockName(host)), 10000);
    // scada-b has no database: no service of its own.
    QCOMPARE(conductor(home, {QStringLiteral("--node"), QStringLiteral("scada-b")}), 0);
    QVERIFY(!tarn_dbms::CAppDbLock::isHeld(SimSyncLauncher::lockName(QStringLiteral("scada-b"))));

    int received = 0;
    // At most 100 waits of 100 ms, about 10 s, ending early once two datagrams have arrived; each
    // must come from loopback, decode, name this host and hold the floating address.
    for (int i = 0; i < 100 && received < 2; ++i) {
        if (!listener.waitForReadyRead(100))
            continue;
        while (listener.hasPendingDatagrams()) {
            // The buffer is sized to the pending datagram so readDatagram takes it whole.
            QByteArray datagram(int(listener.pendingDatagramSize()), '\0');
            QHostAddress from;
            listener.readDatagram(datagram.data(), datagram.size(), &from);
            QVERIFY(from.isLoopback());
            KeepAliveDatagram::Content content;
            QVERIFY(KeepAliveDatagram::decode(datagram.constData(), datagram.size(), content));
            QCOMPARE(content.nodeName, host);
            QVERIFY(content.holdsFloatingAddress);
            ++received;
        }
    }
    QVERIFY2(received >= 2, qPrintable(QString::number(received))); // one a second; a slow start may queue more

    QCOMPARE(conductor(home, {QStringLiteral("--node"), QStringLiteral("scada-b"), QStringLiteral("-s")}), 0);
    // Stopping this host's node must release its lock.
    QCOMPARE(conductor(home, {QStringLiteral("-s")}), 0);
    QVERIFY(!tarn_dbms::CAppDbLock::isHeld(SimSyncLauncher::lockName(host)));
    // Datagrams sent before the stop are drained first, so only one sent afterwards could end the
    // 2.5 s wait, which is longer than the one-second interval.
    QTest::qWait(200);
    while (listener.hasPendingDatagrams())
        listener.readDatagram(nullptr, 0);
    QVERIFY(!listener.waitForReadyRead(2500)); // silent once stopped
}

QTEST_GUILESS_MAIN(TestSyncService)
#include "tst_syncservice.moc"
