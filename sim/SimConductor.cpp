/*
 * Carries out one start or stop of a node for the control program. parseArguments fills Options,
 * the constructor settles which node is acted on and whether it is the master, and run() builds
 * that node's SimNodePlan and hands it to start() or stop(). start() spawns each planned process
 * through SimSpawn and polls the SimRunTables rows until the new pid registers. stop() works from
 * the same rows (asking, waiting, killing, correcting), then clears application states and checks
 * the database locks. m_plan points at the plan only while run() executes, so label() can name
 * applications.
 */
#include "sim/SimConductor.h"

#include "platform/rdb/CAppDbLock.h"
#include "platform/util/CFileUtil.h"
#include "platform/log/LogMacros.h"
#include "platform/util/PlatformConfig.h"
#include "platform/util/PlatformHome.h"
#include "sim/SimProcInfo.h"
#include "sim/SimProcess.h"
#include "sim/SimSpawn.h"
#include "sim/SimSyncLauncher.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <boost/asio/ip/host_name.hpp>

#include <algorithm>
#include <csignal>
#include <set>

using ProcRow = SimRunTables::ProcRow;

namespace {

// Empty when the host name cannot be read; run() then refuses to act.
std::string thisComputer()
{
    boost::system::error_code ec;
    const std::string name = boost::asio::ip::host_name(ec);
    return ec ? std::string() : name;
}

} // namespace

bool SimConductor::parseArguments(const QStringList &arguments, Options &options, QString &error)
{
    // An option that takes a value needs a following non-empty argument, or it falls into the
    // error branch: '-a' as the last argument fails with 'unexpected argument: -a'. A repeated
    // option overrides the earlier value.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("-s")) {
            options.stop = true;
        } else if (arg == QLatin1String("-a") && i + 1 < arguments.size() && !arguments.at(i + 1).isEmpty()) {
            options.appTag = arguments.at(++i);
        } else if (arg == QLatin1String("--node") && i + 1 < arguments.size() && !arguments.at(i + 1).isEmpty()) {
            options.nodeName = arguments.at(++i);
        } else {
            error = QStringLiteral("unexpected argument: %1").arg(arg);
            return false;
        }
    }
    return true;
}

SimConductor::SimConductor(const Options &options, std::function<void(const QString &)> say)
    : m_options(options)
    , m_say(std::move(say))
{
    const std::string host = thisComputer();
    // Naming this computer with --node counts as naming no node. With host 'ws1', '--node ws1'
    // acts as master and passes no node on. '--node ws2' acts on 'ws2' as standby and passes 'ws2'
    // to each started process.
    m_nodeArgument = options.nodeName.toStdString();
    if (m_nodeArgument == host)
        m_nodeArgument.clear();
    m_node = m_nodeArgument.empty() ? host : m_nodeArgument;
    m_master = m_nodeArgument.empty();
    // English only when the configured language is exactly 'en'; any other value gives the Chinese
    // texts.
    m_english = tarn_public::getCurLanguage("zh") == "en";
    readTimeouts();
}

QString SimConductor::text(const char *zh, const char *en) const
{
    return QString::fromUtf8(m_english ? en : zh);
}

QString SimConductor::label(const std::string &procName, int appId) const
{
    // Without a plan (outside run()) or for an application the plan does not know, the id number
    // is shown instead of the tag, e.g. 'p (7)'.
    const SimNodePlan::App *app = m_plan ? m_plan->findApp(appId) : nullptr;
    const QString tag = app ? QString::fromStdString(app->tagName) : QString::number(appId);
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(procName), tag);
}

