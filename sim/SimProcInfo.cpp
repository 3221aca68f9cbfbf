/*
 * Answers questions about the processes of this computer by reading /proc. statFields splits the
 * stat line after the command name, and isAlive, sessionId and the task scan rely on that split.
 * ownProcesses lists candidate pids, and runningFrom and holdersOf both filter that list.
 * waitForEnd polls isAlive until every listed pid has ended or the time runs out. Nothing is
 * cached, so each call reads the files afresh.
 */
#include "sim/SimProcInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace {

QString procPath(qint64 pid, const char *entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// Fields of /proc/<pid>/stat after the command name, which may itself hold
// blanks and parentheses: state is field 0, session field 3.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(procPath(pid, "stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // The last ')' is used because the command name may itself contain ')'. For example, in "42
    // (a) b) S 1 42 42", end is the ')' before " S". mid(end+2) then starts at "S", giving state
    // 0, ppid 1, pgrp 2, session 3.
    const int end = stat.lastIndexOf(')');
    if (end < 0)
        return {};
    return stat.mid(end + 2).split(' ');
}

std::vector<qint64> ownProcesses()
{
    std::vector<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Pid 1 and this process itself are left out. A pid counts only when its fd folder can be
        // read from here, which limits the list to processes this one may inspect.
        if (ok && pid > 1 && pid != ::getpid() && QFileInfo(procPath(pid, "fd")).isReadable())
            pids.push_back(pid);
    }
    return pids;
}

} // namespace

bool SimProcInfo::isAlive(qint64 pid)
{
    if (pid <= 1)
        return false;
    const QList<QByteArray> fields = statFields(pid);
    if (fields.isEmpty())
        return false;
    // Z is a zombie and X a dead task; any other state letter counts as alive.
    auto ended = [](const QByteArray &state) { return state == "Z" || state == "X"; };
    if (!ended(fields.first()))
        return true;
    // The main thread has ended; the process has not while another thread
    // still runs (it keeps the open files, and with them its locks).
    const QStringList tasks = QDir(procPath(pid, "task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        // Each thread has its own stat file with the same layout, so the same ')' split applies. A
        // thread that vanished meanwhile is skipped.
        QFile file(procPath(pid, "task/") + task + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const int end = stat.lastIndexOf(')');
        if (end >= 0 && !ended(stat.mid(end + 2, 1)))
            return true;
    }
    return false;
}

QString SimProcInfo::commandName(qint64 pid)
{
    if (pid <= 1)
        return QString();
    QFile file(procPath(pid, "cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The arguments in cmdline are separated by NUL bytes, so the first piece is argv[0]. An empty
    // cmdline, as kernel threads have, yields an empty name.
    const QByteArray first = file.readAll().split('\0').value(0);
    return QFileInfo(QFile::decodeName(first)).fileName();
}

bool SimProcInfo::runsAs(qint64 pid, const QString &programName)
{
    return isAlive(pid) && commandName(pid) == programName;
}

qint64 SimProcInfo::sessionId(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    bool ok = false;
    // value(3) gives an empty array when the line was unreadable or short. The conversion then
    // fails and -1 is returned.
    const qint64 sid = fields.value(3).toLongLong(&ok);
    return ok ? sid : -1;
}

std::vector<qint64> SimProcInfo::runningFrom(const QString &directory)
{
    // A folder that does not exist canonicalizes to empty, so the scan is skipped and nothing is
    // found.
    const QString dir = QFileInfo(directory).canonicalFilePath();
    std::vector<qint64> found;
    if (dir.isEmpty())
        return found;
    for (qint64 pid : ownProcesses()) {
        const QString exe = QFile::symLinkTarget(procPath(pid, "exe"));
        // Only the exact folder of the exe link target matches, so a program in a subfolder does
        // not count. Zombies are dropped through isAlive.
        if (!exe.isEmpty() && QFileInfo(exe).absolutePath() == dir && isAlive(pid))
            found.push_back(pid);
    }
    return found;
}

std::vector<qint64> SimProcInfo::holdersOf(const QString &filePath)
{
    const QString target = QFileInfo(filePath).canonicalFilePath();
    std::vector<qint64> found;
    if (target.isEmpty())
        return found;
    for (qint64 pid : ownProcesses()) {
        const QDir fds(procPath(pid, "fd"));
        // System and Hidden widen the listing so that descriptor links are not left out of the
        // comparison.
        const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &fd : entries) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == target) {
                found.push_back(pid);
                // One matching descriptor is enough; the break keeps each pid in the list once.
                break;
            }
        }
    }
    return found;
}

bool SimProcInfo::waitForEnd(const std::vector<qint64> &pids, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool anyAlive = false;
        // The || short-circuits, so once one process is found alive, the rest are not read in that
        // round.
        for (qint64 pid : pids)
            anyAlive = anyAlive || isAlive(pid);
        if (!anyAlive)
            return true;
        // An empty list returns true at once. A timeout of 0 still checks once before giving up.
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
}
