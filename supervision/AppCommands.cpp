/*
 * Runs start, stop and restart commands for one application through the shared ControlRun, under
 * the node's command lock. run serves start and stop: it takes the lock, refuses when the program
 * is busy, and leaves the lock and the audit to runEnded, which acts when the run ends. restartApp
 * launches the stop itself and sets m_pendingStartApp. While that is set, runEnded does nothing,
 * and ifStartApp, driven by the check timer, either launches the start through startApp or drops
 * the restart. m_holdsLock and m_auditPending make the release and the recording happen once per
 * command.
 */
#include "supervision/AppCommands.h"

#include "model/DataMng.h"
#include "platform/log/LogMacros.h"
#include "platform/util/CommandLock.h"
#include "startstop/ControlRun.h"

#include <QTimer>

AppCommands::AppCommands(ControlRun *run, QTimer *checkTimer, QObject *parent)
    : QObject(parent)
    , m_run(run)
    , m_checkTimer(checkTimer)
{
    // Every end of a run comes here, including the stop of a restart, which runEnded skips.
    connect(m_run, &ControlRun::runEnded, this, &AppCommands::runEnded);
}

AppCommands::~AppCommands()
{
    // A command still in progress when the object is destroyed releases the lock.
    dropLock();
}

bool AppCommands::takeLock()
{
    if (m_holdsLock)
        return true;
    tarn_public::CommandLock &lock = tarn_public::CommandLock::instance();
    if (lock.acquire()) {
        m_holdsLock = true;
        return true;
    }
    const QString text = tr("其他命令正在执行(%1),请稍后再试").arg(lock.holder().text());
    LOG_ERROR("%s", ControlRun::printable(text).toUtf8().constData());
    emit logText(text);
    emit commandEnded(false);
    return false;
}

void AppCommands::dropLock()
{
    if (!m_holdsLock)
        return;
    m_holdsLock = false;
    tarn_public::CommandLock::instance().release();
}

bool AppCommands::run(const QStringList &arguments, const tarn_public::AuditRecord *audit)
{
    // Refusals are recorded on a copy, so m_audit and m_auditPending of a running command stay
    // untouched.
    auto recordRefusal = [audit](const QString &text) {
        if (!audit)
            return;
        tarn_public::AuditRecord refused = *audit;
        refused.outcome = text;
        tarn_public::AuditTrail::record(refused);
    };
    // takeLock has already emitted logText and commandEnded(false).
    if (!takeLock()) {
        recordRefusal(QStringLiteral("refused: another command holds the node's command lock"));
        return false;
    }
    if (m_run->isBusy()) {
        const QString text = tr("控制程序正在执行其他命令,请稍后再试");
        dropLock();
        emit logText(text);
        recordRefusal(text);
        emit commandEnded(false);
        return false;
    }
    // Only stops carry a record; startApp passes none, so its end is not audited.
    if (audit) {
        m_audit = *audit;
        m_auditPending = true;
    }
    DataMng::instance()->setIdle(false);
    m_run->reset();
    // On success the lock and the audit wait for runEnded.
    if (m_run->start(arguments))
        return true;
    // Nothing runs that could give the flag back.
    DataMng::instance()->setIdle(true);
    emit logText(m_run->failureText());
    // finishAudit does nothing if runEnded has already recorded this run's end.
    finishAudit(m_run->failureText());
    // The check keeps commandEnded from being emitted a second time when the failed run's end has
    // already been handled.
    if (m_holdsLock) { // not yet given back by the run's end
        dropLock();
        emit commandEnded(false);
    }
    return false;
}

void AppCommands::runEnded()
{
    // The stop of a restart is judged by ifStartApp and keeps the lock for its start.
    if (!m_pendingStartApp.isEmpty())
        return;
    // The outcome is the exit code for a run that ended, and the failure text for any other end.
    if (m_auditPending)
        finishAudit(m_run->outcome() == ControlRun::Ended
                        ? QStringLiteral("control program ended with exit code %1").arg(m_run->exitCode())
                        : m_run->failureText());
    if (!m_holdsLock)
        return;
    dropLock();
    // Only an end with exit code 0 counts as ok; exit code 1 gives false.
    emit commandEnded(m_run->outcome() == ControlRun::Ended && m_run->exitCode() == 0);
}

