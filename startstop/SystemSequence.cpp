/*
 * Starts and stops the whole platform on this node through the shared ControlRun, under the node's
 * command lock, with m_phase keeping two sequences from overlapping. slotStartSystem may first run
 * the control program's stop on a separate QProcess when the memory database is loaded, and then
 * hands over to startSystem; slotStopSystem launches the stop directly. After a launch the start
 * or stop timer drives tick, which reports progress percentages until the run ends and then gives
 * back the idle flag, the refresh and the lock. endBadly and giveUp handle the failing paths and
 * both emit ended(false).
 */
#include "startstop/SystemSequence.h"

#include "model/DataMng.h"
#include "model/SharedConstants.h"
#include "platform/log/LogMacros.h"
#include "platform/util/CommandLock.h"
#include "platform/util/CFileUtil.h"
#include "startstop/ControlRun.h"
#include "supervision/OnTimeCheckThread.h"

#include <QTimer>

using tarn_public::CFileUtil;

namespace {

// How long a start of the control program may take before the GUI thread
// goes on without it.
constexpr int StartWaitMs = 30000;

} // namespace

SystemSequence::SystemSequence(ControlRun *run, QTimer *startTimer, QTimer *stopTimer, QObject *parent)
    : QObject(parent)
    , m_run(run)
    , m_startTimer(startTimer)
    , m_stopTimer(stopTimer)
{
}

// m_holdsLock is cleared wherever the lock is released, so the lock is released here only while a
// sequence still owns it.
SystemSequence::~SystemSequence()
{
    // A sequence cut short by the end of its owner gives the command lock back.
    if (m_holdsLock)
        tarn_public::CommandLock::instance().release();
}

int SystemSequence::percent(const std::vector<nodedeck::SProcess> &procs, const std::string &host, int procCount,
                            int state)
{
    // An empty model counts as complete, which also keeps the division below from using zero.
    if (procCount <= 0)
        return 100;
    int count = 0;
    for (const nodedeck::SProcess &proc : procs) {
        // Both the node name and the state must match, so entries of other nodes never count.
        if (proc.nodeName == host && proc.isStartup == state)
            ++count;
    }
    // Integer division truncates: 5 matching entries of 8 give 62, and 10 of 8 give 125.
    return count * 100 / procCount;
}

void SystemSequence::slotStartSystem()
{
    // A request during Clearing, Starting or Stopping is dropped without emitting ended.
    if (m_phase != AtRest) {
        LOG_DEBUG("slotStartSystem(): 系统启动或停止正在进行,忽略本次请求");
        return;
    }
    // takeLock has already logged the refusal and emitted ended(false).
    if (!takeLock())
        return;
    // With no database loaded, the start follows at once and the phase stays AtRest.
    if (!isMemDbLoaded()) {
        startSystem();
        return;
    }
    LOG_DEBUG("内存库可能被占用,现在先停止系统，清除共享内存!");
    // The object is reused. Its connections were made when it was created, so closing it is enough
    // and the handlers are never connected twice.
    if (m_cleanProcess) {
        m_cleanProcess->close();
    } else {
        m_cleanProcess = std::make_unique<QProcess>();
        // However the stop ends, the start proper follows; it asks the
        // database again and reports when it is still loaded.
        connect(m_cleanProcess.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                &SystemSequence::startSystem);
        // A program that fails to start emits no finished signal, so the start is triggered here.
        // The Clearing check ignores errors that arrive at any other time.
        connect(m_cleanProcess.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart && m_phase == Clearing)
                startSystem();
        });
    }
    // With no program path the clearing is skipped; startSystem then finds the database still
    // loaded and gives up with a warning.
    if (m_run->program().isEmpty()) {
        startSystem();
        return;
    }
    // Clearing is set before the launch so that new requests are refused while the clearing stop
    // runs.
    m_phase = Clearing;
    m_cleanProcess->start(m_run->program(), {QStringLiteral("-s")}, QIODevice::ReadWrite);
}

