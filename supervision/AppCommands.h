#pragma once

#include "platform/log/AuditTrail.h"

#include <QObject>
#include <QString>

class ControlRun;
class QTimer;

// The commands on one application of this node, run through the control
// program: start ("-a", tag), stop ("-s", "-a", tag) and restart (a stop,
// then, once it has ended with 0, a start). The tag goes to the program as
// one argument of its own, whatever it contains.
//
// A restart waits on a one-second timer for its stop. When the stop fails
// (exit code 1 or any end other than 0), or does not end within
// RestartWaitTicks ticks, the pending start is dropped with a status text
// and the timer stops.
class AppCommands : public QObject
{
    Q_OBJECT

public:
    static constexpr int RestartWaitTicks = 180;

    // checkTimer: the application-check timer (1000 ms); it is connected to
    // ifStartApp by the caller.
    AppCommands(ControlRun *run, QTimer *checkTimer, QObject *parent = nullptr);
    ~AppCommands() override;

    // How many ticks of the check timer a restart waits for its stop.
    void setRestartWaitTicks(int ticks) { m_restartWaitTicks = ticks; }

    // Tag of the application whose restart waits for its stop; empty otherwise.
    QString pendingStartApp() const { return m_pendingStartApp; }

signals:
    void logText(const QString &text);
    // A command is over: ok when its last run of the control program ended
    // with 0; false when it was refused (another command holds the node's
    // command lock, the control program is busy) or did not succeed.
    void commandEnded(bool ok);

public slots:
    void startApp(const QString &appName);
    void stopApp(const QString &appName);
    void restartApp(const QString &appName);
    void ifStartApp();

private:
    // audit: the operator's command that this run serves, recorded once its
    // outcome is known; null for a start.
    bool run(const QStringList &arguments, const tarn_public::AuditRecord *audit = nullptr);
    void dropRestart(const QString &text);
    // The control program's run ended: a stop, or the start of a restart, has its outcome.
    void runEnded();
    // Records the pending command (if any) with that outcome.
    void finishAudit(const QString &outcome);
    // The node's command lock, held from the request to the end of its last run.
    bool takeLock();
    void dropLock();

    ControlRun *m_run;
    QTimer *m_checkTimer;
    QString m_pendingStartApp;
    int m_waitedTicks = 0;
    int m_restartWaitTicks = RestartWaitTicks;
    tarn_public::AuditRecord m_audit;
    bool m_auditPending = false;
    bool m_holdsLock = false;
};
