// nodedeck-ctl end to end: the real program, run as a child without a
// display, on the simulated platform of a test home. Status before and after
// a start, the start and stop with their exit codes, an application restart,
// a process force stop, refused passwords, unreadable run-state tables and
// the node's command lock against the launcher's own commands, both ways.

#include "app/MainWindow.h"
#include "model/DataMng.h"
#include "platform/rdb/CAppDbLock.h"
#include "platform/util/CommandLock.h"
#include "sim/SimProcInfo.h"
#include "supervision/AppMngForm.h"
#include "tests/support/LauncherOnSim.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// Runs the built nodedeck-ctl binary as a child process, with the display variables removed,
// against a LauncherOnSim home. The tests check its exit codes, text and JSON output, the audit
// log it appends, and the launcher's state in this test process. ctl() starts the child, feeds it
// stdin and collects its output; asOperator() and passwordLine() supply the login; statusJson(),
// processes() and auditRecords() parse what the child leaves behind. Each slot builds its own
// LauncherOnSim, and cleanup() drops the DataMng singleton between slots. CommandTimeoutMs allows
// each child three minutes, enough for a deliberately slow start.
constexpr int CommandTimeoutMs = 180000;

// Result of one child run; out and err stay empty whenever code is -1, because both early returns
// skip reading the pipes.
struct CtlRun
{
    int code = -1; // -1: crashed or hung
    QString out;
    QString err;
};

QString ctlPath()
{
    // An unset variable yields the root-level path "/nodedeck-ctl", which initTestCase then
    // checks.
    return QString::fromLocal8Bit(qgetenv("NODEDECK_TEST_BINARY_DIR")) + QStringLiteral("/nodedeck-ctl");
}

// The child sees no display at all.
void prepare(QProcess &process)
{
    // Starts from the test's own environment so every other variable the test set reaches the
    // child, then strips each one that would point Qt at a display or a platform plugin.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
}

