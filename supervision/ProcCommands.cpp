/*
 * Starts, stops, restarts and force-stops one process of this node, named by application id and
 * process name. Each public command goes through underLock(), which takes the node's command lock
 * unless this object already holds it, then runs the unlocked body. Stop, kill and restart write
 * an audit record whose outcome is the last reported text. Start launches the binary, while stop
 * sets to_quit in the process's run-state row. Both then poll the store in timed passes of a
 * nested event loop until the row reaches the wanted state; abort() or destruction ends a wait,
 * and QPointer checks keep later steps off a deleted object.
 */
#include "supervision/ProcCommands.h"

#include "model/DataMng.h"
#include "model/SharedConstants.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"
#include "platform/os/ProcessTree.h"
#include "platform/rdb/CRdbNetApi.h"
#include "platform/util/CFileUtil.h"
#include "platform/util/CProcUtil.h"
#include "platform/util/CommandLock.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <vector>

using nodedeck::SProcess;
using tarn_public::CFileUtil;

namespace {

void addCondition(tarn_idlfile::RdbUpdate &request, const char *column, const std::string *text, int number)
{
    tarn_idlfile::RdbCondition *condition = request.add_msgcondition();
    condition->set_strcolumnname(column);
    condition->set_enrelation(tarn_idlfile::ENConditionRelation(0));
    condition->set_enlogic(tarn_idlfile::ENConditionLogic(0));
    // A text value is used when text is given; otherwise the int number is used. Every condition
    // gets the same relation and logic enum values.
    if (text) {
        condition->mutable_msgvalue()->set_edatatype(tarn_idlfile::DataType(8));
        condition->mutable_msgvalue()->set_strvalue(*text);
    } else {
        condition->mutable_msgvalue()->set_edatatype(tarn_idlfile::DataType(3));
        condition->mutable_msgvalue()->set_nvalue(number);
    }
}

// An update of one process's row: node_name, proc_name, app_id, in this
// order, and the given int values.
tarn_idlfile::RdbUpdate rowUpdate(const SProcess &proc, std::initializer_list<std::pair<const char *, int>> values)
{
    tarn_idlfile::RdbUpdate request;
    request.set_strtablename(TABLE_RUN_PROC);
    addCondition(request, "node_name", &proc.nodeName, 0);
    addCondition(request, "proc_name", &proc.procName, 0);
    addCondition(request, "app_id", nullptr, proc.appId);
    // Every value is written as an int, so {"to_quit", 1} sets that column to 1 in the matched
    // row.
    for (const auto &value : values) {
        tarn_idlfile::RdbUpdateValue *update = request.add_msgupdatevalue();
        update->set_strcolumnname(value.first);
        update->mutable_msgvalue()->set_edatatype(tarn_idlfile::DataType(3));
        update->mutable_msgvalue()->set_nvalue(value.second);
    }
    return request;
}

} // namespace

ProcCommands::ProcCommands(QObject *parent, int passes, int passMs)
    : QObject(parent)
    , m_passes(passes)
    , m_passMs(passMs)
{
    setObjectName(QStringLiteral("procCommands"));
}

ProcCommands::~ProcCommands()
{
    // A wait in progress ends with its loop; it sees this object gone.
    if (m_loop)
        m_loop->exit(1);
    // An object destroyed in the middle of a command still releases a lock it took.
    dropLock();
}

int ProcCommands::takeLock()
{
    // 0 means a call of this object already holds the lock and that call releases it. 1 means the
    // lock was taken here, and -1 means it was refused.
    if (m_holdsLock)
        return 0;
    tarn_public::CommandLock &lock = tarn_public::CommandLock::instance();
    // A refusal does not wait: the message names the current holder and the command fails.
    if (!lock.acquire()) {
        const QString text = tr("其他命令正在执行(%1),请稍后再试").arg(lock.holder().text());
        LOG_ERROR("%s", tarn_public::logText(text).c_str());
        report(text);
        return -1;
    }
    m_holdsLock = true;
    return 1;
}

void ProcCommands::dropLock()
{
    if (!m_holdsLock)
        return;
    m_holdsLock = false;
    tarn_public::CommandLock::instance().release();
}

