// The system start and stop end to end: the real main window, offscreen, on
// the simulated platform of a test home. The panel's buttons start and stop
// the node through node_conductor; the panel, its bars, the status line and
// the idle flag are read as the operator sees them.

#include "app/MainWindow.h"
#include "model/DataMng.h"
#include "model/SharedConstants.h"
#include "platform/log/AuditTrail.h"
#include "platform/rdb/CRdbMngIntereface.h"
#include "startstop/SystemSequence.h"
#include "tests/support/LauncherOnSim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr int SequenceTimeoutMs = 120000;

QPushButton *button(MainWindow *window, const char *name)
{
    return window->findChild<QPushButton *>(QLatin1String(name));
}

// Every value the sequence gave a bar, in order.
struct BarValues
{
    QList<int> start;
    QList<int> stop;
    void watch(SystemSequence *sequence)
    {
        QObject::connect(sequence, &SystemSequence::startValue, [this](int v) { start << v; });
        QObject::connect(sequence, &SystemSequence::stopValue, [this](int v) { stop << v; });
    }
};

// The values of one sequence rise, reach a share above 0 and end with the reset to 0.
bool rising(const QList<int> &values)
{
    if (values.size() < 3 || values.last() != 0)
        return false;
    for (int i = 1; i + 1 < values.size(); ++i) {
        if (values.at(i) < values.at(i - 1))
            return false;
    }
    return values.at(values.size() - 2) > 0;
}

QVector<tarn_public::AuditRecord> audited()
{
    QVector<tarn_public::AuditRecord> records;
    tarn_public::AuditTrail().readAll(records);
    return records;
}

