#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

class QSqlDatabase;

namespace tarn_dbms {

// Bounds the wait for a database server's answer. A client arms a watch on
// its connection's socket before a statement and disarms it afterwards; when
// the bound passes first, the watchdog shuts the socket down in both
// directions, so that a read blocked on a server that accepts but never
// answers (a stopped or hung server, a dead link) returns at once with an
// error. The client must keep the socket open while its watch is armed and
// drop the connection after a watch fired.
//
// One watchdog thread serves the whole process; it starts with the first watch.
class CRdbWatchdog
{
public:
    class Watch
    {
    public:
        // Watches socketFd for bound; a negative socketFd watches nothing.
        Watch(int socketFd, std::chrono::milliseconds bound);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

        // True when the bound passed and the socket was shut down.
        bool fired() const;

    private:
        std::uint64_t m_id = 0;
    };

    static CRdbWatchdog &instance();

    // The socket of an open PostgreSQL connection made through Qt's QPSQL
    // driver, or -1 for any other connection (nothing to watch).
    static int postgresSocket(const QSqlDatabase &db);

    std::uint64_t arm(int socketFd, std::chrono::milliseconds bound);
    // Ends the watch; true when it had fired.
    bool disarm(std::uint64_t id);
    bool hasFired(std::uint64_t id) const;

private:
    CRdbWatchdog() = default;
    void run();

    struct Entry
    {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        bool fired;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::uint64_t, Entry> m_watches;
    std::uint64_t m_nextId = 1;
    bool m_started = false;
};

} // namespace tarn_dbms