bool ProcCommands::underLock(const QString &auditAction, int appId, const QString &procName,
                             const std::function<bool()> &command)
{
    const QPointer<ProcCommands> self(this);
    m_lastReport.clear();
    const int lock = takeLock();
    if (lock < 0) {
        // An empty audit action, as startProc passes, writes no record of the refusal.
        if (!auditAction.isEmpty())
            audit(auditAction, appId, procName, -1);
        return false;
    }
    const bool ok = command();
    // Only a lock taken here is released here, and only if the object survived the command.
    // Otherwise its destructor has already released it.
    if (self && lock > 0)
        dropLock();
    return ok;
}

bool ProcCommands::startProc(int appId, const QString &procName)
{
    return underLock(QString(), appId, procName, [&] { return startUnlocked(appId, procName); });
}

bool ProcCommands::stopProc(int appId, const QString &procName)
{
    return underLock(QStringLiteral("proc.stop"), appId, procName, [&] { return stopUnlocked(appId, procName); });
}

bool ProcCommands::forceStopProc(int appId, const QString &procName)
{
    return underLock(QStringLiteral("proc.kill"), appId, procName,
                     [&] { return forceStopUnlocked(appId, procName); });
}

void ProcCommands::setWaitPasses(int passes, int passMs)
{
    m_passes = passes;
    m_passMs = passMs;
}

void ProcCommands::abort()
{
    m_aborted = true;
    if (m_loop)
        m_loop->exit(1);
}

void ProcCommands::report(const QString &text)
{
    // audit() uses m_lastReport as its outcome, so the last report() before the audit decides what
    // is recorded.
    m_lastReport = text;
    emit sigLogText(text);
}

void ProcCommands::audit(const QString &action, int appId, const QString &procName, qint64 pid)
{
    tarn_public::AuditRecord record = tarn_public::AuditTrail::launcherRecord(action);
    record.node = DataMng::instance()->getHostName();
    const std::string tag = DataMng::instance()->getAppTagName(appId);
    record.application = tag.empty() ? QString::number(appId) : QString::fromStdString(tag);
    record.process = procName;
    // A pid of zero or less is recorded as -1.
    record.pid = pid > 0 ? pid : -1;
    // Nothing was reported when this node has no such process.
    record.outcome = m_lastReport.isEmpty() ? QStringLiteral("no such process on this node") : m_lastReport;
    tarn_public::AuditTrail::record(record);
}

// Searches the store's current copy of the run-state processes, which the wait loop re-reads each
// pass. Node, application id and name must all match, and the first match wins.
bool ProcCommands::findLocalProc(int appId, const std::string &procName, SProcess &found)
{
    const DataMng *data = DataMng::instance();
    const std::string host = data->getHostName().toStdString();
    std::vector<SProcess> procs;
    float total = 0;
    data->getRunProcs(procs, total);
    for (const SProcess &proc : procs) {
        if (proc.nodeName == host && proc.appId == appId && proc.procName == procName) {
            found = proc;
            return true;
        }
    }
    return false;
}

bool ProcCommands::waitProcStarted(int appId, const QString &procName)
{
    return waitProcState(appId, procName, RUN_STATE_RUNNING);
}

bool ProcCommands::waitProcStopped(int appId, const QString &procName)
{
    return waitProcState(appId, procName, RUN_STATE_STOPPED);
}

bool ProcCommands::waitProcState(int appId, const QString &procName, int state)
{
    const std::string name = procName.toStdString();
    const QPointer<ProcCommands> self(this);
    // Each pass waits m_passMs and then checks once, so 30 passes of 1000 ms give up after about
    // 30 s. The state is never checked before the first wait, and 0 passes fail at once.
    for (int pass = 0; pass < m_passes && !m_aborted; ++pass) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(0); });
        timer.start(m_passMs);
        // m_loop lets abort() and the destructor end the current pass from outside with exit code
        // 1.
        m_loop = &loop;
        const int how = loop.exec();
        // Ended from outside (the application quits, this object goes): stop
        // waiting, and touch nothing of this object if it is gone.
        if (!self)
            return false;
        m_loop = nullptr;
        // Exit code 1, or the abort flag found set, ends the wait as failed.
        if (how != 0 || m_aborted)
            return false;
        SProcess proc;
        // A row that has vanished counts as not yet in the state, and waiting goes on.
        if (findLocalProc(appId, name, proc) && proc.isStartup == state)
            return true;
    }
    return false;
}

