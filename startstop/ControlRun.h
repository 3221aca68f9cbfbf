#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run at a time of the platform's control program node_conductor on the
// process object that the main window owns: the system start and stop and
// the application commands share it. The program is always run as a program
// plus an argument list, never through a shell.
//
// The exit code follows the launcher's protocol: exitCode() is 2 (StillRunning)
// except between the end of a run and the moment its user takes the result
// (reset()); a run that crashed or could not be started also leaves 2 there
// and reports itself through outcome().
class ControlRun : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        Running,        // started and not ended yet, or nothing run since reset()
        Ended,          // ended normally; exitCode() holds its code
        Crashed,        // ended by a signal
        FailedToStart   // no program, or it could not be started
    };

    static constexpr int StillRunning = 2;

    ControlRun(QProcess *process, const QString &program, QObject *parent = nullptr);

    QString program() const { return m_program; }
    void setProgram(const QString &program) { m_program = program; }

    // Starts the program with the arguments (open mode read-write). False when
    // it cannot be started: no program configured, another run still going or
    // the program failed to start within waitMs (0: do not wait). A start
    // failure ends the wait at once.
    bool start(const QStringList &arguments, int waitMs = 0);

    // A run is still going on the process object.
    bool isBusy() const { return m_process->state() != QProcess::NotRunning; }

    int exitCode() const { return m_exitCode; }
    Outcome outcome() const { return m_outcome; }
    // The run ended with 0 or 1: the launcher does not tell the two apart.
    bool endedWell() const { return m_outcome == Ended && (m_exitCode == 0 || m_exitCode == 1); }
    // The run ended some other way: crashed, failed to start, or an exit code
    // other than 0 and 1.
    bool endedBadly() const;
    // Back to "still running": the caller has taken the result.
    void reset();

    // Text for the operator that says how a badly ended run ended.
    QString failureText() const;

    // A text from outside made fit for a log line: control characters escaped.
    static QString printable(const QString &text);

signals:
    // One non-empty line of the program's standard output.
    void outputLine(const QString &line);
    // The run is over, however it ended.
    void runEnded();

public slots:
    // Reads the standard output: decoded with the local 8-bit code page, the
    // whole text trimmed, split at "\n", every non-empty piece in order.
    void readOutput();
    // The process object's finished signal. Every end of a run, and a run
    // that fails to start, gives the store's idle flag back.
    void finished(int exitCode, QProcess::ExitStatus status);

private:
    void processError(QProcess::ProcessError error);

    QProcess *m_process;
    QString m_program;
    int m_exitCode = StillRunning;
    Outcome m_outcome = Running;
};
