#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Starts the workbox's programs and scripts, always as a program with an
// argument list (no shell). Names come from the launcher's settings file and
// are looked up in the platform's program directory; a name that is not found
// there is started bare, for the operating system to find, unless it has a
// directory part.
class ToolRunner : public QObject
{
    Q_OBJECT

public:
    enum class BatchStart { Started, AlreadyRunning, NotStarted };

    explicit ToolRunner(QObject *parent = nullptr);
    ~ToolRunner() override;

    // "x.exe": the platform program x with this platform's suffix, its full
    // path when the platform has it, else the bare name; "" when the name
    // cannot be started (empty, or with a directory part).
    static QString programPath(const QString &cmd);
    // A script's full path ("x.bat" is this platform's script of that name),
    // else the bare name; "" as for programPath.
    static QString scriptPath(const QString &cmd);
    // The argument text split into arguments at blanks, double quotes honoured.
    static QStringList splitParam(const QString &param);

    // Starts "x.exe" detached with the arguments of param.
    bool startProgram(const QString &cmd, const QString &param);

    // Runs a batch file without waiting for it; the same owner (a button)
    // cannot start another while its batch file runs.
    BatchStart runBatch(const void *owner, const QString &cmd);
    bool isBatchRunning(const void *owner) const;

    // Opens a console script of the platform: in a terminal window where the
    // desktop has one, else started directly. False when the script is missing.
    bool startConsole(const QString &scriptName);

    // The terminal emulator command that runs a program in a new window, or
    // an empty list when there is no desktop or no terminal emulator.
    static QStringList terminalCommand(const QString &program);

signals:
    void batchFinished(const void *owner);

private:
    void batchEnded(const void *owner);

    QHash<const void *, QProcess *> m_batches;
};