void AppCommands::finishAudit(const QString &outcome)
{
    if (!m_auditPending)
        return;
    // The flag is cleared first, so the same command is never recorded twice.
    m_auditPending = false;
    m_audit.outcome = outcome;
    tarn_public::AuditTrail::record(m_audit);
}

void AppCommands::startApp(const QString &appName)
{
    LOG_DEBUG("startApp(): %s", ControlRun::printable(appName).toUtf8().constData());
    run({QStringLiteral("-a"), appName});
}

void AppCommands::stopApp(const QString &appName)
{
    LOG_DEBUG("stopApp(): %s", ControlRun::printable(appName).toUtf8().constData());
    tarn_public::AuditRecord audit = tarn_public::AuditTrail::launcherRecord(QStringLiteral("app.stop"));
    audit.node = DataMng::instance()->getHostName();
    audit.application = appName;
    run({QStringLiteral("-s"), QStringLiteral("-a"), appName}, &audit);
}

void AppCommands::restartApp(const QString &appName)
{
    LOG_DEBUG("restartApp(): %s", ControlRun::printable(appName).toUtf8().constData());
    tarn_public::AuditRecord audit = tarn_public::AuditTrail::launcherRecord(QStringLiteral("app.restart"));
    audit.node = DataMng::instance()->getHostName();
    audit.application = appName;
    // restartApp repeats run's checks itself because it must set m_pendingStartApp and launch the
    // stop without run's end handling.
    if (!takeLock()) {
        audit.outcome = QStringLiteral("refused: another command holds the node's command lock");
        tarn_public::AuditTrail::record(audit);
        return;
    }
    if (m_run->isBusy()) {
        dropLock();
        audit.outcome = tr("控制程序正在执行其他命令,请稍后再试");
        emit logText(audit.outcome);
        tarn_public::AuditTrail::record(audit);
        emit commandEnded(false);
        return;
    }
    // The record and the pending name are set before the launch so that dropRestart can report and
    // record a failed launch.
    m_audit = audit;
    m_auditPending = true;
    m_pendingStartApp = appName;
    m_waitedTicks = 0;
    DataMng::instance()->setIdle(false);
    m_run->reset();
    if (!m_run->start({QStringLiteral("-s"), QStringLiteral("-a"), appName})) {
        DataMng::instance()->setIdle(true);
        dropRestart(m_run->failureText());
        return;
    }
    // The check timer runs only after a successful launch of the stop.
    m_checkTimer->start();
}

void AppCommands::ifStartApp()
{
    // Without a pending restart, a leftover tick stops the timer.
    if (m_pendingStartApp.isEmpty()) {
        m_checkTimer->stop();
        return;
    }
    // The pending name is cleared before startApp so that the start's end goes through runEnded.
    // The lock is still held, so run's takeLock succeeds.
    if (m_run->outcome() == ControlRun::Ended && m_run->exitCode() == 0) {
        m_checkTimer->stop();
        m_run->reset();
        const QString appName = m_pendingStartApp;
        m_pendingStartApp.clear();
        startApp(appName);
        return;
    }
    if (m_run->endedBadly() || m_run->endedWell()) {
        // Exit code 1, or any other end: the stop did not succeed.
        dropRestart(m_run->endedWell() ? QString() : m_run->failureText());
        m_run->reset();
        return;
    }
    // Timeout example: 180 ticks at an interval of 1000 ms put 180 seconds into the text.
    if (++m_waitedTicks >= m_restartWaitTicks)
        dropRestart(tr("停止未在%1秒内结束").arg(m_restartWaitTicks * m_checkTimer->interval() / 1000));
}

// Ends a restart without its start. An empty reason gives the stop-did-not-succeed text; the
// method then logs, records the audit, releases the lock and emits commandEnded(false).
void AppCommands::dropRestart(const QString &reason)
{
    m_checkTimer->stop();
    const QString appName = m_pendingStartApp;
    m_pendingStartApp.clear();
    const QString text = reason.isEmpty() ? tr("应用%1重启失败: 停止未成功").arg(appName)
                                          : tr("应用%1重启失败: %2").arg(appName, reason);
    LOG_ERROR("%s", ControlRun::printable(text).toUtf8().constData());
    emit logText(text);
    finishAudit(text);
    dropLock();
    emit commandEnded(false);
}
