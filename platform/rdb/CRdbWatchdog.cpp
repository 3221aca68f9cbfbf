/*
 * Bounds how long a PostgreSQL call may block by shutting down its socket once a deadline passes.
 * A Watch registers the socket with the single process-wide watchdog for as long as the Watch
 * lives. The watchdog's detached thread, started by the first arm, sleeps until the nearest
 * deadline, shuts the socket down so that the blocked call returns with an error, and marks the
 * entry fired. The entry stays until the Watch's destructor disarms it, so fired() can still be
 * asked after the call returns. One mutex guards all shared state.
 */
#include "platform/rdb/CRdbWatchdog.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <sys/socket.h>

namespace tarn_dbms {

using Clock = std::chrono::steady_clock;

CRdbWatchdog::Watch::Watch(int socketFd, std::chrono::milliseconds bound)
    : m_id(socketFd >= 0 ? CRdbWatchdog::instance().arm(socketFd, bound) : 0)
{
}

CRdbWatchdog::Watch::~Watch()
{
    if (m_id != 0)
        CRdbWatchdog::instance().disarm(m_id);
}

bool CRdbWatchdog::Watch::fired() const
{
    return m_id != 0 && CRdbWatchdog::instance().hasFired(m_id);
}

CRdbWatchdog &CRdbWatchdog::instance()
{
    // Never destroyed: its thread serves clients until the process ends,
    // also those that end during static destruction.
    static CRdbWatchdog *const watchdog = new CRdbWatchdog;
    return *watchdog;
}

std::uint64_t CRdbWatchdog::arm(int socketFd, std::chrono::milliseconds bound)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started) {
        std::thread(&CRdbWatchdog::run, this).detach();
        m_started = true;
    }
    const std::uint64_t id = m_nextId++;
    m_watches[id] = Entry{socketFd, Clock::now() + bound, false};
    // Wakes the thread so that it sees a deadline earlier than the one it is sleeping toward.
    m_wake.notify_all();
    return id;
}

bool CRdbWatchdog::disarm(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_watches.find(id);
    if (it == m_watches.end())
        return false;
    const bool fired = it->second.fired;
    m_watches.erase(it);
    return fired;
}

bool CRdbWatchdog::hasFired(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_watches.find(id);
    return it != m_watches.end() && it->second.fired;
}

void CRdbWatchdog::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Clock::time_point next = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        for (auto &watch : m_watches) {
            Entry &entry = watch.second;
            if (entry.fired)
                continue;
            if (entry.deadline <= now) {
                // The socket stays open while the watch is armed (the client
                // disarms under this lock before it closes it), so this fd is
                // still the client's.
                ::shutdown(entry.fd, SHUT_RDWR);
                entry.fired = true;
            } else if (entry.deadline < next) {
                next = entry.deadline;
            }
        }
        if (next == Clock::time_point::max())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, next);
    }
}

int CRdbWatchdog::postgresSocket(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return -1;
    const QVariant handle = db.driver()->handle();
    // The handle is read only when it holds a libpq connection pointer; any other driver gives -1.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return -1;
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    return connection ? PQsocket(connection) : -1;
}

} // namespace tarn_dbms
