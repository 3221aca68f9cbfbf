#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarn_public {

// A worker thread that calls execute() about once per period while resumed.
//
// - The thread starts with the first resume(); until then, and after
//   suspend(), nothing runs. beforeExecute() runs on the worker thread before
//   the first execute() after each resume(); a non-zero result skips that
//   period and beforeExecute() is tried again at the next one.
// - suspend() returns once no execute() is in progress; none starts until resume().
// - quit() stops and joins the thread; afterwards the object can be destroyed.
//   A derived class must call quit() in its destructor at the latest.
// - An execute() that takes longer than the watch time is logged as hung.
class CTimerThreadBase
{
public:
    CTimerThreadBase(const std::string &threadName, int periodMs, int watchMs, bool startSuspended);
    virtual ~CTimerThreadBase();

    CTimerThreadBase(const CTimerThreadBase &) = delete;
    CTimerThreadBase &operator=(const CTimerThreadBase &) = delete;

    virtual int beforeExecute() = 0;
    virtual void execute() = 0;
    virtual void afterSuspend() {}
    virtual void afterResume() {}
    virtual void afterNotify() {}
    virtual void beforeQuit() {}

    void suspend();
    void resume();
    // Runs the next period at once.
    void notify();
    void quit();

    bool isSuspended() const;
    int periodMs() const { return m_periodMs; }

private:
    void run();

    const std::string m_name;
    const int m_periodMs;
    const int m_watchMs;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::thread m_thread;
    bool m_suspended = true;
    bool m_quit = false;
    bool m_notified = false;
    bool m_needPrepare = true;
    bool m_executing = false;
};

} // namespace tarn_public
