// Cost of reading one process's memory and processor time.
//   bench_procread [READS]     (default 20000 reads per way)
// Compares the refresher's way (sigar_proc_mem_get + sigar_proc_cpu_get on
// libproc2) with the floor for the same information: reading and parsing
// /proc/PID/stat and /proc/PID/statm directly. The reads alternate between
// two sleeping child processes, so that every read goes to /proc.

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
    const int reads = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20000;
    pid_t children[2];
    for (pid_t &child : children) {
        child = ::fork();
        if (child == 0) {
            for (;;)
                ::pause();
        }
    }
    auto pidOf = [&](int i) { return children[i & 1]; };
    const pid_t child = children[0];

    sigar_t *sigar = nullptr;
    sigar_open(&sigar);
    sigar_proc_mem_t mem{};
    sigar_proc_cpu_t cpu{};
    unsigned long long ticks = 0;
    unsigned long pages = 0;
    for (int i = 0; i < 1000; ++i) { // warm-up
        sigar_proc_mem_get(sigar, static_cast<sigar_pid_t>(pidOf(i)), &mem);
        sigar_proc_cpu_get(sigar, static_cast<sigar_pid_t>(pidOf(i)), &cpu);
        directRead(pidOf(i), ticks, pages);
    }

    double best[4] = {1e18, 1e18, 1e18, 1e18};
    for (int round = 0; round < 5; ++round) {
        auto t = Clock::now();
        for (int i = 0; i < reads; ++i) {
            sigar_proc_mem_get(sigar, static_cast<sigar_pid_t>(pidOf(i)), &mem);
            sigar_proc_cpu_get(sigar, static_cast<sigar_pid_t>(pidOf(i)), &cpu);
        }
        best[0] = std::min(best[0], nsPer(t, reads));
        t = Clock::now();
        for (int i = 0; i < reads; ++i)
            sigar_proc_mem_get(sigar, static_cast<sigar_pid_t>(pidOf(i)), &mem);
        best[1] = std::min(best[1], nsPer(t, reads));
        t = Clock::now();
        for (int i = 0; i < reads; ++i)
            sigar_proc_cpu_get(sigar, static_cast<sigar_pid_t>(pidOf(i)), &cpu);
        best[2] = std::min(best[2], nsPer(t, reads));
        t = Clock::now();
        for (int i = 0; i < reads; ++i)
            directRead(pidOf(i), ticks, pages);
        best[3] = std::min(best[3], nsPer(t, reads));
    }

    std::printf("one process, memory and processor time, best of 5 rounds of %d reads\n", reads);
    std::printf("  sigar (libproc2) memory + cpu   %8.2f us\n", best[0] / 1000);
    std::printf("    memory alone                  %8.2f us\n", best[1] / 1000);
    std::printf("    cpu alone                     %8.2f us\n", best[2] / 1000);
    std::printf("  direct /proc stat + statm       %8.2f us   (floor)\n", best[3] / 1000);
    std::printf("  ratio                           %8.2f x\n", best[0] / best[3]);
    sigar_proc_mem_get(sigar, static_cast<sigar_pid_t>(child), &mem);
    directRead(child, ticks, pages);
    std::printf("  (resident %llu bytes, direct %lu pages)\n", static_cast<unsigned long long>(mem.resident), pages);

    sigar_close(sigar);
    for (pid_t c : children) {
        ::kill(c, SIGKILL);
        ::waitpid(c, nullptr, 0);
    }
    return 0;
}