void SystemSequence::startSystem()
{
    // A late finished signal from the clearing process cannot disturb a running sequence; the code
    // continues only from Clearing or AtRest.
    if (m_phase == Starting || m_phase == Stopping)
        return;
    // Resets Clearing, so that every give-up path below leaves the sequence at rest.
    m_phase = AtRest;
    if (!takeLock())
        return;
    // The database is checked again here because the clearing stop may have failed.
    if (isMemDbLoaded()) {
        const QString text = tr("系统启动失败,请检查所有配置工具和人机界面是否已经全部退出!");
        giveUp(text);
        emit warning(text);
        return;
    }
    emit reloadRequested();

    DataMng *data = DataMng::instance();
    // The control program is started only when the model has processes. Otherwise the operator is
    // asked about the modelling tool.
    if (data->getProcCount() > 0) {
        if (m_run->isBusy()) {
            giveUp(tr("控制程序正在执行其他命令,请稍后再试"));
            return;
        }
        emit networkFlagRequested();
        emit refreshBlocked(true);
        emit changeTab(PANEL_PAGE_STARTING);
        data->setIdle(false);
        m_phase = Starting;
        m_run->reset();
        // An empty argument list is the start. The phase and idle flag are set before the launch
        // so that the first tick finds them.
        const bool started = m_run->start({}, StartWaitMs);
        // The timer is started even when the launch failed; endBadly stops it again right away.
        m_startTimer->start();
        if (!started)
            endBadly(true, tr("系统启动失败: %1").arg(m_run->failureText()));
        return;
    }

    const QString question = tr("系统模型配置信息异常,是否打开系统建模工具检查配置并导出?") + QStringLiteral("\n\n")
                             + tr("可运行 nodedeck-check 列出配置中的问题。");
    // The lock is released and ended(false) emitted before the modal question, so no lock is held
    // while the operator decides.
    giveUp(QString());
    if (!m_modelQuestion || !m_modelQuestion(tr("错误"), question))
        return;
    // An empty path means the tool was not found in the binary directory.
    const std::string path = CFileUtil::getPathOfBinFile(std::string("topology_designer") + CFileUtil::getProcSuffix());
    if (path.empty()) {
        LOG_ERROR("未找到可执行文件topology_designer");
        return;
    }
    if (!QProcess::startDetached(QString::fromStdString(path), {}))
        LOG_ERROR("startSystem(): 启动topology_designer失败");
}

void SystemSequence::auditStop(const QString &outcome)
{
    // m_stopAudit is filled in by slotStopSystem; each outcome records that same record with a new
    // outcome text.
    m_stopAudit.outcome = outcome;
    tarn_public::AuditTrail::record(m_stopAudit);
}

void SystemSequence::slotStopSystem()
{
    // The record is built before any check, so ignored and refused stops are audited too.
    m_stopAudit = tarn_public::AuditTrail::launcherRecord(QStringLiteral("system.stop"));
    m_stopAudit.node = DataMng::instance()->getHostName();
    if (m_phase != AtRest) {
        LOG_DEBUG("slotStopSystem(): 系统启动或停止正在进行,忽略本次请求");
        auditStop(QStringLiteral("ignored: a system start or stop is in progress"));
        return;
    }
    if (!takeLock()) {
        auditStop(QStringLiteral("refused: another command holds the node's command lock"));
        return;
    }
    if (m_run->isBusy()) {
        const QString text = tr("控制程序正在执行其他命令,请稍后再试");
        auditStop(text);
        giveUp(text);
        return;
    }
    emit refreshBlocked(true);
    emit changeTab(PANEL_PAGE_STOPPING);
    m_run->reset();
    DataMng::instance()->setIdle(false);
    m_phase = Stopping;
    // The text comes first so that the program's own lines follow it.
    emit logText(tr("开始停止系统"));
    const bool started = m_run->start({QStringLiteral("-s")}, StartWaitMs);
    m_stopTimer->start();
    if (!started)
        endBadly(false, tr("系统停止失败: %1").arg(m_run->failureText()));
}

