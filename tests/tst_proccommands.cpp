// The waits of the process commands: what ends them, and that an object
// destroyed meanwhile is never touched again.

#include "model/DataMng.h"
#include "supervision/ProcCommands.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <memory>

using nodedeck::SProcess;

namespace {

// Each row is for application 2's scada_calc on the given node, with the wanted state in
// isStartup; in these tests, publishing 0 for this host is what ends waitProcStopped.
SProcess entry(const QString &node, int state)
{
    SProcess p;
    p.nodeName = node.toStdString();
    p.appId = 2;
    p.procName = "scada_calc";
    p.isStartup = state;
    return p;
}

} // namespace

class TestProcCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void waitEndsWhenStateIsPublished();
    void waitEndsWhenObjectGoes();
    void abortEndsWait();

private:
    std::unique_ptr<TestHome> m_home;
    QString m_host;
};

// A fresh home is entered before DataMng::instance is first called, so each test's singleton and
// host name come from that home.
void TestProcCommands::init()
{
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    m_home->enter();
    m_host = DataMng::instance()->getHostName();
}

void TestProcCommands::cleanup()
{
    // The singleton is released before its home is reset, so the next test's init builds a new one
    // from a new home.
    DataMng::release();
    m_home.reset();
}

void TestProcCommands::waitEndsWhenStateIsPublished()
{
    ProcCommands commands(nullptr, 50, 100);
    DataMng *data = DataMng::instance();
    // Another node's row in the wanted state does not count.
    data->setRunProcs({entry(QStringLiteral("scada-b"), 0), entry(m_host, 1)}, 0);
    // The stopped row for this host arrives 500 ms later, so the wait must keep the event loop
    // running while it polls. The lower bound shows that scada-b's stopped row did not end it
    // early.
    QTimer::singleShot(500, this, [&] { data->setRunProcs({entry(m_host, 0)}, 0); });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(commands.waitProcStopped(2, QStringLiteral("scada_calc")));
    QVERIFY(timer.elapsed() >= 450);
    QVERIFY(timer.elapsed() < 4000);

    // Never published: false after the passes.
    commands.setWaitPasses(3, 100);
    timer.restart();
    QVERIFY(!commands.waitProcStarted(2, QStringLiteral("scada_calc")));
    QVERIFY(timer.elapsed() >= 250); // coarse timers may fire a little early
}

void TestProcCommands::waitEndsWhenObjectGoes()
{
    auto *commands = new ProcCommands(nullptr, 50, 100);
    DataMng::instance()->setRunProcs({entry(m_host, 1)}, 0);
    // The object is deleted from inside the wait's own event loop. The wait must return false
    // without touching the object again.
    QTimer::singleShot(300, this, [commands] { delete commands; });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!commands->waitProcStopped(2, QStringLiteral("scada_calc")));
    QVERIFY(timer.elapsed() < 3000);
}

void TestProcCommands::abortEndsWait()
{
    ProcCommands commands(nullptr, 50, 100);
    DataMng::instance()->setRunProcs({entry(m_host, 1)}, 0);
    QTimer::singleShot(300, this, [&] { commands.abort(); });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!commands.waitProcStopped(2, QStringLiteral("scada_calc")));
    QVERIFY(timer.elapsed() < 3000);
    // After abort, a new wait also returns false at once.
    QVERIFY(!commands.waitProcStopped(2, QStringLiteral("scada_calc"))); // and every later one
}

QTEST_MAIN(TestProcCommands)
#include "tst_proccommands.moc"
