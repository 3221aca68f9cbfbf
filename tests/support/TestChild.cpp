/*
 * Lets a test program serve as its own child process. runIfChild() checks argv[1] against
 * RoleArgument and hands argv[2] to a built-in role or one added with addRole(), passing the
 * remaining arguments. start() relaunches the current executable that way and blocks until the
 * child's first line reads "ready". stop() closes the child's stdin, which ends roles waiting in
 * waitForInputEnd(), and kills the child after 3 s otherwise. residentBytes() reads a process's
 * resident size from /proc.
 */
#include "tests/support/TestChild.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace TestChild {

namespace {

// Built-in names are tested before this map, so an added role named idle, busy or memory never
// runs; inserting a name again replaces the earlier role.
QMap<QString, std::function<int(const QStringList &)>> &roles()
{
    static QMap<QString, std::function<int(const QStringList &)>> all;
    return all;
}

void ready()
{
    std::fputs("ready\n", stdout);
    // Without the flush a piped stdout stays buffered and the parent never sees the line.
    std::fflush(stdout);
}

int idleRole(const QStringList &)
{
    ready();
    waitForInputEnd();
    return 0;
}

int busyRole(const QStringList &)
{
    ready();
    volatile unsigned long long spin = 0;
    for (;;)
        spin = spin + 1;
}

int memoryRole(const QStringList &args)
{
    const long megabytes = args.value(0).toLong();
    // A missing or non-numeric MB reads as 0; "memory 64" gives 64 × 1024 × 1024 = 67108864 bytes.
    const size_t bytes = static_cast<size_t>(megabytes) * 1024 * 1024;
    auto *block = static_cast<char *>(std::malloc(bytes));
    // Exit code 2 comes before "ready", so start() in the parent fails.
    if (!block)
        return 2;
    std::memset(block, 0x5a, bytes); // touch every page, so it is resident
    ready();
    waitForInputEnd();
    // The volatile read after the wait uses the block, so the allocation and its fill cannot be
    // dropped before the parent measures them.
    volatile char keep = block[bytes / 2];
    (void)keep;
    std::free(block);
    return 0;
}

} // namespace

void addRole(const QString &name, std::function<int(const QStringList &)> role)
{
    roles().insert(name, std::move(role));
}

void waitForInputEnd()
{
    char buffer[64];
    // End of input (0) and errors (-1) both end the loop.
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int runIfChild(int argc, char **argv)
{
    // -1 tells TESTCHILD_MAIN to run the tests; an unknown role gives exit code 3.
    if (argc < 3 || std::strcmp(argv[1], RoleArgument) != 0)
        return -1;
    const QString role = QString::fromLocal8Bit(argv[2]);
    QStringList args;
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (role == QLatin1String("idle"))
        return idleRole(args);
    if (role == QLatin1String("busy"))
        return busyRole(args);
    if (role == QLatin1String("memory"))
        return memoryRole(args);
    if (roles().contains(role))
        return roles().value(role)(args);
    std::fprintf(stderr, "unknown test child role %s\n", argv[2]);
    return 3;
}

bool start(QProcess &process, const QStringList &roleAndArguments, int timeoutMs)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(RoleArgument)} + roleAndArguments);
    if (!process.waitForStarted(timeoutMs))
        return false;
    // Each wait may take up to timeoutMs, so the whole start can last longer than timeoutMs.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(timeoutMs))
            return false;
    }
    return process.readLine().trimmed() == "ready";
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

qint64 residentBytes(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm counts resident pages: 16384 pages × 4096 bytes = 67108864.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    return ok ? pages * ::sysconf(_SC_PAGESIZE) : -1;
}

} // namespace TestChild
