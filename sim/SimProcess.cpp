/*
 * Runs one simulated platform process. parseArguments fills the options, and run then does its
 * steps in a fixed order. It finds the application in the node plan, takes the database lock if it
 * is the daemon on the master, and refuses to start when a live twin owns the row. Then it
 * allocates memory ballast, registers the row, optionally forks a child, and polls the row until a
 * quit request, a takeover or a stop signal. The stop flag is a lock-free atomic, so requestStop
 * can be called from a signal handler.
 */
#include "sim/SimProcess.h"

#include "platform/rdb/CAppDbLock.h"
#include "platform/log/LogMacros.h"
#include "sim/SimNodePlan.h"
#include "sim/SimProcInfo.h"
#include "sim/SimRunTables.h"

#include <QElapsedTimer>
#include <QHash>
#include <QThread>

#include <boost/asio/ip/host_name.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<bool> s_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

std::string quoted(const std::string &text)
{
    // Quoting happens only for text with a blank: "my app" becomes "\"my app\"", while "scada"
    // stays as it is.
    return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

// Tries an operation on the database a few times: the file may be busy for a
// moment while many processes write at once.
template <typename Operation>
bool withRetries(Operation operation)
{
    // Ten attempts 100 ms apart give up after about one second of waiting.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (operation())
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Busy for about ms milliseconds of processor time.
void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // volatile keeps the compiler from removing the otherwise useless loop, so processor time is
    // really used.
    volatile unsigned long long counter = 0;
    while (timer.elapsed() < ms)
        counter = counter + 1;
}

} // namespace

bool SimProcess::parseArguments(const QStringList &arguments, Options &options, QString &error)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Options may come in any order, and a repeated -a or -n keeps the last value. A trailing
        // -a with no value falls through to the error branch.
        if (arg == QLatin1String("-c")) {
            options.withChild = true;
        } else if ((arg == QLatin1String("-a") || arg == QLatin1String("-n")) && i + 1 < arguments.size()) {
            (arg == QLatin1String("-a") ? options.appTag : options.nodeName) = arguments.at(++i);
        } else {
            error = QStringLiteral("unexpected argument: %1").arg(arg);
            return false;
        }
    }
    if (options.appTag.isEmpty()) {
        error = QStringLiteral("no application given (-a TAG)");
        return false;
    }
    return true;
}

std::string SimProcess::parameterFor(const std::string &appTag, const std::string &nodeName, bool withChild)
{
    // For example, ("scada", "n2", true) gives "-a scada -n n2 -c"; an empty node leaves out "-n".
    std::string param = "-a " + quoted(appTag);
    if (!nodeName.empty())
        param += " -n " + quoted(nodeName);
    if (withChild)
        param += " -c";
    return param;
}

SimProcess::SimProcess(const Options &options)
    : m_options(options)
{
}

void SimProcess::requestStop()
{
    s_stopRequested.store(true);
}

