/*
 * Starts a program in a session of its own with its standard streams on /dev/null, and reports a
 * failed start at once. A close-on-exec pipe connects child and parent. A successful exec closes
 * the write end, the parent reads 0 bytes and returns the pid. On failure the child writes errno
 * into the pipe, and the parent reaps it and returns -1 with the error text. finished checks a
 * started child without blocking.
 */
#include "sim/SimSpawn.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

qint64 SimSpawn::start(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                       QString &error)
{
    // Everything the child needs is prepared before fork: after it, only
    // calls that are safe in a child of a threaded program.
    std::vector<QByteArray> storage;
    // argv[0] is the program path itself. execv does not search PATH, so program must name the
    // file.
    storage.push_back(QFile::encodeName(program));
    for (const QString &arg : arguments)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDirectory);

    int report[2];
    // O_CLOEXEC makes a successful exec close the write end, which is how the parent tells success
    // from failure.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(report[0]);
        ::setsid();
        int failure = 0;
        // A failed chdir skips the exec, and its errno is what gets reported.
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0)
            failure = errno;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            // When open returned 0 to 2, that descriptor is now a standard stream and must stay
            // open.
            if (null > STDERR_FILENO)
                ::close(null);
        }
        if (failure == 0) {
            ::execv(argv[0], argv.data());
            failure = errno;
        }
        // The exec failed: tell the parent why through the pipe.
        ssize_t written = ::write(report[1], &failure, sizeof failure);
        (void)written;
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t got;
    // The read is retried when a signal interrupts it.
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A full int means the child wrote an errno, so the exec failed. Zero bytes means the pipe
    // closed on a successful exec.
    if (got == static_cast<ssize_t>(sizeof childError)) {
        // The failed child is reaped so it does not stay behind as a zombie.
        int status = 0;
        ::waitpid(pid, &status, 0);
        error = QString::fromLocal8Bit(std::strerror(childError));
        return -1;
    }
    return pid;
}

bool SimSpawn::finished(qint64 pid, int &status)
{
    int raw = 0;
    // With WNOHANG a result of 0 means the child is still running.
    const pid_t result = ::waitpid(static_cast<pid_t>(pid), &raw, WNOHANG);
    if (result == 0)
        return false;
    if (result < 0) {
        status = -1; // not a child of this process (any more)
        return true;
    }
    // A signal death maps to 128 plus the signal: SIGKILL (9) gives 137. A child whose exec failed
    // exits with 127.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}
