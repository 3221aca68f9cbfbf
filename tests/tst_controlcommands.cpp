// The control program's runs without the main window: the start and stop
// percentages as a table, the application commands as a program plus an
// argument list (a path with blanks, a tag with blanks and quotes), and a
// restart whose stop fails, crashes, cannot start or never ends.

#include "model/DataMng.h"
#include "startstop/ControlRun.h"
#include "startstop/SystemSequence.h"
#include "platform/log/AuditOperator.h"
#include "platform/log/AuditTrail.h"
#include "supervision/AppCommands.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using nodedeck::SProcess;

namespace {

// "H1 H1 B1 H2": one entry per word, node H (this node) or B, isStartup as given.
std::vector<SProcess> entries(const QString &layout)
{
    // Words such as "H1" become an entry on host-a with isStartup 1. Any first letter other than H
    // gives host-b.
    std::vector<SProcess> procs;
    for (const QString &word : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        SProcess p;
        p.nodeName = word.left(1) == QLatin1String("H") ? "host-a" : "host-b";
        // Everything after the first letter is read as an integer, so "H2" gives state 2.
        p.isStartup = word.mid(1).toInt();
        procs.push_back(p);
    }
    return procs;
}

} // namespace

class TestControlCommands : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets its own home, DataMng instance, temporary directory, process and run. cleanup
    // releases them in reverse order.
    void init();
    void cleanup();

    void percent_data();
    void percent();
    void argumentsReachTheProgramWhole();
    void restartEndsOnEveryOutcome_data();
    void restartEndsOnEveryOutcome();

private:
    // A control program at a path with blanks: a script that appends its
    // arguments, one per line, to "args" beside it and then runs the body.
    void writeProgram(const QByteArray &body);
    QStringList arguments() const;

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<ControlRun> m_run;
};

void TestControlCommands::init()
{
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    DataMng::instance();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bin with blanks")));
    // Blanks in both the directory and the file name: the program is only found if its path is
    // never split on spaces.
    m_program = m_dir->path() + QStringLiteral("/bin with blanks/node conductor");
    m_process = std::make_unique<QProcess>();
    // ControlRun keeps the QProcess pointer, so cleanup destroys the run before the process.
    m_run = std::make_unique<ControlRun>(m_process.get(), m_program);
    // ControlRun learns the end of each run through this connection alone.
    connect(m_process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), m_run.get(),
            &ControlRun::finished);
}

void TestControlCommands::cleanup()
{
    // Kills a run still going, such as the row that sleeps 60 seconds, before the process object
    // is destroyed.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_run.reset();
    m_process.reset();
    m_dir.reset();
    DataMng::release();
    m_home.reset();
}