void SimConductor::readTimeouts()
{
    QFile file(QString::fromStdString(tarn_public::CFileUtil::getPathOfCfgFile("node_conductor.xml", "platform")));
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return;
    // Every 'item' element anywhere in the file is examined, and a later valid item overrides an
    // earlier one; a missing or malformed file keeps the defaults of 60 s, 30 s and 0 ms.
    const QDomNodeList items = document.elementsByTagName(QStringLiteral("item"));
    for (int i = 0; i < items.size(); ++i) {
        const QDomElement item = items.at(i).toElement();
        bool ok = false;
        const int seconds = item.attribute(QStringLiteral("value")).toInt(&ok);
        // start_step_ms is taken before the 1 to 3600 filter below, so 0 is accepted and values up
        // to 10000 are kept even though the filter then skips them. The two timeouts accept 1 to
        // 3600 only, so a start_timeout of 0 or 'abc' keeps 60.
        if (ok && item.attribute(QStringLiteral("key")) == QLatin1String("start_step_ms") && seconds >= 0
            && seconds <= 10000)
            m_startStepMs = seconds;
        if (!ok || seconds < 1 || seconds > 3600)
            continue;
        if (item.attribute(QStringLiteral("key")) == QLatin1String("start_timeout"))
            m_startTimeout = seconds;
        else if (item.attribute(QStringLiteral("key")) == QLatin1String("stop_timeout"))
            m_stopTimeout = seconds;
    }
}

int SimConductor::run()
{
    if (m_node.empty()) {
        m_say(text("无法取得本机名", "cannot read this computer's name"));
        return Failed;
    }
    const SimNodePlan plan(QString::fromStdString(m_node));
    // The plan is a local of this call; m_plan is cleared before returning so label() never
    // reaches it after it is destroyed.
    m_plan = &plan;
    const int result = m_options.stop ? stop(plan) : start(plan);
    m_plan = nullptr;
    return result;
}

int SimConductor::start(const SimNodePlan &plan)
{
    const QString node = QString::fromStdString(m_node);
    if (!plan.isUsedNode()) {
        m_say(text("节点 %1 不是模型中使用的节点", "node %1 is not a used node of the model").arg(node));
        return Failed;
    }
    std::vector<SimNodePlan::App> apps;
    // An empty tag selects every application of the node, otherwise only the one whose tag matches
    // exactly.
    for (const SimNodePlan::App &app : plan.apps()) {
        if (m_options.appTag.isEmpty() || app.tagName == m_options.appTag.toStdString())
            apps.push_back(app);
    }
    if (apps.empty()) {
        m_say(text("节点 %1 没有部署应用 %2", "application %2 is not deployed on node %1").arg(node, m_options.appTag));
        return Failed;
    }
    // Only a whole-node start requires processes; a single application without any still has its
    // state written.
    if (m_options.appTag.isEmpty() && plan.processCount() == 0) {
        m_say(text("节点 %1 在模型中没有进程", "the model gives node %1 no process").arg(node));
        return Failed;
    }
    LOG_INFO("开始启动: 节点[%s],应用[%s]", m_node.c_str(), m_options.appTag.toUtf8().constData());

    int failures = 0;
    bool baseFailed = false;
    for (const SimNodePlan::App &app : apps) {
        bool appOk = true;
        bool daemonFailed = false;
        for (const std::string &procName : app.processes) {
            const QString name = label(procName, app.appId);
            // A failed daemon skips the rest of its own application's processes, and a failed
            // daemon of application 1 also skips every later application. Each skip counts as a
            // failure: a base daemon failing, with three more base processes and four in the next
            // application, gives 1 + 3 + 4 = 8.
            if (baseFailed || daemonFailed) {
                m_say(text("跳过进程 %1: 实时库未启动", "skipped %1: its real-time database did not start").arg(name));
                appOk = false;
                ++failures;
                continue;
            }
            qint64 pid = -1;
            QString reason;
            // The pause comes before each attempt, including processes that turn out to be already
            // running.
            if (m_startStepMs > 0)
                QThread::msleep(static_cast<unsigned long>(m_startStepMs));
            if (startProcess(app, procName, pid, reason)) {
                // A non-empty reason on success is the already-running message, which replaces the
                // started line.
                m_say(reason.isEmpty() ? text("启动进程 %1 成功, pid %2", "started %1, pid %2").arg(name).arg(pid)
                                       : reason);
                continue;
            }
            m_say(text("启动进程 %1 失败: %2", "failed to start %1: %2").arg(name, reason));
            LOG_ERROR("启动进程失败: %s: %s", name.toUtf8().constData(), reason.toUtf8().constData());
            appOk = false;
            ++failures;
            if (procName == SimNodePlan::DaemonName) {
                daemonFailed = true;
                baseFailed = baseFailed || app.appId == 1;
            }
        }
        // An application is set active, as master or standby by m_master, only when all its
        // processes came up; any failure or skip sets it inactive. A failed write adds one more
        // failure.
        const bool written = appOk ? m_tables.setAppActive(m_node, app.appId, m_master)
                                   : m_tables.setAppInactive(m_node, app.appId);
        if (!written) {
            m_say(text("写应用状态失败: %1", "cannot write the application state: %1")
                      .arg(QString::fromStdString(m_tables.errorText())));
            ++failures;
        }
    }

    // The sync service is started only for a whole-node start, and even when some processes
    // failed.
    if (m_options.appTag.isEmpty())
        SimSyncLauncher::start(node, m_say, m_english);
    if (failures == 0) {
        m_say(m_options.appTag.isEmpty()
                  ? text("节点 %1 启动完成", "node %1 started").arg(node)
                  : text("应用 %1 启动完成", "application %1 started").arg(m_options.appTag));
        return Done;
    }
    m_say(text("启动未完成: %1 个进程未启动", "start incomplete: %1 process(es) did not start").arg(failures));
    return Failed;
}

