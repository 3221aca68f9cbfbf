#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

// What the simulated platform needs to know about the processes of this
// computer, read from /proc: whether a process is alive, which program it
// runs, its session, and who runs from a folder or keeps a file open.
class SimProcInfo
{
public:
    // True while the process exists and has not ended (a zombie has ended).
    static bool isAlive(qint64 pid);

    // The file name of the program the process was started as (its first
    // argument without the folder), empty when the process cannot be read.
    static QString commandName(qint64 pid);

    // True when the process is alive and was started as a program of that name.
    static bool runsAs(qint64 pid, const QString &programName);

    // Session of the process, -1 when it cannot be read.
    static qint64 sessionId(qint64 pid);

    // Processes of this user whose program file lies in the folder.
    static std::vector<qint64> runningFrom(const QString &directory);

    // Processes of this user that keep the file open.
    static std::vector<qint64> holdersOf(const QString &filePath);

    // Waits up to timeoutMs for every listed process to end; true when they all did.
    static bool waitForEnd(const std::vector<qint64> &pids, int timeoutMs);
};