// Runs one command to completion. The input is written in full and stdin is closed at once, so a
// child that reads a password sees end of file after it; empty input means immediate end of file.
// A child that does not start within 10 s, that outlives CommandTimeoutMs (and is then killed), or
// that ends by a signal is reported with code -1.
CtlRun ctl(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess process;
    prepare(process);
    process.start(ctlPath(), args);
    CtlRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(CommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QByteArray passwordLine(const QString &password)
{
    return password.toUtf8() + '\n';
}

QStringList asOperator(QStringList args)
{
    // Logs in as the account "operator" with the password read from stdin; callers pair it with
    // passwordLine(operatorPassword()), or with wrong or empty input on purpose.
    return args << QStringLiteral("--operator") << QStringLiteral("operator") << QStringLiteral("--password-stdin");
}

QJsonObject statusJson(int *code = nullptr)
{
    // If the child printed nothing parsable, fromJson gives a null document and the result is an
    // empty object, so the caller's lookups then read defaults such as false, 0 or an empty
    // string.
    const CtlRun run = ctl({QStringLiteral("status"), QStringLiteral("--json")});
    if (code)
        *code = run.code;
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// name -> process entry of this node
QMap<QString, QJsonObject> processes(const QJsonObject &status, int appId)
{
    QMap<QString, QJsonObject> out;
    for (const QJsonValue &value : status.value(QStringLiteral("processes")).toArray()) {
        const QJsonObject proc = value.toObject();
        // A missing app_id converts to 0 and so never matches a positive appId; a repeated name
        // keeps only its last entry.
        if (proc.value(QStringLiteral("app_id")).toInt() == appId)
            out.insert(proc.value(QStringLiteral("name")).toString(), proc);
    }
    return out;
}

// The audit trail's records, one JSON object each.
QList<QJsonObject> auditRecords(TestHome &home)
{
    QList<QJsonObject> out;
    QFile file(home.path(QStringLiteral("log/audit.log")));
    // A missing log reads as no records, which the tests treat as "nothing audited".
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // One JSON object per line. Blank lines, including the one after the final newline, are
    // skipped; a line that does not parse becomes an empty object rather than being dropped, so it
    // still counts.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    }
    return out;
}

QString ctlHeldText()
{
    // Prefix the tests look for when the lock holder is the ctl program; a launcher holder shows
    // up as "(pid N," instead.
    return QStringLiteral("nodedeck-ctl (pid ");
}

} // namespace

class TestCtl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void statusAroundStartAndStop();
    void applicationRestartAndProcessForceStop();
    void refusedPermission_data();
    void refusedPermission();
    void unreadableTables();
    void commandLockAgainstTheLauncher();
};

void TestCtl::initTestCase()
{
    // Every slot runs this binary. A failing check here aborts the whole run, with the path in the
    // message.
    QVERIFY2(QFileInfo(ctlPath()).isExecutable(), qPrintable(ctlPath()));
}

void TestCtl::cleanup()
{
    // DataMng is process-wide; releasing it after each slot keeps one slot's model and flags from
    // leaking into the next.
    DataMng::release();
}

void TestCtl::statusAroundStartAndStop()
{
    LauncherOnSim sim;
    QVERIFY(sim.isValid());

    // Nothing runs: text and JSON agree, exit code 3.
    CtlRun text = ctl({QStringLiteral("status")});
    // With no process running the test expects exit code 3, and the text and JSON forms must agree
    // on it.
    QCOMPARE(text.code, 3);
    QVERIFY2(text.out.contains(QStringLiteral("platform stopped")), qPrintable(text.out));
    int code = -1;
    QJsonObject before = statusJson(&code);
    QCOMPARE(code, 3);
    QCOMPARE(before.value(QStringLiteral("exit_code")).toInt(), 3);
    QCOMPARE(before.value(QStringLiteral("platform_running")).toBool(), false);
    QCOMPARE(before.value(QStringLiteral("processes_running")).toInt(), 0);
    // The stopped total is reused below. For example, with 8 processes the text must read "0 of 8
    // processes" now and "8 of 8 processes" after the start.
    const int total = before.value(QStringLiteral("processes_total")).toInt();
    QVERIFY(total > 0);
    QVERIFY2(text.out.contains(QStringLiteral("0 of %1 processes").arg(total)), qPrintable(text.out));
    for (const QJsonValue &value : before.value(QStringLiteral("processes")).toArray()) {
        QCOMPARE(value.toObject().value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
        // A stopped process has a JSON null pid, not 0.
        QVERIFY(value.toObject().value(QStringLiteral("pid")).isNull());
    }

    // The start needs no password; without a terminal it prints plain progress
    // lines (a start slow enough for several of them: 0.6 s per process).
    QVERIFY(sim.home().writeFile(QStringLiteral("conf/platform/node_conductor.xml"),
                                 "<root><module name=\"node_conductor\">"
                                 "<item key=\"verify_ip\" value=\"0\"/><item key=\"start_step_ms\" value=\"600\"/>"
                                 "</module></root>\n"));
    // start_step_ms 600 spreads the starts out, so more than one progress line appears;
    // MultilineOption lets ^ and $ match each "starting N%" line on its own.
    const CtlRun start = ctl({QStringLiteral("start")});
    QCOMPARE(start.code, 0);
    QVERIFY2(start.out.contains(QRegularExpression(QStringLiteral("^starting \\d+%$"),
                                                   QRegularExpression::MultilineOption)),
             qPrintable(start.out));
    // A carriage return would mean progress redrawn in place, which is for a terminal; the child
    // has none here.
    QVERIFY2(!start.out.contains(QLatin1Char('\r')), qPrintable(start.out));
    QVERIFY2(start.out.contains(QStringLiteral("system started")), qPrintable(start.out));

    text = ctl({QStringLiteral("status")});
    QCOMPARE(text.code, 0);
    QVERIFY2(text.out.contains(QStringLiteral("%1 of %1 processes").arg(total)), qPrintable(text.out));
    QVERIFY2(text.out.contains(QStringLiteral("platform running, base application master")), qPrintable(text.out));
    const QJsonObject after = statusJson(&code);
    QCOMPARE(code, 0);
    QCOMPARE(after.value(QStringLiteral("platform_running")).toBool(), true);
    QCOMPARE(after.value(QStringLiteral("base_master")).toBool(), true);
    QCOMPARE(after.value(QStringLiteral("processes_running")).toInt(), total);
    for (const QJsonValue &value : after.value(QStringLiteral("processes")).toArray()) {
        const QJsonObject proc = value.toObject();
        QCOMPARE(proc.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
        QCOMPARE(proc.value(QStringLiteral("role")).toString(), QStringLiteral("master"));
        QVERIFY(SimProcInfo::isAlive(static_cast<qint64>(proc.value(QStringLiteral("pid")).toDouble())));
        QVERIFY(proc.value(QStringLiteral("memory_mb")).toDouble() > 0);
        QVERIFY(proc.value(QStringLiteral("cpu_percent")).isNull()); // not measured: answers at once
    }
    // Measured over an interval, as the pages do.
    const CtlRun measured = ctl({QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--cpu-interval"),
                                 QStringLiteral("300")});
    // --cpu-interval 300 makes the command sample for 300 ms, after which every process must carry
    // a numeric cpu_percent instead of null.
    QCOMPARE(measured.code, 0);
    for (const QJsonValue &value :
         QJsonDocument::fromJson(measured.out.toUtf8()).object().value(QStringLiteral("processes")).toArray())
        QVERIFY(value.toObject().value(QStringLiteral("cpu_percent")).isDouble());

    // The stop asks for the password, is audited and ends with 0.
    const CtlRun stop = ctl(asOperator({QStringLiteral("stop")}), passwordLine(sim.home().operatorPassword()));
    // The stop is the first audited action in this home, hence exactly one record, with the child
    // as source and the operator name given on its command line.
    QCOMPARE(stop.code, 0);
    QVERIFY2(stop.out.contains(QStringLiteral("system stopped")), qPrintable(stop.out));
    const QList<QJsonObject> audit = auditRecords(sim.home());
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit.at(0).value(QStringLiteral("action")).toString(), QStringLiteral("system.stop"));
    QCOMPARE(audit.at(0).value(QStringLiteral("source")).toString(), QStringLiteral("nodedeck-ctl"));
    QCOMPARE(audit.at(0).value(QStringLiteral("operator")).toString(), QStringLiteral("operator"));
    // statusJson fills code as a side effect, so code is compared only after that call.
    QCOMPARE(statusJson(&code).value(QStringLiteral("processes_running")).toInt(), 0);
    QCOMPARE(code, 3);

    // A control program that fails: the start says so with exit code 1.
    QVERIFY(sim.replaceConductor("echo broken; exit 3"));
    // The replaced conductor prints a line and exits with status 3. The start must turn that into
    // exit code 1, and its output must carry the text checked next.
    const CtlRun failed = ctl({QStringLiteral("start")});
    QCOMPARE(failed.code, 1);
    QVERIFY2(failed.out.contains(QStringLiteral("退出码3")), qPrintable(failed.out));
}

void TestCtl::applicationRestartAndProcessForceStop()
{
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    // The platform is brought up through the simulation's conductor rather than the child; 0 means
    // it succeeded, so the first status below is expected to be 0.
    QCOMPARE(sim.conductor({}), 0);
    int code = -1;
    // Processes of application 2, keyed by name; the restart below names the application "scada",
    // which must include scada_calc.
    const QMap<QString, QJsonObject> before = processes(statusJson(&code), 2);
    QCOMPARE(code, 0);
    QVERIFY(before.contains(QStringLiteral("scada_calc")));

    const CtlRun restart =
        ctl(asOperator({QStringLiteral("app"), QStringLiteral("restart"), QStringLiteral("scada")}),
            passwordLine(sim.home().operatorPassword()));
    QCOMPARE(restart.code, 0);
    const QMap<QString, QJsonObject> after = processes(statusJson(&code), 2);
    QCOMPARE(code, 0);
    // The restart must keep the same names but give each one a new nonzero pid while the old pid
    // is gone, so a no-op restart fails here.
    QCOMPARE(after.keys(), before.keys());
    for (const QString &name : before.keys()) {
        const qint64 oldPid = static_cast<qint64>(before.value(name).value(QStringLiteral("pid")).toDouble());
        const qint64 newPid = static_cast<qint64>(after.value(name).value(QStringLiteral("pid")).toDouble());
        QVERIFY2(newPid > 0 && newPid != oldPid, qPrintable(name));
        QVERIFY(!SimProcInfo::isAlive(oldPid));
    }

    // Force stop of a hung process (stopped by a signal, so that it cannot
    // follow the quit request in its row): it goes and the status says so.
    const qint64 calcPid = static_cast<qint64>(after.value(QStringLiteral("scada_calc")).value(QStringLiteral("pid")).toDouble());
    QCOMPARE(::kill(static_cast<pid_t>(calcPid), SIGSTOP), 0);
    const CtlRun kill = ctl(asOperator({QStringLiteral("proc"), QStringLiteral("kill"), QStringLiteral("2"),
                                        QStringLiteral("scada_calc")}),
                            passwordLine(sim.home().operatorPassword()));
    QCOMPARE(kill.code, 0);
    // Waits up to 5 s for the frozen pid to vanish, which proves the kill ended it despite
    // SIGSTOP.
    QVERIFY(SimProcInfo::waitForEnd({calcPid}, 5000));
    const QJsonObject status = statusJson(&code);
    // Not every process runs now, so status is expected to answer 3, not 0.
    QCOMPARE(code, 3);
    QCOMPARE(processes(status, 2).value(QStringLiteral("scada_calc")).value(QStringLiteral("state")).toString(),
             QStringLiteral("stopped"));

    const QList<QJsonObject> audit = auditRecords(sim.home());
    // Exactly the restart and the kill were audited, in that order, and the kill record carries
    // the exact pid that was frozen.
    QCOMPARE(audit.size(), 2);
    QCOMPARE(audit.at(0).value(QStringLiteral("action")).toString(), QStringLiteral("app.restart"));
    QCOMPARE(audit.at(0).value(QStringLiteral("application")).toString(), QStringLiteral("scada"));
    QCOMPARE(audit.at(1).value(QStringLiteral("action")).toString(), QStringLiteral("proc.kill"));
    QCOMPARE(audit.at(1).value(QStringLiteral("process")).toString(), QStringLiteral("scada_calc"));
    QCOMPARE(static_cast<qint64>(audit.at(1).value(QStringLiteral("pid")).toDouble()), calcPid);

    // Unknown names and the base application are refused before any password.
    QCOMPARE(ctl(asOperator({QStringLiteral("app"), QStringLiteral("stop"), QStringLiteral("nosuch")})).code, 1);
    QCOMPARE(ctl(asOperator({QStringLiteral("app"), QStringLiteral("stop"), QStringLiteral("base")})).code, 1);
    QCOMPARE(ctl(asOperator({QStringLiteral("proc"), QStringLiteral("kill"), QStringLiteral("1"),
                             QStringLiteral("net_bus")})).code, 1);
    // These three calls get no stdin, and the audit count still at 2 shows that none of them
    // reached an audited step.
    QCOMPARE(auditRecords(sim.home()).size(), 2);
}

void TestCtl::refusedPermission_data()
{
    // Each row gives the ctl arguments, the bytes fed to stdin, the expected exit code, and
    // whether a permission.refused record must appear.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("audited");
    const QStringList stop{QStringLiteral("stop")};
    // A wrong password and an unknown operator both end in code 5 with one audit record.
    QTest::newRow("wrong password") << asOperator(stop) << QByteArray("wrong\n") << 5 << true;
    QTest::newRow("unknown operator")
        << (QStringList(stop) << QStringLiteral("--operator") << QStringLiteral("nobody") << QStringLiteral("--password-stdin"))
        << QByteArray("wrong\n") << 5 << true;
    // Empty stdin also ends in 5, but no record is written.
    QTest::newRow("no password") << asOperator(stop) << QByteArray() << 5 << false;
    // Without --operator, or without --password-stdin, the child would have to ask on a terminal.
    // It has none, so it stops with code 2 before anything is audited.
    QTest::newRow("no operator, no terminal") << (QStringList(stop) << QStringLiteral("--password-stdin"))
                                              << QByteArray("x\n") << 2 << false;
    QTest::newRow("no terminal for the password")
        << (QStringList(stop) << QStringLiteral("--operator") << QStringLiteral("operator")) << QByteArray("x\n") << 2
        << false;
}

void TestCtl::refusedPermission()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(bool, audited);
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    // Every row starts from a running platform, so a refusal that still stopped something shows up
    // as a nonzero status below.
    QCOMPARE(sim.conductor({}), 0);

    const CtlRun run = ctl(args, input);
    QCOMPARE(run.code, code);
    // Every refusal must explain itself on stderr.
    QVERIFY(!run.err.isEmpty());
    // Nothing was stopped.
    int status = -1;
    statusJson(&status);
    // 0 means all processes still run after the refused stop.
    QCOMPARE(status, 0);
    const QList<QJsonObject> audit = auditRecords(sim.home());
    QCOMPARE(audit.size(), audited ? 1 : 0);
    if (audited) {
        QCOMPARE(audit.at(0).value(QStringLiteral("action")).toString(), QStringLiteral("permission.refused"));
        QVERIFY(audit.at(0).value(QStringLiteral("outcome")).toString().startsWith(QStringLiteral("system.stop")));
        // No field of the record may equal the typed password "wrong"; this compares whole values,
        // not substrings.
        QVERIFY(!audit.at(0).toVariantMap().values().contains(QStringLiteral("wrong")));
    }
}

void TestCtl::unreadableTables()
{
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    // The base database counts as loaded, but no table can be read.
    tarn_dbms::CAppDbLock base("base");
    // The lock object must live to the end of the slot; true from lock() means this process now
    // holds the base lock.
    QVERIFY(base.lock());
    // 4096 bytes of 'x' have no SQLite header, so the run-state database cannot be opened.
    QVERIFY(sim.home().writeFile(QStringLiteral("run/rtdb.sqlite"), QByteArray(4096, 'x')));
    int code = -1;
    const QJsonObject status = statusJson(&code);
    // Code 4 marks unreadable run-state, distinct from 3 (stopped). The platform still counts as
    // running, and each process reports "unknown" rather than a guessed state.
    QCOMPARE(code, 4);
    QCOMPARE(status.value(QStringLiteral("readable")).toBool(), false);
    QCOMPARE(status.value(QStringLiteral("platform_running")).toBool(), true);
    const QJsonArray procs = status.value(QStringLiteral("processes")).toArray();
    QVERIFY(!procs.isEmpty());
    for (const QJsonValue &value : procs)
        QCOMPARE(value.toObject().value(QStringLiteral("state")).toString(), QStringLiteral("unknown"));
    // The text form must give the same 4.
    QCOMPARE(ctl({QStringLiteral("status")}).code, 4);
}

void TestCtl::commandLockAgainstTheLauncher()
{
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    QCOMPARE(sim.conductor({}), 0);
    // The launcher window runs inside this test process, so any lock it takes is held by this
    // test's pid.
    MainWindow *window = sim.openWindow();
    // Waits up to 20 s for the window's store to see this node as base master before any command
    // is tried.
    QTRY_VERIFY_WITH_TIMEOUT(DataMng::instance()->isBaseMaster(), 20000);
    const QString host = LauncherOnSim::host();
    QTreeWidgetItem *scada = sim.appRow(host, QStringLiteral("scada"));
    QVERIFY(scada);
    QTreeWidget *tree = sim.appTree();
    // Requests the tree's context menu the way a mouse would, with a context-menu event sent to
    // the viewport at the centre of the scada row.
    auto rightClick = [&] {
        const QPoint pos = tree->visualItemRect(scada).center();
        tree->setCurrentItem(scada);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(tree->viewport(), &event);
    };
    // A control program that takes its time, so that a command holds the lock.
    QVERIFY(sim.replaceConductor("sleep 4; exit 0"));

    // The launcher holds it: its application stop runs.
    window->stopApp(QStringLiteral("scada"));
    // With the conductor sleeping 4 s, stopApp returns while its command still runs, and the lock
    // is held by this process.
    QVERIFY(tarn_public::CommandLock::instance().isHeld());
    // The refusal must name the launcher's pid; for a test running as pid 4242 that is "(pid
    // 4242,".
    const QString launcherHolder = QStringLiteral("(pid %1,").arg(::getpid());
    const CtlRun refusedKill = ctl(asOperator({QStringLiteral("proc"), QStringLiteral("kill"), QStringLiteral("2"),
                                              QStringLiteral("scada_calc")}),
                                   passwordLine(sim.home().operatorPassword()));
    // Code 6 is the lock refusal. It hits the kill despite a correct password, and the start,
    // which needs no password at all.
    QCOMPARE(refusedKill.code, 6);
    QVERIFY2(refusedKill.err.contains(launcherHolder), qPrintable(refusedKill.err));
    const CtlRun refusedStart = ctl({QStringLiteral("start")});
    QCOMPARE(refusedStart.code, 6);
    QVERIFY2(refusedStart.err.contains(launcherHolder), qPrintable(refusedStart.err));
    // The lock must be free and the store idle before the roles reverse; otherwise the child's
    // stop would meet the launcher's lock.
    QTRY_VERIFY_WITH_TIMEOUT(!tarn_public::CommandLock::instance().isHeld(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(DataMng::instance()->isIdle(), 20000);

    // The other way round: nodedeck-ctl holds it for its application stop.
    QProcess held;
    // Started by hand instead of through ctl() so the test can act while the child runs; stdin is
    // closed after the password so the child never waits for more.
    prepare(held);
    held.start(ctlPath(), asOperator({QStringLiteral("app"), QStringLiteral("stop"), QStringLiteral("scada")}));
    QVERIFY(held.waitForStarted(10000));
    held.write(passwordLine(sim.home().operatorPassword()));
    held.closeWriteChannel();
    // Polls until the lock shows as held by another process, that is, until the child has taken
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(tarn_public::CommandLock::heldElsewhere(), 20000);
    {
        // The pages offer nothing: no menu, no permission dialog.
        ModalAnswerer answerer([](QWidget *widget) { ModalAnswerer::cancel(widget); });
        rightClick();
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("sys_stop_btn")), Qt::LeftButton);
        QTest::qWait(300);
        QCOMPARE(answerer.count(), 0);
    }
    // A command asked for all the same is refused with the holder's name.
    window->restartApp(QStringLiteral("scada"));
    // restartApp is refused at once: the status text names nodedeck-ctl as the holder, and the
    // launcher does not take the lock itself.
    QVERIFY2(sim.statusText().contains(ctlHeldText()), qPrintable(sim.statusText()));
    QVERIFY(!tarn_public::CommandLock::instance().isHeld());
    // The child's stop runs through the 4 s conductor and exits 0, untouched by the launcher's
    // refused attempt.
    QVERIFY(held.waitForFinished(CommandTimeoutMs));
    QCOMPARE(held.exitCode(), 0);

    // Released: the menu is offered again.
    QVERIFY(!tarn_public::CommandLock::heldElsewhere());
    // A fresh answerer, whose menuEntries fill once the context menu opens, within 5 s.
    ModalAnswerer answerer([](QWidget *widget) { ModalAnswerer::cancel(widget); });
    rightClick();
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.menuEntries.isEmpty(), 5000);
}

QTEST_MAIN(TestCtl)
#include "tst_ctl.moc"