QString show(const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestSystemStartStop : public QObject
{
    Q_OBJECT

private slots:
    void startThenStop();
    void startClearsLoadedDatabaseFirst();
    void modelWithoutProcessesAsks();
    void badControlProgramEndsTheSequence_data();
    void badControlProgramEndsTheSequence();
};

void TestSystemStartStop::startThenStop()
{
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    // A start slow enough to be watched: 8 processes, 0.6 s apart.
    QVERIFY(sim.home().writeFile(QStringLiteral("conf/platform/node_conductor.xml"),
                                 "<root><module name=\"node_conductor\">"
                                 "<item key=\"verify_ip\" value=\"0\"/><item key=\"start_step_ms\" value=\"600\"/>"
                                 "</module></root>\n"));
    MainWindow *window = sim.openWindow();
    BarValues bars;
    bars.watch(window->findChild<SystemSequence *>());
    QTRY_COMPARE_WITH_TIMEOUT(sim.panelPage(), PANEL_PAGE_STOPPED, 10000);

    QTest::mouseClick(button(window, "sys_start_btn"), Qt::LeftButton);
    QCOMPARE(sim.panelPage(), PANEL_PAGE_STARTING);
    QVERIFY(!DataMng::instance()->isIdle());
    QTRY_COMPARE_WITH_TIMEOUT(sim.panelPage(), PANEL_PAGE_RUNNING, SequenceTimeoutMs);
    QVERIFY2(rising(bars.start), qPrintable(show(bars.start)));
    QCOMPARE(sim.startBarValue(), 0);
    QVERIFY(DataMng::instance()->isIdle());
    QVERIFY(tarn_dbms::CRdbMngIntereface::isLoadAppDb("base"));
    QVERIFY2(sim.statusText().contains(LauncherOnSim::host()), qPrintable(sim.statusText()));
    QTRY_VERIFY_WITH_TIMEOUT(DataMng::instance()->isBaseMaster(), 10000);

    // The stop passes the permission dialog.
    ModalAnswerer answerer([&](QWidget *dialog) {
        ModalAnswerer::login(dialog, QStringLiteral("operator"), sim.home().operatorPassword());
    });
    QTest::mouseClick(button(window, "sys_stop_btn"), Qt::LeftButton);
    QCOMPARE(answerer.titles, QStringList{QStringLiteral("权限验证")});
    QCOMPARE(sim.panelPage(), PANEL_PAGE_STOPPING);
    QTRY_COMPARE_WITH_TIMEOUT(sim.panelPage(), PANEL_PAGE_STOPPED, SequenceTimeoutMs);
    // The stop is quick: its bar may go straight to the reset.
    QVERIFY2(!bars.stop.isEmpty() && bars.stop.last() == 0, qPrintable(show(bars.stop)));
    for (int i = 1; i + 1 < bars.stop.size(); ++i)
        QVERIFY2(bars.stop.at(i) >= bars.stop.at(i - 1), qPrintable(show(bars.stop)));
    QVERIFY(DataMng::instance()->isIdle());
    QVERIFY(!tarn_dbms::CRdbMngIntereface::isLoadAppDb("base"));

    // The stop is on the audit trail with who asked for it and how it ended.
    const QVector<tarn_public::AuditRecord> records = audited();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().action, QStringLiteral("system.stop"));
    QCOMPARE(records.first().operatorName, QStringLiteral("operator"));
    QCOMPARE(records.first().permission, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
    QCOMPARE(records.first().node, DataMng::instance()->getHostName());
    QCOMPARE(records.first().outcome, QStringLiteral("control program ended with exit code 0"));

    // With the base database gone the tables are unreachable: nothing of
    // this node reads as running and the node is no master any more, so the
    // next start counts from nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!DataMng::instance()->isBaseMaster(), 10000);
    std::vector<nodedeck::SProcess> procs;
    float memory = 0;
    DataMng::instance()->getRunProcs(procs, memory);
    for (const nodedeck::SProcess &proc : procs)
        QVERIFY2(proc.isStartup != RUN_STATE_RUNNING, proc.procName.c_str());
}

void TestSystemStartStop::startClearsLoadedDatabaseFirst()
{
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    QCOMPARE(sim.conductor({QStringLiteral("-a"), QStringLiteral("base")}), 0);
    MainWindow *window = sim.openWindow();
    auto *sequence = window->findChild<SystemSequence *>();
    QTRY_COMPARE_WITH_TIMEOUT(sim.panelPage(), PANEL_PAGE_RUNNING, 10000);

    window->slotStartSystem();
    // The stop runs first, on the second process object, with the panel untouched.
    QVERIFY(sequence->cleanProcess());
    QCOMPARE(sequence->cleanProcess()->arguments(), QStringList{QStringLiteral("-s")});
    QCOMPARE(sequence->phase(), SystemSequence::Clearing);
    QTRY_COMPARE_WITH_TIMEOUT(sequence->phase(), SystemSequence::Starting, SequenceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(sim.panelPage(), PANEL_PAGE_RUNNING, SequenceTimeoutMs);
    QCOMPARE(sequence->phase(), SystemSequence::AtRest);

    // The control program's log: the stop ended before the start began.
    QFile log(sim.home().path(QStringLiteral("log/node_conductor.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    const int stop = text.indexOf("开始停止");
    const int start = text.indexOf("开始启动", stop);
    QVERIFY2(stop >= 0 && start > stop, text.constData());
    QVERIFY(text.indexOf("开始启动", start + 1) < 0);
}

void TestSystemStartStop::modelWithoutProcessesAsks()
{
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.home().writeModel(QStringLiteral("SYS_MODEL_PROCESS_INFO.xml"), QByteArray()));
    MainWindow *window = sim.openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(sim.panelPage(), PANEL_PAGE_STOPPED, 10000);
    const QString designerLog = sim.home().path(QStringLiteral("log/topology_designer.log"));

    for (const bool yes : {false, true}) {
        QString text;
        ModalAnswerer answerer([&](QWidget *box) {
            if (auto *messageBox = qobject_cast<QMessageBox *>(box))
                text = messageBox->text();
            ModalAnswerer::pressButton(box, yes ? QMessageBox::Yes : QMessageBox::No);
        });
        QTest::mouseClick(button(window, "sys_start_btn"), Qt::LeftButton);
        QCOMPARE(answerer.titles, QStringList{QStringLiteral("错误")});
        // The question points to the configuration checker.
        QVERIFY2(text.startsWith(QStringLiteral("系统模型配置信息异常,是否打开系统建模工具检查配置并导出?"))
                     && text.contains(QStringLiteral("nodedeck-check")),
                 qPrintable(text));
        QCOMPARE(sim.panelPage(), PANEL_PAGE_STOPPED);
        QVERIFY(DataMng::instance()->isIdle());
        if (yes) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(designerLog), 10000);
        } else {
            QTest::qWait(500);
            QVERIFY(!QFile::exists(designerLog));
        }
    }
    // No control program ran.
    QVERIFY(!QFile::exists(sim.home().path(QStringLiteral("log/node_conductor.log"))));
}

void TestSystemStartStop::badControlProgramEndsTheSequence_data()
{
    QTest::addColumn<QByteArray>("script");   // empty: the program cannot be started
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("text");
    const QString startFailed = QStringLiteral("系统启动失败: ");
    const QString stopFailed = QStringLiteral("系统停止失败: ");
    const QString cannotStart = QStringLiteral("控制程序node_conductor无法启动");
    const QString exit3 = QStringLiteral("控制程序node_conductor异常结束,退出码3");
    const QString crashed = QStringLiteral("控制程序node_conductor异常终止");
    QTest::newRow("start: cannot start") << QByteArray() << false << startFailed + cannotStart;
    QTest::newRow("start: exit code 3") << QByteArray("exit 3") << false << startFailed + exit3;
    QTest::newRow("start: crash") << QByteArray("kill -KILL $$") << false << startFailed + crashed;
    QTest::newRow("stop: cannot start") << QByteArray() << true << stopFailed + cannotStart;
    QTest::newRow("stop: exit code 3") << QByteArray("exit 3") << true << stopFailed + exit3;
}

void TestSystemStartStop::badControlProgramEndsTheSequence()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, stop);
    QFETCH(QString, text);
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    MainWindow *window = sim.openWindow();
    auto *sequence = window->findChild<SystemSequence *>();
    QTRY_COMPARE_WITH_TIMEOUT(sim.panelPage(), PANEL_PAGE_STOPPED, 10000);
    const QString program = sim.binPath(QStringLiteral("node_conductor"));
    // Found at start-up; now a program that cannot be started (a new file,
    // never the build's own program behind the home's hard link) or a script.
    if (script.isEmpty()) {
        QVERIFY(sim.home().writeFile(QStringLiteral("bin/x64/node_conductor"), "not a program\n"));
        QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    } else {
        QVERIFY(sim.replaceConductor(script));
    }
    QStringList texts;
    connect(sequence, &SystemSequence::logText, this, [&](const QString &t) { texts << t; });

    for (int attempt = 1; attempt <= 2; ++attempt) { // the operator can try again
        QElapsedTimer timer;
        timer.start();
        if (stop)
            window->slotStopSystem();
        else
            QTest::mouseClick(button(window, "sys_start_btn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sequence->phase(), SystemSequence::AtRest, 20000);
        if (script.isEmpty()) // no 30-second wait for a program that cannot start
            QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(sim.statusText(), text);
        QCOMPARE(texts.last(), text);
        QVERIFY(DataMng::instance()->isIdle());
        QCOMPARE(sim.panelPage(), PANEL_PAGE_STOPPED);
        QCOMPARE(stop ? sim.stopBarValue() : sim.startBarValue(), 0);
        QCOMPARE(texts.count(text), attempt);
    }
    // Nothing ticks on, and the periodic check is delivered again.
    window->changeTab(PANEL_PAGE_STARTING);
    QTRY_COMPARE_WITH_TIMEOUT(sim.panelPage(), PANEL_PAGE_STOPPED, 10000);
    QTest::qWait(1500);
    QCOMPARE(sim.panelPage(), PANEL_PAGE_STOPPED);
    QCOMPARE(sim.statusText(), text);

    // Each failed stop is recorded with the text the operator saw.
    const QVector<tarn_public::AuditRecord> records = audited();
    QCOMPARE(records.size(), stop ? 2 : 0);
    for (const tarn_public::AuditRecord &r : records) {
        QCOMPARE(r.action, QStringLiteral("system.stop"));
        QCOMPARE(r.outcome, text);
    }
}

QTEST_MAIN(TestSystemStartStop)
#include "tst_systemstartstop.moc"