bool SimConductor::startProcess(const SimNodePlan::App &app, const std::string &procName, qint64 &pid,
                                QString &reason)
{
    const QString name = QString::fromStdString(procName);
    ProcRow row;
    bool found = false;
    // A process counts as already running only if its row says started and the recorded pid still
    // runs under that name. A stale row whose pid now belongs to another program leads to a new
    // start.
    if (m_tables.findProcess(m_node, app.appId, procName, row, found) && found && row.isStartup == 1
        && SimProcInfo::runsAs(row.procId, name)) {
        pid = row.procId;
        reason = text("进程 %1 已在运行, pid %2", "%1 already running, pid %2").arg(label(procName, app.appId)).arg(pid);
        return true;
    }

    const std::string path = tarn_public::CFileUtil::getPathOfBinFile(procName + tarn_public::CFileUtil::getProcSuffix());
    if (path.empty()) {
        reason = text("未找到可执行文件", "no such program");
        return false;
    }
    QString error;
    // The parameter carries the node argument, empty on this computer's node; it is split like a
    // command line and spawned in the platform's program folder.
    const std::string param = SimProcess::parameterFor(app.tagName, m_nodeArgument);
    pid = SimSpawn::start(QString::fromStdString(path), QProcess::splitCommand(QString::fromStdString(param)),
                          tarn_public::PlatformHome::binDir(), error);
    if (pid < 0) {
        reason = error;
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int status = 0;
        // The exit check comes first in each 50 ms round, so a process that ends early fails with
        // its status instead of waiting out the limit.
        if (SimSpawn::finished(pid, status)) {
            reason = text("进程已退出, 退出码 %1", "it ended with status %1").arg(status);
            return false;
        }
        // Registration needs a row with the spawned pid and the started flag; a row left from an
        // earlier run with another pid does not count.
        if (m_tables.findProcess(m_node, app.appId, procName, row, found) && found && row.procId == pid
            && row.isStartup == 1) {
            reason.clear();
            return true;
        }
        // The limit is compared in milliseconds, so 60 s gives 60000 ms. The killed process gets
        // 100 ms and is then checked once more through finished().
        if (timer.elapsed() > m_startTimeout * 1000LL) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            QThread::msleep(100);
            SimSpawn::finished(pid, status);
            reason = text("%1 秒内未注册", "it did not register within %1 s").arg(m_startTimeout);
            return false;
        }
        QThread::msleep(50);
    }
}

