// test-labels: threads
// The database check dialog over real database nodes (two PostgreSQL
// servers, a MariaDB server, addresses where nothing listens) with the
// simulated platform's synchronisation services sending keep-alive datagrams.
#include "dbcheck/DbCheck.h"
#include "platform/dbms/CDbPara.h"
#include "platform/log/LogSystem.h"
#include "platform/sysinfo/KeepAliveDatagram.h"
#include "platform/tsdb/TsdbApi.h"
#include "tests/support/DbCheckHome.h"
#include "tests/support/DbCheckServers.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>


using tarn_public::KeepAliveDatagram;

namespace {

// Loopback address that every node network and every connection in these tests is configured on.
const QString Local = QStringLiteral("127.0.0.1");
// The dialog's status label style sheets are compared as exact strings, so any difference in
// spacing or case fails the comparison.
const QString Green = QStringLiteral("QLabel{color:green}");
const QString Red = QStringLiteral("QLabel{color:red}");

// Binding to port 0 lets the system choose an unused loopback port. The probe socket is destroyed
// on return, which frees that port for the dialog to bind later.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

// Answers the next question box with the button, and notes what it asked.
struct QuestionAnswerer
{
    // Title and text of the box that was answered, kept for the test to compare.
    QString title;
    QString text;
    // Set only when a message box was found and clicked. Each arm resets it to false.
    bool answered = false;
    // A member timer, so polling keeps running while the caller is blocked inside the modal box's
    // own event loop.
    QTimer poll;
    // Polls left before giving up. At 400 polls of 50 ms this is about 20 s.
    int left = 0;

    // Call this before the action that opens the box (close, Escape). That action blocks in a
    // nested event loop, and this timer fires inside that loop to find the box and click the
    // button.
    void arm(QMessageBox::StandardButton button)
    {
        answered = false;
        left = 400;
        // Drops the lambda connected by an earlier arm, so that a single timeout never runs two
        // answers.
        poll.disconnect();
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [this, button] {
            // Only a QMessageBox counts. Any other modal widget, or none, lets the countdown
            // continue.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box) {
                poll.stop();
                title = box->windowTitle();
                text = box->text();
                answered = true;
                // The click closes the box and returns control to the blocked close() or keyClick
                // call.
                box->button(button)->click();
            } else if (--left <= 0) {
                // Giving up leaves answered false, and the test's QVERIFY then reports that.
                poll.stop();
            }
        });
        poll.start();
    }
};

// Sends datagrams as fast as it can from its own thread.
class FloodSender : public QThread
{
public:
    // The socket is created inside run, so it belongs to the sender thread rather than to the
    // thread that constructed this object.
    FloodSender(quint16 port, int count)
        : m_port(port)
        , m_count(count)
    {
    }
    // Atomic because run increments it on the sender thread while the main thread reads it.
    std::atomic<int> sent{0};

protected:
    void run() override
    {
        QUdpSocket socket;
        // good is a valid keep-alive datagram from db-a. bad is one byte longer, so the receiver
        // must reject it by its length.
        const QByteArray good = KeepAliveDatagram::encode(QStringLiteral("db-a"), true, 1, 1);
        const QByteArray bad = good + 'x';
        for (int i = 0; i < m_count; ++i) {
            // Odd i sends bad and even i sends good, so 100000 sends are 50000 of each. Only
            // writes that report a positive size are counted, so sent can be below m_count.
            if (socket.writeDatagram(i % 2 ? bad : good, QHostAddress::LocalHost, m_port) > 0)
                ++sent;
        }
    }

private:
    quint16 m_port;
    int m_count;
};

} // namespace

class TestDbCheckDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void resultsOfACheck();
    void syncServiceNotEnabled();
    void busyWhileChecking();
    void abortAndDestroyWhileChecking();
    void bindFailureStaysReported();
    void floodOfDatagrams();

