// test-labels: threads
// The logging service: early lines, the file, several threads, the macros.

#include "platform/log/LogMacros.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QtTest>

#include <thread>
#include <vector>

class TestLogSystem : public QObject
{
    Q_OBJECT

private slots:
    void linesBeforeStartReachTheFile();
    void severalThreads();
};

static QByteArray readLog(const TestHome &home)
{
    QFile f(home.path("log/nodedeck.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestLogSystem::linesBeforeStartReachTheFile()
{
    TestHome home;
    LOG_INFO("本机一共需要启动%d个进程.", 7);
    tarn_public::StartLogSystem("BASE", "nodedeck");
    LOG_ERROR("updateVerifyIp(): 文件打开失败,路径:[%s]", "/x/y.xml");
    LOG_DEBUG("value %s", "debug");
    tarn_public::StopLogSystem();

    bool available = true;
    tarn_public::getLogger(available);
    QVERIFY(!available);
    LOG_ERROR("after stop"); // dropped without harm

    const QByteArray log = readLog(home);
    const int early = log.indexOf(QString::fromUtf8("本机一共需要启动7个进程.").toUtf8());
    const int later = log.indexOf(QString::fromUtf8("文件打开失败,路径:[/x/y.xml]").toUtf8());
    QVERIFY2(early >= 0 && later > early, log.constData());
    QVERIFY(log.contains("tst_logsystem.cpp"));
    QVERIFY(log.contains("linesBeforeStartReachTheFile"));
    QVERIFY(log.contains("ERROR"));
    QVERIFY(log.contains("value debug"));
    QVERIFY(!log.contains("after stop"));
}

void TestLogSystem::severalThreads()
{
    TestHome home;
    tarn_public::StartLogSystem("BASE", "nodedeck");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                LOG_INFO("thread %d line %d", t, i);
        });
    for (auto &th : threads)
        th.join();
    tarn_public::StopLogSystem();

    const QList<QByteArray> lines = readLog(home).split('\n');
    int count = 0;
    for (const QByteArray &line : lines)
        if (line.contains(" line "))
            ++count;
    QCOMPARE(count, 1000);
}

QTEST_GUILESS_MAIN(TestLogSystem)
#include "tst_logsystem.moc"
