// test-labels: threads
// The automatic start of the operator interface after a logon start: each
// tick's decision, and end to end on the simulated platform, where the
// script runs exactly once, when the base application has become master on
// this node, without holding up the window.

#include "app/HmiStart.h"
#include "app/MainWindow.h"
#include "model/DataMng.h"
#include "platform/log/LogSystem.h"
#include "platform/os/LogonStart.h"
#include "sim/SimProcInfo.h"
#include "tests/support/TestHome.h"
#include "tools/AutoStartOps.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

// Tests the automatic start of the operator interface: single ticks of HmiStart::autoStartHmi with
// the preconditions set by hand, and one end-to-end run with the main window on the simulated
// platform.
class TestHmiStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tick_data();
    void tick();
    void scriptRunsOnceWhenBaseIsMaster();

private:
    QString standInLog() const { return m_home->path(QStringLiteral("log/panel_viewer.sh.log")); }
    void endPrograms();

    std::unique_ptr<TestHome> m_home;
    QTemporaryDir m_xdg;
    // Process id that the end-to-end script wrote to its pid file; endPrograms kills it and resets
    // it to 0, which means no script is known.
    qint64 m_scriptPid = 0;
};

void TestHmiStart::init()
{
    // The test home is made and entered before anything reads paths, so the logon-start entry, the
    // script and the logs all live inside it.
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    m_home->enter();
    QVERIFY(m_xdg.isValid());
    qputenv("XDG_CONFIG_DIRS", m_xdg.path().toLocal8Bit());
    // Points the logon-start entry into the temporary folder, so setHmiAutoStart and
    // removeHmiAutoStart never touch the machine's own configuration.
    QVERIFY(QString::fromStdString(nodedeck::os::LogonStart::entryPath()).startsWith(m_xdg.path()));
    QVERIFY2(QFileInfo(m_home->path(QStringLiteral("bin/x64/panel_viewer.sh"))).isExecutable(),
             "the simulated platform is not installed in the test home");
}

void TestHmiStart::cleanup()
{
    // Programs are killed before m_home is reset, because endPrograms needs the home's bin folder
    // to find them.
    endPrograms();
    removeHmiAutoStart();
    tarn_public::StopLogSystem();
    DataMng::release();
    qunsetenv("XDG_CONFIG_DIRS");
    m_home.reset();
}

// Kills the known script, then every process started from the simulated bin folder, and waits up
// to 5000 ms for them to end.
void TestHmiStart::endPrograms()
{
    if (m_scriptPid > 0)
        ::kill(pid_t(m_scriptPid), SIGKILL);
    m_scriptPid = 0;
    if (!m_home)
        return;
    const std::vector<qint64> pids = SimProcInfo::runningFrom(m_home->path(QStringLiteral("bin/x64")));
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    SimProcInfo::waitForEnd(pids, 5000);
}

// Columns are: entry, whether a logon-start entry exists; master, the base-master flag; script,
// whether the script file is present; ticking, whether the timer is still active after one call;
// ran, whether the script wrote its log. The timer keeps running only while the entry exists and
// master is not reached yet.
void TestHmiStart::tick_data()
{
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("master");
    QTest::addColumn<bool>("script");
    QTest::addColumn<bool>("ticking");
    QTest::addColumn<bool>("ran");
    QTest::newRow("no logon start") << false << true << true << false << false;
    QTest::newRow("not master yet") << true << false << true << true << false;
    QTest::newRow("master") << true << true << true << false << true;
    QTest::newRow("master, script missing") << true << true << false << false << false;
}

void TestHmiStart::tick()
{
    QFETCH(bool, entry);
    QFETCH(bool, master);
    QFETCH(bool, script);
    QFETCH(bool, ticking);
    QFETCH(bool, ran);
    // The log system is started so that a missing-script message lands in log/nodedeck.log, which
    // is read at the end.
    tarn_public::StartLogSystem("BASE", "nodedeck");
    QString error;
    if (entry)
        QVERIFY(setHmiAutoStart(error, QStringLiteral("/opt/nodedeck")));
    if (!script)
        QVERIFY(m_home->removeFile(QStringLiteral("bin/x64/panel_viewer.sh")));
    DataMng::instance()->setBaseMaster(master);

    // The timer is active before the call, so ticking shows whether autoStartHmi stopped it.
    QTimer timer;
    timer.setInterval(2000);
    timer.start();
    HmiStart::autoStartHmi(&timer);
    QCOMPARE(timer.isActive(), ticking);
    if (ran) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(standInLog()).size() > 0, 20000);
    } else {
        // Gives a wrongly started script time to write its log before checking that none exists.
        QTest::qWait(1500);
        QVERIFY(!QFileInfo::exists(standInLog()));
    }
    // Logging is stopped and DataMng released before log/nodedeck.log is opened, so the whole log
    // is read.
    tarn_public::StopLogSystem();
    DataMng::release();
    QFile log(m_home->path(QStringLiteral("log/nodedeck.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The not-found message must appear exactly in the row where the script was removed.
    QCOMPARE(log.readAll().contains("未找到脚本文件[panel_viewer.bat]"), !script);
}

void TestHmiStart::scriptRunsOnceWhenBaseIsMaster()
{
    // An operator interface that stays up: it notes its process id and waits.
    const QString pids = m_home->path(QStringLiteral("log/hmi.pids"));
    // The script writes its own pid and then uses exec to become sleep, so that pid stays alive
    // for the kill(pid, 0) check and for endPrograms.
    QVERIFY(m_home->writeFile(QStringLiteral("bin/x64/panel_viewer.sh"),
                              "#!/bin/sh\necho $$ >> \"$NODEDECK_HOME/log/hmi.pids\"\nexec sleep 120\n"));
    QVERIFY(QFile::setPermissions(m_home->path(QStringLiteral("bin/x64/panel_viewer.sh")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString error;
    QVERIFY(setHmiAutoStart(error, QStringLiteral("/opt/nodedeck")));

    MainWindow window(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.startHmiTimer();

    // The platform is down: the timer keeps asking, nothing runs.
    QTest::qWait(5000);
    QVERIFY(!QFileInfo::exists(pids));

    QProcess conductor;
    conductor.start(m_home->path(QStringLiteral("bin/x64/node_conductor")), QStringList());
    QVERIFY(conductor.waitForStarted(10000));
    // node_conductor brings up the simulated platform and must exit with code 0 within 120 s.
    QTRY_VERIFY_WITH_TIMEOUT(conductor.state() == QProcess::NotRunning, 120000);
    QCOMPARE(conductor.exitCode(), 0);

    // The base application becomes master here: the script runs, and the
    // window goes on while it does.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pids).size() > 0, 30000);
    QFile pidFile(pids);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    m_scriptPid = pidFile.readAll().trimmed().toLongLong();
    pidFile.close();
    QVERIFY(m_scriptPid > 0);
    // Signal 0 sends nothing and only checks that the process exists, so the script was not held
    // up or ended by the window.
    QCOMPARE(::kill(pid_t(m_scriptPid), 0), 0); // still running
    QVERIFY(DataMng::instance()->isBaseMaster());

    // Several more ticks: no second start.
    QTest::qWait(6000);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    // Each start appends one line, so a single newline means the script started only once over the
    // further ticks.
    QCOMPARE(pidFile.readAll().count('\n'), 1);
}

QTEST_MAIN(TestHmiStart)
#include "tst_hmistart.moc"