private:
    // Finds a named child at any depth. A missing child aborts the whole run with qFatal instead
    // of returning null, so callers dereference the result without checking.
    template <typename T> T *child(QWidget &dialog, const char *name)
    {
        T *widget = dialog.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    QString labelText(DbCheck &dialog, const char *name) { return child<QLabel>(dialog, name)->text(); }
    QString labelStyle(DbCheck &dialog, const char *name) { return child<QLabel>(dialog, name)->styleSheet(); }
    // The path is built from NODEDECK_TEST_BINARY_DIR. --floating makes the service claim the
    // floating address. A true result only means the process started within 10 s, not that it has
    // sent anything yet.
    bool startService(TestChild::Process &process, const QString &node, bool floating);
    // Adds a node with one loopback network and a type 3 database that uses pg1's database name
    // and user but the given port. A closed port therefore yields an unreachable node.
    void onePgNode(DbCheckHome &db, const QString &name, int mode, quint16 port, bool firstLink);

    // Started once in initTestCase and shared by every test.
    DbCheckServers m_servers;
    // Directory that DbCheckHome::write fills with configuration and that the log system writes
    // into.
    TestHome m_home;
    // UDP port written into each test's configuration and used by the dialog for keep-alive
    // datagrams. It is renewed by init before every test.
    quint16 m_port = 0;
};

void TestDbCheckDialog::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The second name must match the log file read in floodOfDatagrams.
    tarn_public::StartLogSystem("BASE", "tst_dbcheckdialog");
    QVERIFY2(m_servers.start(), qPrintable(m_servers.errorString()));
}

void TestDbCheckDialog::cleanupTestCase()
{
    tarn_public::StopLogSystem();
}

void TestDbCheckDialog::init()
{
    // A fresh port per test, so a socket still bound by an earlier test cannot collide with this
    // one.
    m_port = freeUdpPort();
}

bool TestDbCheckDialog::startService(TestChild::Process &process, const QString &node, bool floating)
{
    const QString program = qEnvironmentVariable("NODEDECK_TEST_BINARY_DIR") + QStringLiteral("/sim/db_sync_service");
    QStringList args{QStringLiteral("--node"), node};
    if (floating)
        args << QStringLiteral("--floating");
    process.start(program, args);
    return process.waitForStarted(10000);
}

void TestDbCheckDialog::onePgNode(DbCheckHome &db, const QString &name, int mode, quint16 port, bool firstLink)
{
    db.node(name, mode, {Local});
    db.database(name, 3, m_servers.pg1.database(), port, m_servers.pg1.user(), QStringLiteral("pg1"), firstLink);
}