void SystemSequence::startPercent()
{
    tick(true);
}

void SystemSequence::stopPercent()
{
    tick(false);
}

void SystemSequence::tick(bool starting)
{
    // A timer whose sequence has ended or changed stops itself.
    if (m_phase != (starting ? Starting : Stopping)) {
        // A tick left over from a sequence that has ended.
        (starting ? m_startTimer : m_stopTimer)->stop();
        return;
    }
    emit changeTab(starting ? PANEL_PAGE_STARTING : PANEL_PAGE_STOPPING);
    // A bad end is checked first, so a failed run never shows progress.
    if (m_run->endedBadly()) {
        endBadly(starting, (starting ? tr("系统启动失败: %1") : tr("系统停止失败: %1")).arg(m_run->failureText()));
        return;
    }
    if (!m_run->endedWell()) {
        const DataMng *data = DataMng::instance();
        std::vector<nodedeck::SProcess> procs;
        float totalMemory = 0;
        data->getRunProcs(procs, totalMemory);
        const int value = percent(procs, data->getHostName().toStdString(), data->getProcCount(),
                                  starting ? RUN_STATE_RUNNING : RUN_STATE_STOPPED);
        if (starting)
            emit startValue(value);
        else
            emit stopValue(value);
        return;
    }
    (starting ? m_startTimer : m_stopTimer)->stop();
    DataMng::instance()->setIdle(true);
    emit refreshBlocked(false);
    // The exit code is taken before m_run->reset() because the stop's audit text needs it.
    const int exitCode = m_run->exitCode();
    m_run->reset();
    m_phase = AtRest;
    if (starting) {
        emit startValue(0);
    } else {
        emit stopValue(0);
        auditStop(QStringLiteral("control program ended with exit code %1").arg(exitCode));
    }
    if (m_holdsLock) {
        m_holdsLock = false;
        tarn_public::CommandLock::instance().release();
    }
    emit ended(true);
}

// Common failure end. It stops the timer, logs, and restores the phase, idle flag, refresh and
// bar. It shows the page that matches the database state, audits stops, and then releases the lock
// through giveUp.
void SystemSequence::endBadly(bool starting, const QString &text)
{
    (starting ? m_startTimer : m_stopTimer)->stop();
    LOG_ERROR("%s", text.toUtf8().constData());
    m_run->reset();
    m_phase = AtRest;
    DataMng::instance()->setIdle(true);
    emit refreshBlocked(false);
    if (starting)
        emit startValue(0);
    else
        emit stopValue(0);
    // The page the periodic check would pick, without waiting for it.
    emit changeTab(isMemDbLoaded() ? PANEL_PAGE_RUNNING : PANEL_PAGE_STOPPED);
    if (!starting)
        auditStop(text);
    giveUp(text);
}

bool SystemSequence::takeLock()
{
    // Idempotent while held, so startSystem called from slotStartSystem does not take the lock a
    // second time.
    if (m_holdsLock)
        return true;
    tarn_public::CommandLock &lock = tarn_public::CommandLock::instance();
    if (lock.acquire()) {
        m_holdsLock = true;
        return true;
    }
    // The refusal text names the current holder, and the method emits ended(false) itself, so
    // callers only return.
    const QString text = tr("其他命令正在执行(%1),请稍后再试").arg(lock.holder().text());
    LOG_ERROR("%s", ControlRun::printable(text).toUtf8().constData());
    emit logText(text);
    emit ended(false);
    return false;
}

void SystemSequence::giveUp(const QString &text)
{
    // An empty text still emits ended(false) but writes no log line.
    if (m_holdsLock) {
        m_holdsLock = false;
        tarn_public::CommandLock::instance().release();
    }
    if (!text.isEmpty())
        emit logText(text);
    emit ended(false);
}
