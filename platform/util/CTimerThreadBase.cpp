/*
 * Runs a worker thread that calls execute() about once per period while resumed. One mutex guards
 * all the flags, and two condition variables carry the signals: m_wake wakes the worker on resume,
 * suspend, notify or quit, and m_idle tells suspend() that an execute() in progress has ended. The
 * worker is created by the first resume(). The loop releases the lock around beforeExecute() and
 * execute(), so the control calls only wait on user code in suspend().
 */
#include "platform/util/CTimerThreadBase.h"

#include "platform/log/LogMacros.h"

#include <pthread.h>

namespace tarn_public {

using Clock = std::chrono::steady_clock;

// A periodMs of zero or less becomes 1000 ms. A watchMs of zero or less turns off the timing check
// further down.
CTimerThreadBase::CTimerThreadBase(const std::string &threadName, int periodMs, int watchMs,
                                   bool startSuspended)
    : m_name(threadName)
    , m_periodMs(periodMs > 0 ? periodMs : 1000)
    , m_watchMs(watchMs)
{
    // The worker starts with the first resume(), when the derived object is complete.
    (void)startSuspended;
}

CTimerThreadBase::~CTimerThreadBase()
{
    quit();
}

bool CTimerThreadBase::isSuspended() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_suspended;
}

void CTimerThreadBase::suspend()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_suspended)
            return;
        m_suspended = true;
        m_wake.notify_all();
        // When execute() itself calls suspend(), the wait is skipped: this thread would only clear
        // m_executing after returning, so waiting here would never end.
        if (std::this_thread::get_id() != m_thread.get_id())
            m_idle.wait(lock, [this] { return !m_executing; });
    }
    afterSuspend();
}

void CTimerThreadBase::resume()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_quit || !m_suspended)
            return;
        m_suspended = false;
        // Every resume makes beforeExecute() run again before the next execute().
        m_needPrepare = true;
        // After quit() the early return above keeps resume() from ever starting a second thread.
        if (!m_thread.joinable())
            m_thread = std::thread(&CTimerThreadBase::run, this);
        m_wake.notify_all();
    }
    afterResume();
}

void CTimerThreadBase::notify()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notified = true;
        m_wake.notify_all();
    }
    afterNotify();
}

void CTimerThreadBase::quit()
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_suspended = true;
        m_wake.notify_all();
        // The worker cannot join itself, so a quit() from inside execute() only sets the flags and
        // lets the loop end by itself.
        if (m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id())
            worker = std::move(m_thread);
    }
    if (worker.joinable())
        worker.join();
}

void CTimerThreadBase::run()
{
    // Linux thread names hold at most 15 characters plus the terminator.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    const auto period = std::chrono::milliseconds(m_periodMs);
    // Because due starts at now, the first period after a resume runs at once.
    Clock::time_point due = Clock::now();

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_suspended; });
        if (m_quit)
            break;
        // Waits for the due time, but wakes early on quit, suspend or notify; a suspend goes back
        // to the first wait without running.
        m_wake.wait_until(lock, due, [this] { return m_quit || m_suspended || m_notified; });
        if (m_quit)
            break;
        if (m_suspended)
            continue;
        m_notified = false;

        const bool prepare = m_needPrepare;
        m_needPrepare = false;
        m_executing = true;
        lock.unlock();

        const auto started = Clock::now();
        bool prepared = true;
        // When beforeExecute() fails, execute() is skipped, and m_needPrepare is set again below
        // so the next period retries it.
        if (prepare && beforeExecute() != 0) {
            prepared = false;
        }
        if (prepared)
            execute();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        if (m_watchMs > 0 && took.count() > m_watchMs)
            LOG_ERROR("线程[%s]执行超时: %lld ms", m_name.c_str(), static_cast<long long>(took.count()));

        lock.lock();
        if (!prepared)
            m_needPrepare = true;
        m_executing = false;
        m_idle.notify_all();
        // The next run is timed from the start of this one. With a period of 1000 ms and a run of
        // 300 ms, the next run starts 700 ms later. A run of 1500 ms leaves due in the past, so
        // the next one starts at once, with no burst to catch up.
        due = started + period;
        if (due < Clock::now())
            due = Clock::now();
    }
    lock.unlock();
    // Runs on the worker after the loop ends, outside the lock.
    beforeQuit();
}

} // namespace tarn_public