void TestDbCheckDialog::resultsOfACheck()
{
    DbCheckHome db;
    m_servers.addCredentials(db);
    db.node(QStringLiteral("db-a"), 4, {Local});
    db.database(QStringLiteral("db-a"), 3, m_servers.pg1.database(), m_servers.pg1.port(), m_servers.pg1.user(),
                QStringLiteral("pg1"), true);
    db.node(QStringLiteral("db-b"), 4, {Local}, true, true);
    db.database(QStringLiteral("db-b"), 4, m_servers.pg2.database(), m_servers.pg2.port(), m_servers.pg2.user(),
                QStringLiteral("pg2"));
    // db-m has mode 0, so it can count as alive only through the datagrams its service sends.
    db.node(QStringLiteral("db-m"), 0, {Local});
    db.database(QStringLiteral("db-m"), 2, m_servers.maria.database(), m_servers.maria.port(), m_servers.maria.user(),
                QStringLiteral("maria"));
    // Two nodes where nothing listens and no service runs.
    onePgNode(db, QStringLiteral("db-x"), 0, m_servers.closedPort, false);
    onePgNode(db, QStringLiteral("db-y"), 0, m_servers.closedPort, false);
    db.connection(QStringLiteral("model_read"), Local, 3, m_servers.pg1.database(), m_servers.pg1.port(),
                  m_servers.pg1.user(), QStringLiteral("pg1"));
    // model_write points at the closed port, which makes it the only abnormal connection label.
    db.connection(QStringLiteral("model_write"), Local, 3, m_servers.pg1.database(), m_servers.closedPort,
                  m_servers.pg1.user(), QStringLiteral("pg1"));
    db.connection(QStringLiteral("history_read"), Local, 2, m_servers.maria.database(), m_servers.maria.port(),
                  m_servers.maria.user(), QStringLiteral("maria"));
    db.connection(QStringLiteral("tsdb"), Local, 3, m_servers.pg2.database(), m_servers.pg2.port(),
                  m_servers.pg2.user(), QStringLiteral("pg2"));
    // The configuration must be written before the dialog is constructed, because construction
    // starts the first check.
    QVERIFY(db.write(m_home, m_port));

    // The synchronisation services of db-b (holding the floating address) and db-m.
    TestChild::Process serviceB, serviceM;
    QVERIFY(startService(serviceB, QStringLiteral("db-b"), true));
    QVERIFY(startService(serviceM, QStringLiteral("db-m"), false));

    DbCheck dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("数据库检测"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // Right after show, the check is still running: the tip shows the refreshing text and the
    // labels show "-".
    QCOMPARE(labelText(dialog, "tip"), QStringLiteral("正在刷新，请稍后!"));
    QCOMPARE(labelText(dialog, "modelread"), QStringLiteral("-"));
    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"), QStringLiteral("查询成功!"), 120000);

    // Listed in the order of the four connections configured above, so the fourth label, "label",
    // reflects the tsdb connection on pg2.
    const QList<QPair<const char *, bool>> states{{"modelread", true}, {"modelwrite", false}, {"hisread", true},
                                                  {"label", true}};
    for (const auto &state : states) {
        QCOMPARE(labelText(dialog, state.first), state.second ? QStringLiteral("正常") : QStringLiteral("异常"));
        QCOMPARE(labelStyle(dialog, state.first), state.second ? Green : Red);
    }

    auto *table = child<QTableWidget>(dialog, "tableWidget");
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("节点名/IP"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("连接状态"));
    QCOMPARE(table->columnWidth(0), 220);
    // One row per database node in key order. Only the first-link node's label carries the suffix.
    QCOMPARE(table->rowCount(), 5);
    const QStringList labels{"db-a/127.0.0.1(首链接)", "db-b/127.0.0.1", "db-m/127.0.0.1", "db-x/127.0.0.1",
                             "db-y/127.0.0.1"};
    // db-x and db-y sit on the closed port, so they are the two unconnected rows.
    const QList<bool> connected{true, true, true, false, false};
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(table->item(row, 0)->text(), labels.at(row));
        QCOMPARE(table->item(row, 1)->text(), connected.at(row) ? QStringLiteral("正常") : QStringLiteral("异常"));
        // Table rows use darkGreen, while the status labels use the green style sheet.
        QCOMPARE(table->item(row, 1)->foreground().color(), connected.at(row) ? QColor(Qt::darkGreen) : QColor(Qt::red));
        QCOMPARE(table->item(row, 0)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(table->item(row, 1)->textAlignment(), int(Qt::AlignCenter));
    }

    // Sync IDs 100, 97, 100, -1, -1 in key order: the last report is db-y's failure.
    QCOMPARE(labelText(dialog, "syncStatus"), QStringLiteral("读取失败：db-y"));
    QCOMPARE(labelStyle(dialog, "syncStatus"), Red);
    // db-a and db-m both report 100. The earlier key, db-a, stays the reference.
    QCOMPARE(labelText(dialog, "maxSyncID"), QStringLiteral("db-a(100)"));
    // db-a and db-b are alive by their mode, db-m by its datagrams; the later of db-x and db-y is named.
    QCOMPARE(labelText(dialog, "serverStatus"), QStringLiteral("服务未开启：db-y"));
    QCOMPARE(labelStyle(dialog, "serverStatus"), Red);
    QCOMPARE(labelText(dialog, "virtualNode"), QStringLiteral("db-b"));
    QCOMPARE(labelStyle(dialog, "virtualNode"), Green);

    // Once the check has ended the dialog closes.
    dialog.close();
    QVERIFY(!dialog.isVisible());
}

// Both nodes have mode 0. Even with db-b's service running and claiming the floating address, the
// service and sync states show the not-enabled text, and the virtual node label stays empty but
// green.
void TestDbCheckDialog::syncServiceNotEnabled()
{
    DbCheckHome db;
    m_servers.addCredentials(db);
    onePgNode(db, QStringLiteral("db-a"), 0, m_servers.pg1.port(), true);
    db.node(QStringLiteral("db-b"), 0, {Local}, true, true);
    db.database(QStringLiteral("db-b"), 3, m_servers.pg1.database(), m_servers.pg1.port(), m_servers.pg1.user(),
                QStringLiteral("pg1"));
    QVERIFY(db.write(m_home, m_port));
    TestChild::Process service;
    QVERIFY(startService(service, QStringLiteral("db-b"), true));

    DbCheck dialog;
    // The dialog is never shown: construction alone starts the check.
    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"), QStringLiteral("查询成功!"), 120000);
    QCOMPARE(labelText(dialog, "serverStatus"), QStringLiteral("未启用"));
    QCOMPARE(labelText(dialog, "virtualNode"), QString());
    QCOMPARE(labelStyle(dialog, "virtualNode"), Green);
    QCOMPARE(labelText(dialog, "syncStatus"), QStringLiteral("未启用"));
    QCOMPARE(labelStyle(dialog, "syncStatus"), Green);
    // The maximum sync ID is still worked out and shown when synchronisation is not enabled.
    QCOMPARE(labelText(dialog, "maxSyncID"), QStringLiteral("db-a(100)"));
    // No connection is configured: all four are abnormal.
    QCOMPARE(labelText(dialog, "label"), QStringLiteral("异常"));
}

// Refresh clicked during the check started by the constructor changes only the tip. Results appear
// only once that check ends, so the sync label still shows "-" and the table is empty.
void TestDbCheckDialog::busyWhileChecking()
{
    DbCheckHome db;
    m_servers.addCredentials(db);
    onePgNode(db, QStringLiteral("db-a"), 4, m_servers.pg1.port(), true);
    QVERIFY(db.write(m_home, m_port));

    DbCheck dialog;
    dialog.show();
    auto *refresh = child<QPushButton>(dialog, "pushButton");
    QCOMPARE(refresh->focusPolicy(), Qt::NoFocus);
    refresh->click();
    QCOMPARE(labelText(dialog, "tip"), QStringLiteral("正在刷新，无需再次提交刷新!"));
    QCOMPARE(labelText(dialog, "syncStatus"), QStringLiteral("-"));
    QCOMPARE(child<QTableWidget>(dialog, "tableWidget")->rowCount(), 0);

    // Closing while the check runs asks; No keeps the dialog and the check.
    QuestionAnswerer answer;
    answer.arm(QMessageBox::No);
    // Answering No makes close() return false, and answered proves that the question box really
    // appeared.
    QVERIFY(!dialog.close());
    QVERIFY(answer.answered);
    QCOMPARE(answer.title, QStringLiteral("提示"));
    QCOMPARE(answer.text, QStringLiteral("正在查询，是否终止查询？"));
    QVERIFY(dialog.isVisible());
    // Escape asks the same.
    answer.arm(QMessageBox::No);
    // keyClick returns nothing, so only the recorded answer and the visibility can show the
    // effect.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(answer.answered);
    QVERIFY(dialog.isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"), QStringLiteral("查询成功!"), 120000);
    QCOMPARE(child<QTableWidget>(dialog, "tableWidget")->rowCount(), 1);
    QCOMPARE(labelText(dialog, "syncStatus"), QStringLiteral("正常"));
    // After the check has ended, refresh starts a new check and shows the normal refreshing tip.
    refresh->click();
    QCOMPARE(labelText(dialog, "tip"), QStringLiteral("正在刷新，请稍后!"));
    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"), QStringLiteral("查询成功!"), 120000);
}

void TestDbCheckDialog::abortAndDestroyWhileChecking()
{
    // This server accepts TCP connections but never answers, so a probe of db-s waits until the
    // connect time-out. waitForNewConnection tells the test when that probe has begun.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    DbCheckHome db;
    m_servers.addCredentials(db);
    onePgNode(db, QStringLiteral("db-a"), 4, m_servers.pg1.port(), true);
    onePgNode(db, QStringLiteral("db-s"), 0, silent.serverPort(), false);
    db.connection(QStringLiteral("tsdb"), Local, 3, m_servers.pg2.database(), m_servers.pg2.port(),
                  m_servers.pg2.user(), QStringLiteral("pg2"));
    QVERIFY(db.write(m_home, m_port));

    {
        DbCheck dialog;
        dialog.show();
        QVERIFY(silent.waitForNewConnection(60000));
        QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"), QStringLiteral("查询成功!"), 120000);
        QCOMPARE(labelText(dialog, "syncStatus"), QStringLiteral("读取失败：db-s"));

        // A second check, aborted while it waits for db-s: the earlier displays stay.
        child<QPushButton>(dialog, "pushButton")->click();
        QVERIFY(silent.waitForNewConnection(60000));
        QuestionAnswerer answer;
        answer.arm(QMessageBox::Yes);
        // Answering Yes aborts the check, yet close() still returns false. The dialog stays open
        // and the tip shows the aborted text.
        QVERIFY(!dialog.close());
        QVERIFY(answer.answered);
        QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"), QStringLiteral("查询终止"), 60000);
        QCOMPARE(labelText(dialog, "syncStatus"), QStringLiteral("读取失败：db-s"));
        QCOMPARE(child<QTableWidget>(dialog, "tableWidget")->rowCount(), 2);
        // With no check running, close succeeds without a question.
        QVERIFY(dialog.close());
    }

    // Destroyed while a check waits for db-s: the destructor aborts it and
    // waits no longer than that probe; the time-series layer goes down.
    QVERIFY(tarn_dbms::initTsdbApi());
    // Proves the tsdb connection is usable. After release, the next check at 351 shows that
    // constructing the dialog brings the time-series layer up again.
    QVERIFY(tarn_dbms::getOneUseableConn(true));
    tarn_dbms::releaseTsdbApi();
    QElapsedTimer timer;
    {
        auto *dialog = new DbCheck;
        QVERIFY(tarn_dbms::getOneUseableConn(true));
        QVERIFY(silent.waitForNewConnection(60000));
        timer.start();
        // Timing starts once db-s's probe is under way. The limit is one connect time-out plus 3
        // s, so the destructor waits for at most the probe in progress.
        delete dialog;
    }
    QVERIFY2(timer.elapsed() < (tarn_dbms::CDbPara::DefaultConnectTimeoutSeconds + 3) * 1000,
             qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!tarn_dbms::getOneUseableConn(true));
}

void TestDbCheckDialog::bindFailureStaysReported()
{
    DbCheckHome db;
    m_servers.addCredentials(db);
    onePgNode(db, QStringLiteral("db-a"), 4, m_servers.pg1.port(), true);
    QVERIFY(db.write(m_home, m_port));
    QUdpSocket occupant;
    // DontShareAddress keeps the dialog from binding the same port. The check still succeeds and
    // appends the bind failure with the port number to the tip.
    QVERIFY(occupant.bind(QHostAddress::Any, m_port, QAbstractSocket::DontShareAddress));

    DbCheck dialog;
    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"),
                              QStringLiteral("查询成功! UDP绑定失败，端口号【%1】").arg(m_port), 120000);
    QCOMPARE(labelText(dialog, "serverStatus"), QStringLiteral("正常")); // by mode alone
}

void TestDbCheckDialog::floodOfDatagrams()
{
    DbCheckHome db;
    m_servers.addCredentials(db);
    // Mode 0 means db-a counts as alive only through datagrams, so the flood actually reaches the
    // receiving code.
    onePgNode(db, QStringLiteral("db-a"), 0, m_servers.pg1.port(), true);
    QVERIFY(db.write(m_home, m_port));

    DbCheck dialog;
    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"), QStringLiteral("查询成功!"), 120000);
    // A second check runs while 100,000 datagrams arrive, half of them malformed.
    child<QPushButton>(dialog, "pushButton")->click();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(20);
    // Ticks every 20 ms on the GUI thread and records the longest interval between ticks. A long
    // gap means datagram handling blocked the event loop.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
    });
    FloodSender sender(m_port, 100000);
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    ticker.start();
    sender.start();
    // Keeps the event loop running until the sender ends, or 120 s at most.
    while (!sender.isFinished() && total.elapsed() < 120000)
        QTest::qWait(20);
    // Extra time to process datagrams that are still queued, with the ticker still measuring.
    QTest::qWait(500);
    ticker.stop();
    QVERIFY(sender.wait(1000));
    qInfo("sent %d datagrams in %lld ms; longest pause of the window %lld ms", sender.sent.load(), total.elapsed(),
          longestGap);
    QVERIFY2(longestGap < 2000, qPrintable(QString::number(longestGap)));
    // 50,000 malformed datagrams leave a handful of log lines, not one each.
    QFile log(m_home.path(QStringLiteral("log/tst_dbcheckdialog.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // At least one line proves the malformed datagrams reached the length check. Fewer than 1000
    // lines for 50000 such datagrams proves the logging is throttled.
    const int lines = QString::fromUtf8(log.readAll()).count(QStringLiteral("接收的消息长度错误"));
    qInfo("%d length-error lines logged", lines);
    QVERIFY(lines >= 1);
    QVERIFY2(lines < 1000, qPrintable(QString::number(lines)));
    QTRY_COMPARE_WITH_TIMEOUT(labelText(dialog, "tip"), QStringLiteral("查询成功!"), 120000);
    QCOMPARE(labelText(dialog, "virtualNode"), QString()); // not enabled: mode 0
}

QTEST_MAIN(TestDbCheckDialog)
#include "tst_dbcheckdialog.moc"