bool ProcCommands::startUnlocked(int appId, const QString &procName)
{
    SProcess proc;
    if (!findLocalProc(appId, procName.toStdString(), proc))
        return false;
    // This marks the store busy for the command. The failure and completion paths below set it
    // back to idle.
    DataMng::instance()->setIdle(false);

    const QString starting = tr("开始启动进程:%1").arg(procName);
    report(starting);
    LOG_DEBUG("startProc()-%s", tarn_public::logText(starting).c_str());

    std::string path;
    // The binary is found by the process name plus the platform's program suffix, and is launched
    // with the row's parameters.
    CFileUtil::getPathOfBinFile(proc.procName + CFileUtil::getProcSuffix(), &path);
    const QString failed = tr("启动进程:%1失败").arg(procName);
    if (!tarn_public::CProcUtil::startProcess(path, proc.procName, proc.procParam, false, false)) {
        report(failed);
        LOG_ERROR("startProc()-%s", tarn_public::logText(failed).c_str());
        DataMng::instance()->setIdle(true);
        return false;
    }

    const QPointer<ProcCommands> self(this);
    const bool started = waitProcStarted(appId, procName);
    if (!self)
        return false;
    // A launch that never reaches running within the passes reports the same text as a failed
    // launch.
    const QString result = started ? tr("启动进程:%1成功").arg(procName) : failed;
    report(result);
    LOG_DEBUG("startProc()-%s", tarn_public::logText(result).c_str());
    DataMng::instance()->setIdle(true);
    return started;
}

bool ProcCommands::stopUnlocked(int appId, const QString &procName)
{
    // Cleared so that a process that is not found leaves the report empty, and the audit then says
    // there is no such process.
    m_lastReport.clear();
    qint64 pid = -1;
    const QPointer<ProcCommands> self(this);
    const bool stopped = runStop(appId, procName, pid);
    // The audit is skipped only when this object was destroyed during the wait.
    if (self)
        audit(QStringLiteral("proc.stop"), appId, procName, pid);
    return stopped;
}

bool ProcCommands::runStop(int appId, const QString &procName, qint64 &pid)
{
    tarn_dbms::CRdbNetApi api;
    api.connect(DataMng::instance()->getLocalDomainId(), BASE_APP_ID);
    SProcess proc;
    if (!findLocalProc(appId, procName.toStdString(), proc))
        return false;
    // The pid is taken from the row before anything changes, so the audit records the id the
    // process had.
    pid = proc.procId;
    DataMng::instance()->setIdle(false);

    const QString stopping = tr("开始停止进程:%1").arg(procName);
    report(stopping);
    LOG_DEBUG("stopProc()-%s", tarn_public::logText(stopping).c_str());

    const QString failed = tr("停止进程:%1失败").arg(procName);
    // Only to_quit is written. Whether the process ends is seen only through its row reaching the
    // stopped state within the passes.
    if (!api.update(rowUpdate(proc, {{"to_quit", 1}}), false)) {
        LOG_ERROR("stopProc()-写表失败：%s", tarn_public::logText(api.getErr()).c_str());
        report(failed);
        DataMng::instance()->setIdle(true);
        return false;
    }

    const QPointer<ProcCommands> self(this);
    const bool stopped = waitProcStopped(appId, procName);
    if (!self)
        return false;
    if (stopped) {
        const QString done = tr("停止进程:%1成功").arg(procName);
        report(done);
        LOG_DEBUG("stopProc()-%s", tarn_public::logText(done).c_str());
    } else {
        report(failed);
        LOG_ERROR("stopProc()-%s", tarn_public::logText(failed).c_str());
    }
    DataMng::instance()->setIdle(true);
    return stopped;
}

