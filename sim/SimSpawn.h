#pragma once

#include <QString>
#include <QStringList>

// Starting a program of the simulated platform so that it outlives its
// starter: in a session of its own, in the given working directory, with its
// standard input and output on /dev/null. The started program is a child of
// the caller until the caller ends, so the caller may reap it (finished()).
class SimSpawn
{
public:
    // The pid of the started program, or -1 with error set when it could not
    // be executed.
    static qint64 start(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                        QString &error);

    // Whether the child has ended; reaps it and gives its exit status
    // (exit code, or 128 + signal number).
    static bool finished(qint64 pid, int &status);
};