int SimConductor::stop(const SimNodePlan &plan)
{
    // appId 0 means the whole node; a tag missing from the model fails before anything is stopped.
    int appId = 0;
    if (!m_options.appTag.isEmpty()) {
        const SimNodePlan::App *app = plan.findApp(m_options.appTag.toStdString());
        if (!app) {
            m_say(text("模型中没有应用 %1", "the model has no application %1").arg(m_options.appTag));
            return Failed;
        }
        appId = app->appId;
    }
    LOG_INFO("开始停止: 节点[%s],应用[%s]", m_node.c_str(), m_options.appTag.toUtf8().constData());
    bool ok = true;
    // The sync service is stopped first, and only on a whole-node stop.
    if (m_options.appTag.isEmpty())
        SimSyncLauncher::stop(QString::fromStdString(m_node));

    std::vector<ProcRow> all;
    // A failed read leaves the list empty and marks the stop incomplete, but application states
    // and locks are still handled.
    if (!m_tables.readProcesses(all)) {
        m_say(text("读进程表失败: %1", "cannot read the process table: %1")
                  .arg(QString::fromStdString(m_tables.errorText())));
        ok = false;
    }
    // Stages: the applications' own processes, then the real-time database
    // daemons of the applications, the base application's last.
    std::vector<ProcRow> stages[3];
    std::set<int> apps;
    for (const ProcRow &row : all) {
        if (row.nodeName != m_node || (appId != 0 && row.appId != appId))
            continue;
        apps.insert(row.appId);
        // A non-daemon row goes to stage 0, a daemon of any application other than 1 to stage 1,
        // and the daemon of application 1 to stage 2, so the base database goes down last.
        const int stage = row.procName != SimNodePlan::DaemonName ? 0 : row.appId != 1 ? 1 : 2;
        stages[stage].push_back(row);
    }
    for (const auto &stage : stages)
        ok = stopRows(stage) && ok;

    std::vector<SimRunTables::AppRow> appRows;
    if (m_tables.readApps(appRows)) {
        for (const SimRunTables::AppRow &row : appRows) {
            // Only rows still active are written, so an already inactive application costs no
            // write.
            if (row.nodeName == m_node && (appId == 0 || row.appId == appId) && row.isActive != 0
                && !m_tables.setAppInactive(m_node, row.appId))
                ok = false;
        }
    } else {
        ok = false;
    }

    // Locks are waited for only on this computer's node; a standby node played through --node
    // skips this.
    if (m_master) {
        std::vector<std::string> locks;
        // The base application's lock is named 'base', so id 1 leaves the set and 'base' is added
        // last: ids {1, 2, 5} give the locks of 2 and 5, then 'base'. An id found only in the
        // process table, not in the plan, gets no lock.
        if (appId != 0) {
            locks.push_back(SimNodePlan::lockName(appId, m_options.appTag.toStdString()));
        } else {
            for (const SimNodePlan::App &app : plan.apps())
                apps.insert(app.appId);
            apps.erase(1);
            for (int id : apps) {
                const SimNodePlan::App *app = plan.findApp(id);
                if (app)
                    locks.push_back(SimNodePlan::lockName(id, app->tagName));
            }
            locks.push_back("base");
        }
        ok = waitForLocksFree(locks) && ok;
    }

    if (ok) {
        m_say(m_options.appTag.isEmpty()
                  ? text("节点 %1 已停止", "node %1 stopped").arg(QString::fromStdString(m_node))
                  : text("应用 %1 已停止", "application %1 stopped").arg(m_options.appTag));
        return Done;
    }
    m_say(text("停止未完成", "stop incomplete"));
    return Failed;
}