bool ProcCommands::reStartProc(int appId, const QString &procName)
{
    // One hold of the lock for both halves: nobody comes in between.
    return underLock(QStringLiteral("proc.restart"), appId, procName, [&] {
        const QPointer<ProcCommands> self(this);
        qint64 pid = -1;
        // The start runs only if the stop succeeded and this object still exists. The single audit
        // record then carries the text of whichever part reported last, such as the start's
        // success.
        const bool ok = runStop(appId, procName, pid) && self && startUnlocked(appId, procName);
        if (self)
            audit(QStringLiteral("proc.restart"), appId, procName, pid);
        return ok;
    });
}

bool ProcCommands::forceStopUnlocked(int appId, const QString &procName)
{
    m_lastReport.clear();
    qint64 pid = -1;
    const bool ok = runForceStop(appId, procName, pid);
    // The kill is audited even when no row was found; the outcome is then the no-such-process
    // text.
    audit(QStringLiteral("proc.kill"), appId, procName, pid);
    return ok;
}

bool ProcCommands::runForceStop(int appId, const QString &procName, qint64 &pid)
{
    tarn_dbms::CRdbNetApi api;
    api.connect(DataMng::instance()->getLocalDomainId(), BASE_APP_ID);
    SProcess proc;
    if (!findLocalProc(appId, procName.toStdString(), proc))
        return false;
    pid = proc.procId;
    DataMng::instance()->setIdle(false);

    const QString stopping = tr("强制停止进程:%1").arg(procName);
    report(stopping);
    LOG_DEBUG("forceStopProc()-%s", tarn_public::logText(stopping).c_str());

    const QString failed = tr("停止进程:%1失败").arg(procName);
    const QString done = tr("停止进程:%1成功").arg(procName);
    // All eight columns go in one update: to_quit and is_quit set to 1, the rest set to 0. This
    // update comes before the kill, so the table already shows the process quit even if the kill
    // then fails.
    const tarn_idlfile::RdbUpdate request = rowUpdate(proc, {{"is_fault", 0},
                                                             {"is_startup", 0},
                                                             {"to_quit", 1},
                                                             {"is_quit", 1},
                                                             {"is_regist", 0},
                                                             {"is_active", 0},
                                                             {"is_master", 0},
                                                             {"is_slave", 0}});
    if (!api.update(request, false)) {
        LOG_ERROR("forceStopProc()写表失败：%s", tarn_public::logText(api.getErr()).c_str());
        report(failed);
        DataMng::instance()->setIdle(true);
        return false;
    }

    bool ok = true;
    // With no recorded pid (0 or less), only the table changes and the command succeeds.
    if (proc.procId > 0) {
        // The process with everything it started. The id is what the table
        // says: the tree is ended only when it is plainly that process.
        std::string error;
        const nodedeck::ProcessTree::Result result =
            nodedeck::ProcessTree::forceKill(proc.procId, proc.procName + CFileUtil::getProcSuffix(), error);
        switch (result) {
        case nodedeck::ProcessTree::Result::Ended:
        case nodedeck::ProcessTree::Result::NotRunning:
        case nodedeck::ProcessTree::Result::OtherProgram:
            // Either way the process of the row no longer runs under that id.
            LOG_DEBUG("forceStopProc()-进程[%s],pid:[%lld]: %s", tarn_public::logText(proc.procName).c_str(),
                      static_cast<long long>(proc.procId), nodedeck::ProcessTree::resultName(result));
            break;
        // Protected and Failed make the command fail, although the row has already been written as
        // quit.
        case nodedeck::ProcessTree::Result::Protected:
            LOG_ERROR("forceStopProc()-拒绝结束进程[%s],pid:[%lld]: 受保护的进程", tarn_public::logText(proc.procName).c_str(),
                      static_cast<long long>(proc.procId));
            ok = false;
            break;
        case nodedeck::ProcessTree::Result::Failed:
            LOG_ERROR("forceStopProc()-结束进程[%s]失败,pid:[%lld]: %s", tarn_public::logText(proc.procName).c_str(),
                      static_cast<long long>(proc.procId), tarn_public::logText(error).c_str());
            ok = false;
            break;
        }
    }
    report(ok ? done : failed);
    if (ok)
        LOG_DEBUG("forceStopProc()-%s", tarn_public::logText(done).c_str());
    else
        LOG_ERROR("forceStopProc()-%s", tarn_public::logText(failed).c_str());
    DataMng::instance()->setIdle(true);
    return ok;
}