int SimProcess::run()
{
    boost::system::error_code ec;
    const std::string hostName = boost::asio::ip::host_name(ec);
    const std::string procName = m_options.procName.toStdString();
    const std::string appTag = m_options.appTag.toStdString();
    const std::string givenNode = m_options.nodeName.toStdString();
    const std::string node = givenNode.empty() ? hostName : givenNode;
    // An empty -n means this computer, so such a process is always master.
    const bool master = node == hostName;
    const qint64 pid = ::getpid();

    const SimNodePlan plan(QString::fromStdString(node));
    // findApp falls back to all model applications, so a process may run for an application that
    // is not deployed on the node.
    const SimNodePlan::App *app = plan.findApp(appTag);
    if (!app) {
        LOG_ERROR("%s: 模型中没有应用[%s]", procName.c_str(), appTag.c_str());
        std::fprintf(stderr, "%s: no application %s in the model\n", procName.c_str(), appTag.c_str());
        return Usage;
    }
    const int appId = app->appId;

    std::unique_ptr<tarn_dbms::CAppDbLock> dbLock;
    // Only the daemon on the master takes the lock. The lock object lives in dbLock until run
    // returns.
    if (procName == SimNodePlan::DaemonName && master) {
        dbLock = std::make_unique<tarn_dbms::CAppDbLock>(SimNodePlan::lockName(appId, appTag));
        if (!dbLock->lock()) {
            LOG_ERROR("%s: 实时库已被占用: %s", procName.c_str(), dbLock->errorString().toUtf8().constData());
            std::fprintf(stderr, "%s: %s\n", procName.c_str(), qPrintable(dbLock->errorString()));
            return Failed;
        }
    }

    SimRunTables tables;
    SimRunTables::ProcRow row;
    bool found = false;
    // A start is refused only when the row is in startup, names another pid, and that pid is alive
    // under the same program name. A recycled pid running something else therefore does not block
    // the start. If the table cannot be read after the retries, the start goes on.
    if (withRetries([&] { return tables.findProcess(node, appId, procName, row, found); }) && found
        && row.isStartup == 1 && row.procId != pid && SimProcInfo::runsAs(row.procId, m_options.procName)) {
        LOG_ERROR("%s: 已在运行,pid=%lld", procName.c_str(), static_cast<long long>(row.procId));
        std::fprintf(stderr, "%s: already running as %lld\n", procName.c_str(), static_cast<long long>(row.procId));
        return Failed;
    }

    // Some memory, different from one process to the next, resident from the start.
    const bool light = qEnvironmentVariableIntValue(LightEnvVar) == 1;
    // The seed comes from name plus tag, so the same process gets the same size on every run. The
    // size is 6 + seed%26 MiB, between 6 and 31; for example, seed%26 = 4 gives 10 MiB. The memset
    // touches every page, so the memory is resident.
    const uint seed = qHash(m_options.procName + m_options.appTag);
    const size_t bytes = light ? 4096 : size_t(6 + seed % 26) * 1024 * 1024;
    std::unique_ptr<char[]> memory(new char[bytes]);
    std::memset(memory.get(), static_cast<int>(seed & 0xff), bytes);

    // givenNode is passed rather than node, so the parameter keeps "-n" out when no node was
    // given.
    const std::string param = parameterFor(appTag, givenNode, m_options.withChild);
    if (!withRetries([&] { return tables.registerProcess(node, appId, procName, param, pid, master); })) {
        LOG_ERROR("%s: 注册失败: %s", procName.c_str(), tables.errorText().c_str());
        std::fprintf(stderr, "%s: cannot register: %s\n", procName.c_str(), tables.errorText().c_str());
        return Failed;
    }
    LOG_INFO("%s: 已启动,应用[%s],节点[%s],pid=%lld", procName.c_str(), appTag.c_str(), node.c_str(),
             static_cast<long long>(pid));

    pid_t child = -1;
    if (m_options.withChild) {
        child = ::fork();
        // The child never leaves this loop, so it never reaches the parent's code below.
        if (child == 0) {
            for (;;)
                ::pause(); // ends only by SIGKILL, from its parent or from a kill of the tree
        }
        if (child < 0)
            LOG_ERROR("%s: 无法创建子进程", procName.c_str());
        else
            LOG_INFO("%s: 子进程pid=%lld", procName.c_str(), static_cast<long long>(child));
    }

    // The spin is 2 to 5 ms and the sleep is the remainder, so one round lasts about pollMs. For
    // example, seed%4 = 3 sleeps 195 ms and spins 5 ms.
    const int spinMs = light ? 0 : 2 + static_cast<int>(seed % 4);
    const int pollMs = light ? LightPollMs : PollMs;
    bool replaced = false;
    while (!s_stopRequested.load()) {
        QThread::msleep(static_cast<unsigned long>(pollMs - spinMs));
        spin(spinMs);
        // This check catches a signal that came during the sleep before the database is read
        // again.
        if (s_stopRequested.load())
            break;
        // A failed or empty read is not retried here; the next round simply looks again.
        if (!tables.findProcess(node, appId, procName, row, found) || !found)
            continue;
        // Another live process of the same name now owns the row, so this one leaves without
        // touching the row.
        if (row.procId != pid && SimProcInfo::runsAs(row.procId, m_options.procName)) {
            LOG_ERROR("%s: 本进程的记录已被pid=%lld占用,退出", procName.c_str(), static_cast<long long>(row.procId));
            replaced = true;
            break;
        }
        if (row.toQuit == 1) {
            LOG_INFO("%s: 收到退出请求", procName.c_str());
            break;
        }
    }
    if (s_stopRequested.load())
        LOG_INFO("%s: 收到终止信号", procName.c_str());
    // The child ignores quit requests, so it is killed outright, and waitpid reaps it so no zombie
    // is left.
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }

    // The row is marked only while it is still this process's own: another
    // process of the name may have registered it since.
    const bool marked = replaced || withRetries([&] { return tables.markQuit(node, appId, procName, pid); });
    // Without marking, the row may still look running to readers of the table.
    if (!marked)
        LOG_ERROR("%s: 写退出状态失败: %s", procName.c_str(), tables.errorText().c_str());
    // The volatile read keeps the ballast in use until this point.
    volatile char keep = memory[bytes / 2];
    (void)keep;
    LOG_INFO("%s: 已退出", procName.c_str());
    // A takeover counts as a normal end, since marked is true then.
    return marked ? Done : Failed;
}
