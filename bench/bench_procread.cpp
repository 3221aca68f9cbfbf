// Cost of reading one process's memory and processor time.
//   bench_procread [PASSES]     (default 200 passes)
// Compares the refresher's way (sigar_proc_mem_get + sigar_proc_cpu_get on
// libproc2) with the floor for the same information: reading and parsing
// /proc/PID/stat and /proc/PID/statm directly. As the refresher does, a pass
// asks about each of 50 sleeping child processes once; passes are 150 ms
// apart, longer than a handle keeps a read, so that every pass reads every
// process from /proc. Times are per process, the best pass of each way.

#include "platform/sigar/sigar.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

ssize_t readFile(const char *path, char *buffer, size_t size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t n = ::read(fd, buffer, size - 1);
    ::close(fd);
    if (n >= 0)
        buffer[n] = '\0';
    return n;
}

// utime + stime (ticks) from stat and resident pages from statm.
bool directRead(pid_t pid, unsigned long long &ticks, unsigned long &residentPages)
{
    char path[64];
    char buffer[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    if (readFile(path, buffer, sizeof buffer) <= 0)
        return false;
    const char *p = std::strrchr(buffer, ')'); // the name may hold spaces
    if (!p)
        return false;
    unsigned long long utime = 0, stime = 0;
    // fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return false;
    ticks = utime + stime;
    std::snprintf(path, sizeof path, "/proc/%d/statm", pid);
    if (readFile(path, buffer, sizeof buffer) <= 0)
        return false;
    return std::sscanf(buffer, "%*u %lu", &residentPages) == 1;
}

double nsPer(Clock::time_point start, int count)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

} // namespace

int main(int argc, char **argv)
{
    const int passes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    constexpr int Children = 50;
    pid_t children[Children];
    for (pid_t &child : children) {
        child = ::fork();
        if (child == 0) {
            for (;;)
                ::pause();
        }
    }

    sigar_t *sigar = nullptr;
    sigar_open(&sigar);
    sigar_proc_mem_t mem{};
    sigar_proc_cpu_t cpu{};
    unsigned long long ticks = 0;
    unsigned long pages = 0;

    double bestSigar = 1e18, bestDirect = 1e18;
    for (int pass = 0; pass < passes; ++pass) {
        ::usleep(150000);
        auto t = Clock::now();
        for (pid_t child : children) {
            sigar_proc_mem_get(sigar, static_cast<sigar_pid_t>(child), &mem);
            sigar_proc_cpu_get(sigar, static_cast<sigar_pid_t>(child), &cpu);
        }
        if (pass > 0) // the first pass learns the processes
            bestSigar = std::min(bestSigar, nsPer(t, Children));
        t = Clock::now();
        for (pid_t child : children)
            directRead(child, ticks, pages);
        bestDirect = std::min(bestDirect, nsPer(t, Children));
    }

    std::printf("one process, memory and processor time, %d passes over %d processes\n", passes, Children);
    std::printf("  sigar (libproc2) memory + cpu   %8.2f us per process\n", bestSigar / 1000);
    std::printf("  direct /proc stat + statm       %8.2f us   (floor)\n", bestDirect / 1000);
    std::printf("  ratio                           %8.2f x   (goal <= 2)\n", bestSigar / bestDirect);
    sigar_proc_mem_get(sigar, static_cast<sigar_pid_t>(children[0]), &mem);
    directRead(children[0], ticks, pages);
    std::printf("  (resident %llu bytes, direct %lu pages)\n", static_cast<unsigned long long>(mem.resident), pages);

    sigar_close(sigar);
    for (pid_t c : children) {
        ::kill(c, SIGKILL);
        ::waitpid(c, nullptr, 0);
    }
    return 0;
}