bool SimConductor::stopRows(const std::vector<ProcRow> &rows)
{
    bool ok = true;
    std::vector<const ProcRow *> asked;
    for (const ProcRow &row : rows) {
        const QString name = QString::fromStdString(row.procName);
        // A running process is asked to quit through its row and waited for below. If the request
        // cannot be written, it is still waited for and killed if it outlives the wait.
        if (SimProcInfo::runsAs(row.procId, name)) {
            if (m_tables.requestQuit(m_node, row.appId, row.procName)) {
                asked.push_back(&row);
                continue;
            }
            // The request cannot be written: the process is ended below.
            asked.push_back(&row);
            LOG_ERROR("写退出请求失败: %s", m_tables.errorText().c_str());
            continue;
        }
        // Reached only for a process that no longer runs: one marked stopped needs nothing, and
        // one still marked started is a row left by a process that died, corrected now.
        if (row.isStartup == 0) {
            m_say(text("进程 %1 未运行", "%1 was not running").arg(label(row.procName, row.appId)));
            continue;
        }
        if (m_tables.markQuit(m_node, row.appId, row.procName)) {
            m_say(text("进程 %1 已不在运行, 状态已更正", "%1 was no longer running; its state was corrected")
                      .arg(label(row.procName, row.appId)));
        } else {
            m_say(text("进程 %1 的状态写入失败: %2", "cannot correct the state of %1: %2")
                      .arg(label(row.procName, row.appId), QString::fromStdString(m_tables.errorText())));
            ok = false;
        }
    }
    if (asked.empty())
        return ok;

    // All asked processes share one wait of m_stopTimeout seconds (30000 ms with the default), not
    // one wait each; the pointers in asked refer into rows, which is not changed meanwhile.
    std::vector<qint64> pids;
    for (const ProcRow *row : asked)
        pids.push_back(row->procId);
    SimProcInfo::waitForEnd(pids, m_stopTimeout * 1000);

    for (const ProcRow *row : asked) {
        const QString name = label(row->procName, row->appId);
        bool killed = false;
        // Anything still running under its name is killed and given 5 s to end; one that survives
        // that is reported and its row left as it is.
        if (SimProcInfo::runsAs(row->procId, QString::fromStdString(row->procName))) {
            ::kill(static_cast<pid_t>(row->procId), SIGKILL);
            killed = true;
            if (!SimProcInfo::waitForEnd({row->procId}, 5000)) {
                m_say(text("停止进程 %1 失败: 无法结束 pid %2", "failed to stop %1: pid %2 cannot be ended")
                          .arg(name)
                          .arg(row->procId));
                ok = false;
                continue;
            }
        }
        // A process that was killed, or died without a word, leaves its row
        // saying that it runs.
        ProcRow now;
        bool found = false;
        const bool read = m_tables.findProcess(m_node, row->appId, row->procName, now, found);
        // The row is corrected when it cannot be read or still shows this pid as started. A row
        // already marked stopped, or taken by a new pid, is left alone: a process restarted as pid
        // 4242 keeps its row.
        if ((!read || (found && now.isStartup != 0 && now.procId == row->procId))
            && !m_tables.markQuit(m_node, row->appId, row->procName)) {
            m_say(text("进程 %1 的状态写入失败: %2", "cannot correct the state of %1: %2")
                      .arg(name, QString::fromStdString(m_tables.errorText())));
            ok = false;
            continue;
        }
        if (killed) {
            m_say(text("进程 %1 未按时退出, 已强制结束", "%1 did not quit in time and was killed").arg(name));
            LOG_ERROR("进程未按时退出,已强制结束: %s", name.toUtf8().constData());
        } else {
            m_say(text("停止进程 %1 成功", "stopped %1").arg(name));
        }
    }
    return ok;
}

bool SimConductor::waitForLocksFree(const std::vector<std::string> &lockNames)
{
    auto anyHeld = [&] {
        for (const std::string &name : lockNames) {
            if (tarn_dbms::CAppDbLock::isHeld(name))
                return true;
        }
        return false;
    };
    // The daemons have ended by now; their locks go with them at once.
    QElapsedTimer timer;
    timer.start();
    // Polls every 50 ms for at most 2 s before looking for holders.
    while (anyHeld() && timer.elapsed() < 2000)
        QThread::msleep(50);

    bool ok = true;
    for (const std::string &name : lockNames) {
        if (!tarn_dbms::CAppDbLock::isHeld(name))
            continue;
        // A daemon that the process table does not know (its row is gone)
        // still keeps the database loaded: it is ended here. Nothing else
        // that holds the file open is touched.
        const QString lockFile = tarn_dbms::CAppDbLock::lockFilePath(name);
        // Only holders running as the daemon program are killed, each given 5 s to end; a lock
        // still held afterwards makes the result false.
        for (qint64 pid : SimProcInfo::holdersOf(lockFile)) {
            if (SimProcInfo::runsAs(pid, QLatin1String(SimNodePlan::DaemonName))) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                SimProcInfo::waitForEnd({pid}, 5000);
                m_say(text("实时库 %1 的守护进程 pid %2 不在进程表中, 已强制结束",
                           "the real-time database daemon of %1 (pid %2) was not in the process table and was killed")
                          .arg(QString::fromStdString(name))
                          .arg(pid));
            }
        }
        if (tarn_dbms::CAppDbLock::isHeld(name)) {
            m_say(text("实时库 %1 仍被占用", "the real-time database %1 is still loaded").arg(QString::fromStdString(name)));
            ok = false;
        }
    }
    return ok;
}
