#pragma once

#include "model/SProcess.h"
#include "platform/log/AuditTrail.h"

#include <QObject>
#include <QString>

#include <functional>

class QEventLoop;

// The commands on one process of this node: start, stop, restart and force
// stop. A start runs the process's program directly; a stop writes the quit
// request into the process table and waits for the platform to report the
// process stopped; a force stop writes the stopped state into the table and
// ends the process with everything it started. Each command holds the data
// store's idle flag false while it works and reports its progress through
// sigLogText and the log.
//
// The waits run a local event loop per pass, so the window keeps painting and
// its timers keep running; a wait looks at the published process list after
// every pass (by default 91 passes of one second). A wait ends at once, as
// not seen, when its loop is ended from outside (the application quits) or
// when this object is destroyed meanwhile; nothing of the object is touched
// after that.
class ProcCommands : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultPasses = 91;
    static constexpr int DefaultPassMs = 1000;

    explicit ProcCommands(QObject *parent = nullptr, int passes = DefaultPasses, int passMs = DefaultPassMs);
    ~ProcCommands() override;

    void setWaitPasses(int passes, int passMs);
    int passes() const { return m_passes; }
    int passMs() const { return m_passMs; }

    // Each command holds the node's command lock while it works and is
    // refused (false, with a status text) while another program holds it.
    // True when the process was seen started.
    bool startProc(int appId, const QString &procName);
    // True when the process was seen stopped.
    bool stopProc(int appId, const QString &procName);
    // A stop, and only when it was seen stopped a start; true when both succeeded.
    bool reStartProc(int appId, const QString &procName);
    // True when the row was written and the process no longer runs.
    bool forceStopProc(int appId, const QString &procName);

    // True as soon as this node's entry is seen started (stopped); false
    // after the last pass or when the wait was cut short.
    bool waitProcStarted(int appId, const QString &procName);
    bool waitProcStopped(int appId, const QString &procName);

    // Ends a wait in progress (as not seen) and every later one until the
    // object goes.
    void abort();

    // The first entry of this node's published processes with that
    // application and name; false when there is none.
    static bool findLocalProc(int appId, const std::string &procName, nodedeck::SProcess &found);

signals:
    void sigLogText(QString text);

private:
    // Waits for this node's entry with that state; see waitProcStarted.
    bool waitProcState(int appId, const QString &procName, int state);
    void report(const QString &text);
    bool startUnlocked(int appId, const QString &procName);
    bool stopUnlocked(int appId, const QString &procName);
    bool forceStopUnlocked(int appId, const QString &procName);
    // -1: refused (reported); 0: this object holds the lock already; 1: taken.
    int takeLock();
    // Runs the command holding the node's command lock (taken here unless
    // already held); a refusal is recorded as auditAction when one is given.
    bool underLock(const QString &auditAction, int appId, const QString &procName,
                   const std::function<bool()> &command);
    void dropLock();

    // The stop and the force stop proper; pid receives the process id they acted on.
    bool runStop(int appId, const QString &procName, qint64 &pid);
    bool runForceStop(int appId, const QString &procName, qint64 &pid);
    // Puts the operator's command on the audit trail with the last text
    // reported to the operator as its outcome.
    void audit(const QString &action, int appId, const QString &procName, qint64 pid);

    // The last text reported to the operator.
    QString m_lastReport;

    int m_passes;
    int m_passMs;
    bool m_aborted = false;
    QEventLoop *m_loop = nullptr;
    bool m_holdsLock = false;
};
