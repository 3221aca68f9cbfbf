// Per-process memory and processor share, measured on real child processes.

#include "tests/support/TestChild.h"
#include "platform/sigar/sigar.h"

#include <QApplication>
#include <QDateTime>
#include <QtTest>

#include <cerrno>
#include <climits>

class TestSigar : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QCOMPARE(sigar_open(&m_sigar), SIGAR_OK);
        QVERIFY(m_sigar);
    }
    void cleanup()
    {
        QCOMPARE(sigar_close(m_sigar), SIGAR_OK);
        m_sigar = nullptr;
    }

    void residentMemoryInBytes()
    {
        const int megabytes = 64;
        TestChild::Process idle, hungry;
        QVERIFY(TestChild::start(idle, {QStringLiteral("idle")}));
        QVERIFY(TestChild::start(hungry, {QStringLiteral("memory"), QString::number(megabytes)}));

        sigar_proc_mem_t idleMem{}, hungryMem{};
        QCOMPARE(sigar_proc_mem_get(m_sigar, static_cast<sigar_pid_t>(idle.processId()), &idleMem), SIGAR_OK);
        // What the kernel reports, in bytes, read on both sides of the call so
        // that a child still settling (slow under sanitizers) is read again.
        qint64 kernel = -1;
        for (int attempt = 0; attempt < 50; ++attempt) {
            const qint64 before = TestChild::residentBytes(hungry.processId());
            QCOMPARE(sigar_proc_mem_get(m_sigar, static_cast<sigar_pid_t>(hungry.processId()), &hungryMem), SIGAR_OK);
            kernel = TestChild::residentBytes(hungry.processId());
            if (before == kernel)
                break;
            QTest::qWait(100);
        }
        QVERIFY2(qAbs(qint64(hungryMem.resident) - kernel) <= 64 * 1024,
                 qPrintable(QStringLiteral("%1 %2").arg(hungryMem.resident).arg(kernel)));
        // The same program, apart from the touched block (sanitizers add their
        // shadow of it on top).
        const double extraMb = (double(hungryMem.resident) - double(idleMem.resident)) / (1024.0 * 1024.0);
        QVERIFY2(extraMb > megabytes * 0.95, qPrintable(QString::number(extraMb)));
        QVERIFY(hungryMem.size >= hungryMem.resident);
        TestChild::stop(idle);
        TestChild::stop(hungry);
    }

    void processorShareFromTwoReads()
    {
        TestChild::Process busy, idle;
        QVERIFY(TestChild::start(busy, {QStringLiteral("busy")}));
        QVERIFY(TestChild::start(idle, {QStringLiteral("idle")}));
        const auto busyPid = static_cast<sigar_pid_t>(busy.processId());
        const auto idlePid = static_cast<sigar_pid_t>(idle.processId());

        sigar_proc_cpu_t first{}, idleFirst{};
        QCOMPARE(sigar_proc_cpu_get(m_sigar, busyPid, &first), SIGAR_OK);
        QCOMPARE(sigar_proc_cpu_get(m_sigar, idlePid, &idleFirst), SIGAR_OK);
        QCOMPARE(first.percent, 0.0); // nothing to compare with yet
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(qAbs(qint64(first.start_time) - now) < 60000, qPrintable(QString::number(first.start_time)));

        QTest::qSleep(600);
        sigar_proc_cpu_t second{}, idleSecond{};
        QCOMPARE(sigar_proc_cpu_get(m_sigar, busyPid, &second), SIGAR_OK);
        QCOMPARE(sigar_proc_cpu_get(m_sigar, idlePid, &idleSecond), SIGAR_OK);
        // One spinning thread: up to one processor (less when the machine is loaded).
        QVERIFY2(second.percent > 0.25 && second.percent < 1.1, qPrintable(QString::number(second.percent)));
        QVERIFY2(idleSecond.percent < 0.05, qPrintable(QString::number(idleSecond.percent)));
        QVERIFY(second.total > first.total);
        QCOMPARE(second.start_time, first.start_time);

        // Another handle has no earlier read of its own.
        sigar_t *other = nullptr;
        QCOMPARE(sigar_open(&other), SIGAR_OK);
        sigar_proc_cpu_t fresh{};
        QCOMPARE(sigar_proc_cpu_get(other, busyPid, &fresh), SIGAR_OK);
        QCOMPARE(fresh.percent, 0.0);
        sigar_close(other);

        // A read right after the last one repeats its share.
        sigar_proc_cpu_t again{};
        QCOMPARE(sigar_proc_cpu_get(m_sigar, busyPid, &again), SIGAR_OK);
        QCOMPARE(again.percent, second.percent);

        busy.kill();
        busy.waitForFinished();
        TestChild::stop(idle);
        sigar_proc_cpu_t gone{};
        QCOMPARE(sigar_proc_cpu_get(m_sigar, busyPid, &gone), ESRCH);
    }

    void errors()
    {
        sigar_proc_mem_t mem{};
        sigar_proc_cpu_t cpu{};
        for (sigar_pid_t pid : {sigar_pid_t(0), sigar_pid_t(INT_MAX), static_cast<sigar_pid_t>(-1LL)}) {
            QCOMPARE(sigar_proc_mem_get(m_sigar, pid, &mem), ESRCH);
            QCOMPARE(sigar_proc_cpu_get(m_sigar, pid, &cpu), ESRCH);
        }
        QCOMPARE(sigar_proc_mem_get(nullptr, 1, &mem), EINVAL);
        QCOMPARE(sigar_proc_cpu_get(nullptr, 1, &cpu), EINVAL);
        QCOMPARE(sigar_close(nullptr), EINVAL);
    }

private:
    sigar_t *m_sigar = nullptr;
};

TESTCHILD_MAIN(TestSigar)
#include "tst_sigar.moc"
