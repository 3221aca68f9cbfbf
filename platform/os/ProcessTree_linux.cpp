#include "platform/os/ProcessTree.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace nodedeck {

namespace {

// Rounds of looking for processes that the tree started while it was being
// stopped; each round stops what it finds, so a few are enough.
constexpr int MaxRounds = 16;
// Ancestors of this program followed at most (a loop guard).
constexpr int MaxAncestors = 4096;

struct StatInfo
{
    pid_t ppid = 0;
    char state = '?';
    std::string comm;
};

std::string procPath(pid_t pid, const char *entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

bool readSmallFile(const std::string &path, std::string &out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return false;
    out.assign(buffer, static_cast<size_t>(n));
    return true;
}

// Parent, state and command name from /proc/<pid>/stat; the name may itself
// hold blanks and parentheses, so it ends at the last ')'.
bool readStat(pid_t pid, StatInfo &info)
{
    std::string text;
    if (!readSmallFile(procPath(pid, "stat"), text))
        return false;
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 4 > text.size())
        return false;
    info.comm = text.substr(open + 1, close - open - 1);
    info.state = text[close + 2];
    char *end = nullptr;
    const long ppid = std::strtol(text.c_str() + close + 4, &end, 10);
    if (end == text.c_str() + close + 4)
        return false;
    info.ppid = static_cast<pid_t>(ppid);
    return true;
}

bool hasEnded(const StatInfo &info)
{
    return info.state == 'Z' || info.state == 'X';
}

// The file name of the program a process runs: the executable's name, or,
// when that cannot be read, the command name the kernel keeps (at most 15
// bytes of it).
bool programMatches(pid_t pid, const StatInfo &info, const std::string &programName)
{
    char target[PATH_MAX];
    const std::string link = procPath(pid, "exe");
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string path(target, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        const size_t slash = path.rfind('/');
        return path.substr(slash == std::string::npos ? 0 : slash + 1) == programName;
    }
    return !info.comm.empty() && info.comm == programName.substr(0, 15);
}

// This program and its ancestors up to (not including) pid 1.
std::set<pid_t> selfAndAncestors()
{
    std::set<pid_t> chain;
    pid_t pid = ::getpid();
    chain.insert(pid);
    pid = ::getppid();
    for (int i = 0; i < MaxAncestors && pid > 1 && chain.insert(pid).second; ++i) {
        StatInfo info;
        if (!readStat(pid, info))
            break;
        pid = info.ppid;
    }
    return chain;
}

// Parent of every process of this computer.
std::map<pid_t, pid_t> parentsOfAll()
{
    std::map<pid_t, pid_t> parents;
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return parents;
    while (dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*entry->d_name == '\0' || *end != '\0' || pid <= 1 || pid > INT_MAX)
            continue;
        StatInfo info;
        if (readStat(static_cast<pid_t>(pid), info) && !hasEnded(info))
            parents[static_cast<pid_t>(pid)] = info.ppid;
    }
    ::closedir(dir);
    return parents;
}

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Signals through the pidfd when there is one (a freed pid is never hit),
// else by pid.
int signalProcess(int pidfd, pid_t pid, int sig)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#endif
    return ::kill(pid, sig);
}

// The processes of the tree, each held by its pidfd (-1 where the kernel has none).
struct Held
{
    std::map<pid_t, int> fds;

    ~Held()
    {
        for (const auto &entry : fds) {
            if (entry.second >= 0)
                ::close(entry.second);
        }
    }
};

} // namespace

ProcessTree::Result ProcessTree::forceKill(std::int64_t pid64, const std::string &programName, std::string &error)
{
    error.clear();
    if (pid64 <= 1)
        return Result::Protected;
    if (pid64 > INT_MAX)
        return Result::NotRunning;
    const pid_t root = static_cast<pid_t>(pid64);
    const std::set<pid_t> protectedPids = selfAndAncestors();
    if (protectedPids.count(root))
        return Result::Protected;

    Held held;
    int rootFd = pidfdOpen(root);
    if (rootFd < 0) {
        if (errno == ESRCH)
            return Result::NotRunning;
        rootFd = -1; // no pidfd on this kernel: signal by pid
    }
    held.fds[root] = rootFd;

    // Read after the pidfd is taken: what is read is the process it holds.
    StatInfo info;
    if (!readStat(root, info) || hasEnded(info))
        return Result::NotRunning;
    if (!programMatches(root, info, programName))
        return Result::OtherProgram;

    // Stop the tree first, so that nobody in it starts new processes while
    // it is being collected; then kill all of it.
    if (signalProcess(rootFd, root, SIGSTOP) != 0) {
        const int code = errno;
        if (code == ESRCH)
            return Result::NotRunning;
        error = std::strerror(code);
        return Result::Failed;
    }
    for (int round = 0; round < MaxRounds; ++round) {
        bool found = false;
        for (const auto &entry : parentsOfAll()) {
            const pid_t child = entry.first;
            if (!held.fds.count(entry.second) || held.fds.count(child) || protectedPids.count(child))
                continue;
            const int fd = pidfdOpen(child);
            if (fd < 0 && errno == ESRCH)
                continue;
            StatInfo childInfo;
            // Still a child of the tree once held (not a freed pid given to someone else)?
            if (!readStat(child, childInfo) || hasEnded(childInfo) || !held.fds.count(childInfo.ppid)) {
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            held.fds[child] = fd;
            signalProcess(fd, child, SIGSTOP);
            found = true;
        }
        if (!found)
            break;
    }

    int rootResult = 0;
    int rootErrno = 0;
    for (const auto &entry : held.fds) {
        const int result = signalProcess(entry.second, entry.first, SIGKILL);
        if (entry.first == root) {
            rootResult = result;
            rootErrno = errno;
        }
    }
    if (rootResult != 0 && rootErrno != ESRCH) {
        error = std::strerror(rootErrno);
        return Result::Failed;
    }
    return Result::Ended;
}

} // namespace nodedeck
