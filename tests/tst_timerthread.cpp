// test-labels: threads
// The periodic worker thread: where and when execute() runs, suspend, resume and quit.

#include "platform/util/CTimerThreadBase.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using tarn_public::CTimerThreadBase;

namespace {

// Counts in atomics how often preparation and execute run, and whether a call is in progress, so
// the test thread can read these values while the worker writes them.
class Probe : public CTimerThreadBase
{
public:
    explicit Probe(int periodMs, int executeMs = 0)
        : CTimerThreadBase("probe", periodMs, 180000, true)
        , m_executeMs(executeMs)
    {}
    // quit() runs in the derived destructor, while this class's members still exist. The base
    // destructor runs only after those members are destroyed.
    ~Probe() override { quit(); }

    // Counts every preparation attempt and returns prepareResult. failedPreparationIsRetried sets
    // prepareResult to nonzero and expects no execute call until it goes back to 0.
    int beforeExecute() override
    {
        ++prepared;
        return prepareResult.load();
    }

    void execute() override
    {
        // Set before the sleep and cleared after it, so the test sees a call in progress for the
        // whole of the m_executeMs delay.
        inExecute = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Guarded by the mutex because executeThreads reads the set from the test thread while
            // the worker may be inserting into it.
            threads.insert(std::this_thread::get_id());
        }
        // A positive duration keeps execute busy. suspendWaitsForCallInProgress and
        // quitWhileRunningAllowsDestruction use this to catch a call half-way.
        if (m_executeMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_executeMs));
        ++calls;
        inExecute = false;
    }

    // Returns a copy taken under the lock, so the caller can iterate the set without racing the
    // worker.
    std::set<std::thread::id> executeThreads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return threads;
    }

    std::atomic<int> calls{0};
    std::atomic<int> prepared{0};
    std::atomic<int> prepareResult{0};
    std::atomic<bool> inExecute{false};

private:
    const int m_executeMs;
    std::mutex m_mutex;
    std::set<std::thread::id> threads;
};

// Polls cond every 2 ms until it holds (true) or ms milliseconds have passed (false). Because cond
// is tested before the first sleep, a condition that already holds returns at once.
bool waitFor(const std::function<bool()> &cond, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

class TestTimerThread : public QObject
{
    Q_OBJECT

private slots:
    void nothingRunsBeforeResume();
    void executesPeriodicallyOffTheCallingThread();
    void suspendStopsFurtherCallsUntilResume();
    void suspendWaitsForCallInProgress();
    void failedPreparationIsRetried();
    void quitWhileRunningAllowsDestruction();
    void notifyRunsAtOnce();
};

void TestTimerThread::nothingRunsBeforeResume()
{
    Probe probe(10);
    // Sixty milliseconds are six 10 ms periods, yet without resume() neither preparation nor
    // execute may run, and the thread reports itself suspended.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    QCOMPARE(probe.calls.load(), 0);
    QCOMPARE(probe.prepared.load(), 0);
    QVERIFY(probe.isSuspended());
}

void TestTimerThread::executesPeriodicallyOffTheCallingThread()
{
    Probe probe(20);
    probe.resume();
    QVERIFY(waitFor([&] { return probe.calls >= 5; }));
    probe.suspend();
    const auto threads = probe.executeThreads();
    // Every call so far came from one thread id, and that id is not the test's own thread.
    QCOMPARE(threads.size(), std::size_t(1));
    QVERIFY(*threads.begin() != std::this_thread::get_id());
    QCOMPARE(probe.prepared.load(), 1); // once per resume, before the first call
}

void TestTimerThread::suspendStopsFurtherCallsUntilResume()
{
    Probe probe(5);
    for (int round = 1; round <= 3; ++round) {
        probe.resume();
        // The count is cumulative, so the thresholds are 3, 6 and 9. After each suspend the count
        // must stay frozen for 40 ms, eight 5 ms periods, and prepared must equal the number of
        // resumes.
        QVERIFY(waitFor([&] { return probe.calls >= round * 3; }));
        probe.suspend();
        const int frozen = probe.calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        QCOMPARE(probe.calls.load(), frozen);
        QCOMPARE(probe.prepared.load(), round);
    }
}

void TestTimerThread::suspendWaitsForCallInProgress()
{
    // Each execute call lasts 150 ms. suspend() must return only after the call in progress has
    // ended, so inExecute is already false right after it.
    Probe probe(5, 150);
    probe.resume();
    QVERIFY(waitFor([&] { return probe.inExecute.load(); }));
    probe.suspend();
    QVERIFY(!probe.inExecute);
}

void TestTimerThread::failedPreparationIsRetried()
{
    Probe probe(10);
    probe.prepareResult = 1;
    probe.resume();
    // Three attempts with a nonzero result and no execute call show that preparation is retried
    // and that it gates execute.
    QVERIFY(waitFor([&] { return probe.prepared >= 3; }));
    QCOMPARE(probe.calls.load(), 0);
    probe.prepareResult = 0;
    QVERIFY(waitFor([&] { return probe.calls >= 1; }));
}

void TestTimerThread::quitWhileRunningAllowsDestruction()
{
    // A 1 ms period with 30 ms calls makes it likely that quit meets a call in progress.
    auto probe = std::make_unique<Probe>(1, 30);
    probe->resume();
    QVERIFY(waitFor([&] { return probe->inExecute.load(); }));
    probe->suspend();
    probe->quit();
    QVERIFY(!probe->inExecute);
    probe.reset(); // must not touch freed memory (checked under the sanitizers)

    Probe neverResumed(10);
    neverResumed.quit();
    // Once quit has run, a later resume starts nothing, so the count stays 0 over 30 ms.
    neverResumed.resume(); // after quit nothing starts again
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    QCOMPARE(neverResumed.calls.load(), 0);
}

void TestTimerThread::notifyRunsAtOnce()
{
    // With a 60000 ms period, a second call within 1000 ms can only come from notify.
    Probe probe(60000);
    probe.resume();
    QVERIFY(waitFor([&] { return probe.calls == 1; }));
    probe.notify();
    QVERIFY(waitFor([&] { return probe.calls == 2; }, 1000));
}

QTEST_GUILESS_MAIN(TestTimerThread)
#include "tst_timerthread.moc"
