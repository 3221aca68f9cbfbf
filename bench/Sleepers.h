#pragma once

// Sleeping child processes that stand for a node's running processes in the
// benchmarks. Start them while the benchmark is still small and
// single-threaded (before the Qt application).

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline std::vector<pid_t> spawnSleepers(int count)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;)
                ::pause();
        }
        if (pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

inline void reap(const std::vector<pid_t> &pids)
{
    for (pid_t pid : pids)
        ::kill(pid, SIGKILL);
    for (pid_t pid : pids)
        ::waitpid(pid, nullptr, 0);
}

} // namespace bench
