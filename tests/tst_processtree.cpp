// Ending a process tree on Linux: what is plainly meant goes, with everything
// it started; protected ids and other programs are left alone.

#include "platform/os/ProcessTree.h"
#include "sim/SimProcInfo.h"
#include "tests/support/TestChild.h"

#include <QApplication>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using nodedeck::ProcessTree;

namespace {

// A child that starts a grandchild of its own, which stays behind when the
// child alone is killed. Prints "ready" and then the grandchild's pid.
int treeRole(const QStringList &)
{
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
        for (;;)
            ::pause();
    }
    std::printf("ready\n%d\n", int(grandchild));
    std::fflush(stdout);
    TestChild::waitForInputEnd();
    ::kill(grandchild, SIGKILL);
    return 0;
}

const bool s_roles = [] {
    TestChild::addRole(QStringLiteral("tree"), treeRole);
    return true;
}();

QString ownProgram()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Kills a process the test made if it is still there (never 0, 1 or less).
void reap(qint64 pid)
{
    if (pid > 1 && SimProcInfo::isAlive(pid))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace

class TestProcessTree : public QObject
{
    Q_OBJECT

private slots:
    void protectedIdsAreLeftAlone_data();
    void protectedIdsAreLeftAlone();
    void goneProcessIsNotRunning();
    void otherProgramSurvives();
    void treeIsEnded();
};

void TestProcessTree::protectedIdsAreLeftAlone_data()
{
    QTest::addColumn<qint64>("pid");
    QTest::newRow("-1") << qint64(-1);
    QTest::newRow("0") << qint64(0);
    QTest::newRow("1") << qint64(1);
    QTest::newRow("this program") << qint64(::getpid());
    QTest::newRow("its parent") << qint64(::getppid());
}

void TestProcessTree::protectedIdsAreLeftAlone()
{
    QFETCH(qint64, pid);
    std::string error;
    // The name is right for this program: only the id protects it.
    QCOMPARE(ProcessTree::forceKill(pid, ownProgram().toStdString(), error), ProcessTree::Result::Protected);
    if (pid > 1)
        QVERIFY(SimProcInfo::isAlive(pid));
}

void TestProcessTree::goneProcessIsNotRunning()
{
    TestChild::Process child;
    QVERIFY(TestChild::start(child, {QStringLiteral("idle")}));
    const qint64 pid = child.processId();
    TestChild::stop(child);
    std::string error;
    QCOMPARE(ProcessTree::forceKill(pid, ownProgram().toStdString(), error), ProcessTree::Result::NotRunning);
}

void TestProcessTree::otherProgramSurvives()
{
    // The table names a process "scada_calc", but its id now belongs to this
    // test's own program (the id was freed and given to another program).
    TestChild::Process child;
    QVERIFY(TestChild::start(child, {QStringLiteral("idle")}));
    const qint64 pid = child.processId();
    std::string error;
    QCOMPARE(ProcessTree::forceKill(pid, "scada_calc", error), ProcessTree::Result::OtherProgram);
    QCOMPARE(ProcessTree::forceKill(pid, ownProgram().left(5).toStdString(), error),
             ProcessTree::Result::OtherProgram);
    QTest::qWait(100);
    QVERIFY(SimProcInfo::isAlive(pid));
    QCOMPARE(child.state(), QProcess::Running);
}

void TestProcessTree::treeIsEnded()
{
    TestChild::Process child;
    QVERIFY(TestChild::start(child, {QStringLiteral("tree")}));
    QVERIFY(child.waitForReadyRead(5000) || child.canReadLine());
    const qint64 grandchild = child.readLine().trimmed().toLongLong();
    QVERIFY(grandchild > 1);
    struct Reaper
    {
        qint64 pid;
        ~Reaper() { reap(pid); } // however the test ends
    } reaper{grandchild};
    const qint64 pid = child.processId();
    QVERIFY(SimProcInfo::isAlive(grandchild));

    std::string error;
    QCOMPARE(ProcessTree::forceKill(pid, ownProgram().toStdString(), error), ProcessTree::Result::Ended);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(!SimProcInfo::isAlive(grandchild), 10000);
}

TESTCHILD_MAIN(TestProcessTree)
#include "tst_processtree.moc"
