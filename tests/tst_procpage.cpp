// The process page end to end: the simulated platform runs this node, the
// real main window shows the process tab, and the operator starts, stops,
// restarts and force-stops processes from the context menu and the restart
// icon, through the permission dialog.

#include "app/MainWindow.h"
#include "model/DataMng.h"
#include "platform/log/AuditTrail.h"
#include "platform/util/CFileUtil.h"
#include "platform/util/CProcUtil.h"
#include "sim/SimProcInfo.h"
#include "supervision/ProcCommands.h"
#include "supervision/ProcMngForm.h"
#include "tests/support/ProcPageHarness.h"
#include "tests/support/TestChild.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <memory>

using Permission = ProcPageHarness::Permission;

namespace {

const QString Calc = QStringLiteral("scada_calc");
const int Scada = 2;

// These texts are compared with the menu's action texts and used to pick entries, so they must
// match the page's menu exactly.
const QString Start = QStringLiteral("启动");
const QString Stop = QStringLiteral("停止");
const QString Restart = QStringLiteral("重启");
const QString ForceStop = QStringLiteral("强制停止");

bool alive(qint64 pid)
{
    return SimProcInfo::isAlive(pid);
}

// The pid > 1 check guards the kill call, because kill(0) or kill(-1) would signal many processes.
// QVERIFY2 only returns from this helper, so the calling test continues and fails later.
void signalProcess(qint64 pid, int sig)
{
    QVERIFY2(pid > 1, "no live pid to signal"); // kill(0|-1) would reach far more than one process
    ::kill(static_cast<pid_t>(pid), sig);
}

// Waits (bounded) until the refresher has published this pid for the process.
bool publishedPid(int appId, const QString &procName, qint64 pid)
{
    // Polls findLocalProc every 100 ms for up to 20 s. qWait keeps the event loop turning so the
    // refresher can publish meanwhile.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        nodedeck::SProcess proc;
        if (ProcCommands::findLocalProc(appId, procName.toStdString(), proc) && proc.procId == pid)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// The records of the home's audit trail.
QVector<tarn_public::AuditRecord> audited()
{
    QVector<tarn_public::AuditRecord> records;
    tarn_public::AuditTrail().readAll(records);
    return records;
}

// The last record names this command of the operator on calc.
void checkAudit(int count, const QString &action, qint64 pid, const QString &outcome)
{
    // count is the total number of records in the trail. Only the last record is checked against
    // this command.
    const QVector<tarn_public::AuditRecord> records = audited();
    QCOMPARE(records.size(), count);
    const tarn_public::AuditRecord &r = records.last();
    QCOMPARE(r.action, action);
    QCOMPARE(r.source, QStringLiteral("nodedeck"));
    QCOMPARE(r.operatorName, QStringLiteral("operator"));
    QCOMPARE(r.permission, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
    QCOMPARE(r.node, DataMng::instance()->getHostName());
    QCOMPARE(r.application, QString::fromStdString(DataMng::instance()->getAppTagName(Scada)));
    QCOMPARE(r.process, Calc);
    QCOMPARE(r.pid, pid);
    QCOMPARE(r.outcome, outcome);
}

} // namespace

class TestProcPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuCommands();
    void iconCommands();
    void unconfirmedStopFailsAndRestartDoesNotStart();
    void forceStopEndsTheChildToo();
    void forceStopWithoutPid_data();
    void forceStopWithoutPid();
    void forceStopSparesAnotherProgram();
    void baseAndDaemonsNeverCommanded();
    void otherNodeNeverActedOn();
    void stoppedDaemonOffersNothing();
    void quitDuringWaitEndsCleanly();

private:
    // Reads the platform's table row for this node's scada_calc, not what the page shows.
    ProcPageHarness::TableRow calcRow() const { return ProcPageHarness::tableRow(m_h->host(), Scada, Calc); }

    std::unique_ptr<ProcPageHarness> m_h;
};

void TestProcPage::init()
{
    m_h = std::make_unique<ProcPageHarness>();
    QVERIFY2(m_h->isValid(), "the simulated platform is not installed in the test home");
    // A zero exit from the conductor with no arguments is required before the window opens and
    // calc is shown running.
    QCOMPARE(m_h->conductor({}), 0);
    QVERIFY(m_h->openWindow(20, 500));
    QVERIFY(m_h->waitShown(Scada, Calc, 1));
}

void TestProcPage::cleanup()
{
    m_h.reset();
}

void TestProcPage::menuCommands()
{
    const ProcPageHarness::TableRow first = calcRow();
    QVERIFY(alive(first.pid));

    // Refused permission: nothing is asked of the platform.
    ProcPageHarness::MenuSeen seen = m_h->contextMenu(Scada, Calc, Stop, Permission::Refuse);
    QVERIFY(seen.shown);
    // For a running calc the menu has six entries in this order. Only stop, restart and force stop
    // are enabled.
    QCOMPARE(seen.texts, (QStringList{Start, Stop, Restart, "升主", "降备", ForceStop}));
    QCOMPARE(seen.enabled, (QList<bool>{false, true, true, false, false, true}));
    QVERIFY(seen.dialogShown);
    // With permission refused, no quit request is written, no status is shown and nothing is
    // audited.
    QCOMPARE(calcRow().toQuit, 0);
    QVERIFY(alive(first.pid));
    QVERIFY(m_h->statusText().isEmpty());
    QVERIFY(audited().isEmpty());

    // Stop.
    seen = m_h->contextMenu(Scada, Calc, Stop, Permission::Accept);
    QVERIFY(seen.dialogShown);
    QCOMPARE(m_h->statusText(), QStringLiteral("停止进程:scada_calc成功"));
    // The status is set before the process has ended, so the pid's death is polled.
    QTRY_VERIFY(!alive(first.pid));
    QCOMPARE(calcRow().isStartup, 0);
    QVERIFY(DataMng::instance()->isIdle());
    QVERIFY(m_h->waitShown(Scada, Calc, 0));
    checkAudit(1, QStringLiteral("proc.stop"), first.pid, QStringLiteral("停止进程:scada_calc成功"));

    // Start: offered while the application's daemon runs, no dialog.
    seen = m_h->contextMenu(Scada, Calc, Start);
    // Once calc is stopped, only start is enabled.
    QCOMPARE(seen.enabled, (QList<bool>{true, false, false, false, false, false}));
    QVERIFY(!seen.dialogShown);
    QCOMPARE(m_h->statusText(), QStringLiteral("启动进程:scada_calc成功"));
    const ProcPageHarness::TableRow second = calcRow();
    QCOMPARE(second.isStartup, 1);
    // The start gives a new pid with the same parameters as before.
    QVERIFY(second.pid != first.pid);
    QVERIFY(alive(second.pid));
    QCOMPARE(second.param, first.param);
    QVERIFY(m_h->waitShown(Scada, Calc, 1));
    QCOMPARE(audited().size(), 1); // a start needs no permission and is not recorded

    // Restart: a new process.
    seen = m_h->contextMenu(Scada, Calc, Restart, Permission::Accept);
    QVERIFY(seen.dialogShown);
    // A restart reports the start's status. Its audit record is proc.restart with the pid that was
    // stopped.
    QCOMPARE(m_h->statusText(), QStringLiteral("启动进程:scada_calc成功"));
    const ProcPageHarness::TableRow third = calcRow();
    QTRY_VERIFY(!alive(second.pid));
    QVERIFY(alive(third.pid));
    QVERIFY(third.pid != second.pid);
    QVERIFY(m_h->waitShown(Scada, Calc, 1));
    checkAudit(2, QStringLiteral("proc.restart"), second.pid, QStringLiteral("启动进程:scada_calc成功"));

    // Force stop: the row is written and the process killed.
    seen = m_h->contextMenu(Scada, Calc, ForceStop, Permission::Accept);
    QVERIFY(seen.dialogShown);
    QCOMPARE(m_h->statusText(), QStringLiteral("停止进程:scada_calc成功"));
    QTRY_VERIFY(!alive(third.pid));
    const ProcPageHarness::TableRow forced = calcRow();
    // A force stop writes the row itself: not started, quit requested and done, and both role
    // flags cleared.
    QCOMPARE(forced.isStartup, 0);
    QCOMPARE(forced.toQuit, 1);
    QCOMPARE(forced.isQuit, 1);
    QCOMPARE(std::make_pair(forced.isMaster, forced.isSlave), std::make_pair(0, 0));
    QVERIFY(m_h->waitShown(Scada, Calc, 0));
    QVERIFY(DataMng::instance()->isIdle());
    checkAudit(3, QStringLiteral("proc.kill"), third.pid, QStringLiteral("停止进程:scada_calc成功"));
}

void TestProcPage::iconCommands()
{
    QTreeWidgetItem *row = m_h->row(Scada, Calc);
    QVERIFY(row);
    // A process the page may command carries an icon in the restart column.
    QVERIFY(!row->icon(ProcMngForm::ColRestart).isNull());
    const qint64 first = calcRow().pid;

    // Running: the icon restarts, after the dialog.
    QVERIFY(m_h->clickIcon(Scada, Calc, Permission::Refuse));
    // With the dialog refused, the icon changes neither the pid nor the quit request.
    QCOMPARE(calcRow().pid, first);
    QCOMPARE(calcRow().toQuit, 0);
    QVERIFY(m_h->clickIcon(Scada, Calc, Permission::Accept));
    QCOMPARE(m_h->statusText(), QStringLiteral("启动进程:scada_calc成功"));
    const qint64 second = calcRow().pid;
    QVERIFY(second != first);
    QVERIFY(alive(second));
    QTRY_VERIFY(!alive(first));

    // Stopped: the icon starts it without a dialog.
    QVERIFY(m_h->waitShown(Scada, Calc, 1));
    m_h->contextMenu(Scada, Calc, Stop, Permission::Accept);
    QVERIFY(m_h->waitShown(Scada, Calc, 0));
    // On a stopped row, clickIcon returns false here while the start still happens, matching the
    // start without a dialog seen in menuCommands.
    QVERIFY(!m_h->clickIcon(Scada, Calc, Permission::Refuse));
    QCOMPARE(m_h->statusText(), QStringLiteral("启动进程:scada_calc成功"));
    QCOMPARE(calcRow().isStartup, 1);
    QVERIFY(alive(calcRow().pid));
}

void TestProcPage::unconfirmedStopFailsAndRestartDoesNotStart()
{
    // Three passes of 300 ms make the wait last at least 900 ms, which the timer check below
    // relies on.
    m_h->commands()->setWaitPasses(3, 300);
    const qint64 pid = calcRow().pid;
    // A stopped (SIGSTOP) process never acts on the quit request, so the stop is never confirmed.
    // The restart must then report the stop's failure, keep the request, start nothing, and leave
    // the model idle.
    signalProcess(pid, SIGSTOP); // reads no more requests

    QElapsedTimer timer;
    timer.start();
    m_h->contextMenu(Scada, Calc, Restart, Permission::Accept);
    QVERIFY(timer.elapsed() >= 900);
    QCOMPARE(m_h->statusText(), QStringLiteral("停止进程:scada_calc失败"));
    QCOMPARE(calcRow().toQuit, 1); // the request stays
    QCOMPARE(calcRow().pid, pid);
    QCOMPARE(m_h->running(Calc).size(), size_t(1)); // nothing was started
    QVERIFY(DataMng::instance()->isIdle());
    checkAudit(1, QStringLiteral("proc.restart"), pid, QStringLiteral("停止进程:scada_calc失败"));
    // The process is resumed so it can be ended normally after the test.
    signalProcess(pid, SIGCONT);
}

void TestProcPage::forceStopEndsTheChildToo()
{
    // This time the process keeps a child of its own.
    const ProcPageHarness::TableRow before = calcRow();
    // The managed calc is ended and started again by hand with " -c" added to its parameters.
    // Afterwards two processes with calc's name run, and their pids are kept in tree.
    signalProcess(before.pid, SIGTERM);
    QTRY_VERIFY(!alive(before.pid));
    const std::string path = tarn_public::CFileUtil::getPathOfBinFile(Calc.toStdString());
    QVERIFY(tarn_public::CProcUtil::startProcess(path, Calc.toStdString(), before.param.toStdString() + " -c",
                                                 false, false));
    QTRY_COMPARE_WITH_TIMEOUT(m_h->running(Calc).size(), size_t(2), 20000);
    const std::vector<qint64> tree = m_h->running(Calc);
    // The force stop must aim at the new pid, so the test waits until the platform's row names it
    // and the refresher has published it.
    QTRY_VERIFY_WITH_TIMEOUT(calcRow().isStartup == 1 && calcRow().pid != before.pid, 20000);
    QVERIFY(publishedPid(Scada, Calc, calcRow().pid));
    QVERIFY(m_h->waitShown(Scada, Calc, 1));

    m_h->contextMenu(Scada, Calc, ForceStop, Permission::Accept);
    QCOMPARE(m_h->statusText(), QStringLiteral("停止进程:scada_calc成功"));
    // Every pid of the tree, the child included, must end.
    for (qint64 pid : tree)
        QTRY_VERIFY(!alive(pid));
}

void TestProcPage::forceStopWithoutPid_data()
{
    // A published pid of -1 or 0 must never be signalled. The force stop still writes the row and
    // reports success, but kills nothing.
    QTest::addColumn<qint64>("published");
    QTest::newRow("-1") << qint64(-1);
    QTest::newRow("0") << qint64(0);
}

void TestProcPage::forceStopWithoutPid()
{
    QFETCH(qint64, published);
    const qint64 pid = calcRow().pid;
    // Stopped, the real process cannot rewrite its row, so the pid written here stays the
    // published one.
    signalProcess(pid, SIGSTOP); // keeps away from its row
    QVERIFY(ProcPageHarness::setProcId(m_h->host(), Scada, Calc, published));
    QVERIFY(publishedPid(Scada, Calc, published));

    m_h->contextMenu(Scada, Calc, ForceStop, Permission::Accept);
    QCOMPARE(m_h->statusText(), QStringLiteral("停止进程:scada_calc成功"));
    const ProcPageHarness::TableRow row = calcRow();
    QCOMPARE(row.isStartup, 0);
    QCOMPARE(row.toQuit, 1);
    QCOMPARE(row.isQuit, 1);
    QTest::qWait(200);
    QVERIFY(alive(pid)); // nothing was killed
}

void TestProcPage::forceStopSparesAnotherProgram()
{
    // The row's pid now belongs to another program.
    TestChild::Process other;
    QVERIFY(TestChild::start(other, {QStringLiteral("idle")}));
    const qint64 pid = calcRow().pid;
    signalProcess(pid, SIGSTOP);
    // The row is pointed at a live test child, which is another program. The force stop writes the
    // row but must leave that child running.
    QVERIFY(ProcPageHarness::setProcId(m_h->host(), Scada, Calc, other.processId()));
    QVERIFY(publishedPid(Scada, Calc, other.processId()));

    m_h->contextMenu(Scada, Calc, ForceStop, Permission::Accept);
    QCOMPARE(m_h->statusText(), QStringLiteral("停止进程:scada_calc成功"));
    QCOMPARE(calcRow().isStartup, 0);
    QTest::qWait(200);
    QVERIFY(alive(other.processId()));
    QCOMPARE(other.state(), QProcess::Running);
    TestChild::stop(other);
}

void TestProcPage::baseAndDaemonsNeverCommanded()
{
    // These are application 1's processes and the rtdb_daemon of applications 2 and 3. None gets a
    // restart icon or a menu, the icon click does nothing, and each keeps its pid with no quit
    // request.
    const std::vector<std::pair<int, QString>> rows = {
        {1, "rtdb_daemon"}, {1, "net_bus"}, {1, "alarm_server"}, {2, "rtdb_daemon"}, {3, "rtdb_daemon"}};
    for (const auto &r : rows) {
        const QString what = QStringLiteral("%1/%2").arg(r.first).arg(r.second);
        QVERIFY2(m_h->waitShown(r.first, r.second, 1), qPrintable(what));
        QVERIFY2(m_h->row(r.first, r.second)->icon(ProcMngForm::ColRestart).isNull(), qPrintable(what));
        const ProcPageHarness::TableRow before = ProcPageHarness::tableRow(m_h->host(), r.first, r.second);
        QVERIFY2(!m_h->contextMenu(r.first, r.second, Stop, Permission::Accept).shown, qPrintable(what));
        QVERIFY2(!m_h->clickIcon(r.first, r.second, Permission::Accept), qPrintable(what));
        const ProcPageHarness::TableRow after = ProcPageHarness::tableRow(m_h->host(), r.first, r.second);
        QCOMPARE(after.pid, before.pid);
        QCOMPARE(after.toQuit, 0);
        QVERIFY2(alive(after.pid), qPrintable(what));
    }
    QVERIFY(m_h->statusText().isEmpty());
}

void TestProcPage::otherNodeNeverActedOn()
{
    const QString other = QStringLiteral("scada-b");
    // A second conductor runs scada-b's processes, whose rows share calc's app and name.
    QCOMPARE(m_h->conductor({QStringLiteral("--node"), other}), 0);
    const ProcPageHarness::TableRow theirs = ProcPageHarness::tableRow(other, Scada, Calc);
    QCOMPARE(theirs.isStartup, 1);
    QVERIFY(alive(theirs.pid));

    // A force stop of this node's process leaves the other node's alone.
    const qint64 ours = calcRow().pid;
    m_h->contextMenu(Scada, Calc, ForceStop, Permission::Accept);
    QTRY_VERIFY(!alive(ours));
    QVERIFY(alive(theirs.pid));
    const ProcPageHarness::TableRow after = ProcPageHarness::tableRow(other, Scada, Calc);
    QCOMPARE(after.isStartup, 1);
    QCOMPARE(after.toQuit, 0);
    QCOMPARE(after.pid, theirs.pid);

    // This node's start never comes up (its program is now one that does not
    // register); the other node's running process does not end the wait.
    QVERIFY(m_h->waitShown(Scada, Calc, 0));
    QFile standIn(m_h->programFolder() + QStringLiteral("/topology_designer"));
    QVERIFY(standIn.open(QIODevice::ReadOnly));
    // scada_calc's binary is replaced by a copy of topology_designer, with owner read, write and
    // execute permissions, so the start never registers. With 3 passes of 300 ms, the start fails
    // even though scada-b's calc is running.
    QVERIFY(m_h->home().writeFile(QStringLiteral("bin/x64/scada_calc"), standIn.readAll()));
    QVERIFY(QFile::setPermissions(m_h->programFolder() + QStringLiteral("/scada_calc"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_h->commands()->setWaitPasses(3, 300);
    m_h->contextMenu(Scada, Calc, Start);
    QCOMPARE(m_h->statusText(), QStringLiteral("启动进程:scada_calc失败"));
    QCOMPARE(ProcPageHarness::tableRow(other, Scada, Calc).pid, theirs.pid);
    QVERIFY(alive(theirs.pid));
}

void TestProcPage::stoppedDaemonOffersNothing()
{
    // After this call, application 2's daemon and calc both show stopped.
    QCOMPARE(m_h->conductor({QStringLiteral("-s"), QStringLiteral("-a"), QStringLiteral("scada")}), 0);
    QVERIFY(m_h->waitShown(Scada, QStringLiteral("rtdb_daemon"), 0));
    QVERIFY(m_h->waitShown(Scada, Calc, 0));

    // The menu still opens, but no entry is enabled. The icon does nothing, and 1.5 s later no
    // calc has started.
    const ProcPageHarness::MenuSeen seen = m_h->contextMenu(Scada, Calc, Start);
    QVERIFY(seen.shown);
    QVERIFY(!seen.anyEnabled());
    QVERIFY(!m_h->clickIcon(Scada, Calc, Permission::Accept));
    QTest::qWait(1500);
    QVERIFY(m_h->running(Calc).empty());
    QCOMPARE(calcRow().isStartup, 0);
    QVERIFY(m_h->statusText().isEmpty());
}

void TestProcPage::quitDuringWaitEndsCleanly()
{
    // The full 91 one-second passes; the stop is never confirmed.
    m_h->commands()->setWaitPasses(ProcCommands::DefaultPasses, ProcCommands::DefaultPassMs);
    signalProcess(calcRow().pid, SIGSTOP);
    // The quit action is taken as the second action of the menu findChild returns.
    QAction *quit = m_h->window()->findChild<QMenu *>()->actions().at(1);

    bool returned = false;
    // The stop runs from inside exec, as a menu command would. The quit fires 3 s into its wait,
    // on a stop that is never confirmed.
    QTimer::singleShot(0, m_h->window(), [&] {
        m_h->contextMenu(Scada, Calc, Stop, Permission::Accept);
        returned = true;
    });
    QTimer::singleShot(3000, quit, &QAction::trigger);
    QTimer guard; // never hang the test
    guard.setSingleShot(true);
    // If the loop is still running after 60 s, exit(1) makes the exec comparison fail instead of
    // hanging.
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(60000);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(QApplication::exec(), 0); // the main loop, as main runs it
    // The stop call must have returned, well within 30 s, with the stop's failure status.
    QVERIFY(returned);
    QVERIFY(timer.elapsed() < 30000);
    QCOMPARE(m_h->statusText(), QStringLiteral("停止进程:scada_calc失败"));
    m_h->closeWindow(); // as main does next
}

TESTCHILD_MAIN(TestProcPage)
#include "tst_procpage.moc"