void TestControlCommands::writeProgram(const QByteArray &body)
{
    QFile file(m_program);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Each argument becomes one line of "args" beside the program. Lines accumulate across runs,
    // so a stop followed by a start leaves both argument lists in order.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$(dirname \"$0\")/args\"\n" + body
               + "\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

QStringList TestControlCommands::arguments() const
{
    // Without the file the program never ran, and the list is empty.
    QFile file(QFileInfo(m_program).absolutePath() + QStringLiteral("/args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestControlCommands::percent_data()
{
    QTest::addColumn<QString>("procs");
    QTest::addColumn<int>("count");   // this node's processes in the model
    QTest::addColumn<int>("state");   // 1 start, 0 stop
    QTest::addColumn<int>("percent");
    // 7 × 100 / 9 = 77.7, given as 77. Only this node's entries in the wanted state count, against
    // the model's count.
    QTest::newRow("7 of 9 started") << "H1 H1 H1 H1 H1 H1 H1 H0 H0" << 9 << 1 << 77;
    // Five started against four in the model gives 125: the result is not capped at 100.
    QTest::newRow("more started than the model has") << "H1 H1 H1 H1 H1" << 4 << 1 << 125;
    // Only the first H1 counts: one of the model's two, so 50.
    QTest::newRow("other nodes never count") << "H1 B1 B1 B1 H0 B0" << 2 << 1 << 50;
    QTest::newRow("other nodes never count, stop") << "H1 B0 B0 B0 H0" << 2 << 0 << 50;
    QTest::newRow("state 2 counts as neither, start") << "H1 H2 H2 H0" << 4 << 1 << 25;
    QTest::newRow("state 2 counts as neither, stop") << "H1 H2 H2 H0" << 4 << 0 << 25;
    QTest::newRow("truncated, not rounded") << "H1 H1 H0" << 3 << 1 << 66;
    // A stop with nothing in the model reports 100 rather than dividing by zero.
    QTest::newRow("stop with no process in the model") << "" << 0 << 0 << 100;
}

void TestControlCommands::percent()
{
    QFETCH(QString, procs);
    QFETCH(int, count);
    QFETCH(int, state);
    QFETCH(int, percent);
    QCOMPARE(SystemSequence::percent(entries(procs), "host-a", count, state), percent);
}

void TestControlCommands::argumentsReachTheProgramWhole()
{
    // "exit 0" makes every run succeed, so both commands end well.
    writeProgram("exit 0");
    QTimer checkTimer;
    AppCommands commands(m_run.get(), &checkTimer);
    QSignalSpy ended(m_run.get(), &ControlRun::runEnded);
    // Quotes, a variable, a semicolon and backquotes would all be changed or split if a shell saw
    // the tag.
    const QString tag = QStringLiteral("tag with \"quotes\", 'more' and $HOME; `x`");

    commands.startApp(tag);
    // DataMng is busy from the command until its run ends.
    QVERIFY(!DataMng::instance()->isIdle());
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QVERIFY(DataMng::instance()->isIdle());
    QVERIFY(m_run->endedWell());
    commands.stopApp(tag);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
    // The start passes "-a" and the tag, and the stop passes "-s -a" and the tag. The tag arrives
    // as one unchanged argument both times.
    QCOMPARE(arguments(), QStringList({QStringLiteral("-a"), tag, QStringLiteral("-s"), QStringLiteral("-a"), tag}));
}

void TestControlCommands::restartEndsOnEveryOutcome_data()
{
    QTest::addColumn<QByteArray>("body");     // empty: a file that cannot be started
    QTest::addColumn<bool>("started");        // the start follows the stop
    QTest::addColumn<QString>("text");        // status text, empty for none
    QTest::newRow("stop succeeds") << QByteArray("exit 0") << true << QString();
    QTest::newRow("stop fails") << QByteArray("exit 1") << false << QStringLiteral("应用scada重启失败: 停止未成功");
    QTest::newRow("stop ends with 3") << QByteArray("exit 3") << false
                                      << QStringLiteral("应用scada重启失败: 控制程序node_conductor异常结束,退出码3");
    QTest::newRow("stop crashes") << QByteArray("kill -KILL $$") << false
                                  << QStringLiteral("应用scada重启失败: 控制程序node_conductor异常终止");
    QTest::newRow("program cannot start") << QByteArray() << false
                                          << QStringLiteral("应用scada重启失败: 控制程序node_conductor无法启动");
    QTest::newRow("stop never ends") << QByteArray("exec sleep 60") << false
                                     << QStringLiteral("应用scada重启失败: 停止未在1秒内结束");
}

void TestControlCommands::restartEndsOnEveryOutcome()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, started);
    QFETCH(QString, text);
    // For the row that cannot start, the script is still written, then its execute bit is removed.
    writeProgram(body.isEmpty() ? QByteArray("exit 0") : body);
    if (body.isEmpty())
        QVERIFY(QFile::setPermissions(m_program, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QTimer checkTimer;
    // Ten ticks of this 100 ms timer give the one second named in the never-ends text.
    checkTimer.setInterval(100);
    AppCommands commands(m_run.get(), &checkTimer);
    commands.setRestartWaitTicks(10);
    // Each timer tick lets the commands check whether the pending start may go.
    connect(&checkTimer, &QTimer::timeout, &commands, &AppCommands::ifStartApp);
    QStringList texts;
    connect(&commands, &AppCommands::logText, this, [&](const QString &t) { texts << t; });

    const bool hangs = body == "exec sleep 60";
    {
        // The operator and permission are set only around the restart call. The audit record still
        // carries them once the outcome comes later.
        const tarn_public::AuditOperator who(QStringLiteral("alice"), QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
        commands.restartApp(QStringLiteral("scada"));
    }
    // Waits until the timer has stopped and the stop process has ended, except in the hang row,
    // where it keeps sleeping.
    QTRY_VERIFY_WITH_TIMEOUT(!checkTimer.isActive() && (hangs || m_process->state() == QProcess::NotRunning), 20000);
    QCOMPARE(m_process->state() != QProcess::NotRunning, hangs); // a stop that hangs goes on by itself
    QVERIFY(commands.pendingStartApp().isEmpty());
    if (started) {
        // Five lines: "-s -a scada" from the stop, then "-a scada" from the start.
        QTRY_COMPARE_WITH_TIMEOUT(arguments().size(), 5, 20000);
        QCOMPARE(arguments().mid(3), QStringList({QStringLiteral("-a"), QStringLiteral("scada")}));
        QVERIFY(texts.isEmpty());
    } else {
        QCOMPARE(texts, QStringList{text});
        QTest::qWait(300);
        // At most the stop's three lines: no start follows a failed stop.
        QVERIFY(arguments().size() <= 3); // never the start
    }
    if (!hangs)
        QTRY_VERIFY_WITH_TIMEOUT(DataMng::instance()->isIdle(), 20000);

    // One record of the restart, once its outcome is known: the text the
    // operator saw, or how the start after the stop ended.
    QVector<tarn_public::AuditRecord> records;
    // Waits for the first record, then 300 ms more, so that a second record for the same restart
    // would also be counted.
    QTRY_VERIFY_WITH_TIMEOUT(tarn_public::AuditTrail().readAll(records) && !records.isEmpty(), 20000);
    QTest::qWait(300);
    QVERIFY(tarn_public::AuditTrail().readAll(records));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().action, QStringLiteral("app.restart"));
    QCOMPARE(records.first().operatorName, QStringLiteral("alice"));
    QCOMPARE(records.first().permission, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
    QCOMPARE(records.first().application, QStringLiteral("scada"));
    // On success the outcome is how the following start ended. Otherwise it is the status text the
    // operator saw.
    QCOMPARE(records.first().outcome, started ? QStringLiteral("control program ended with exit code 0") : text);
}

QTEST_MAIN(TestControlCommands)
#include "tst_controlcommands.moc"
