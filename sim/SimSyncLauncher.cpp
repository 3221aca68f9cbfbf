/*
 * Decides whether a node needs its synchronisation service, and starts or ends that service as a
 * program of its own. start reads the database settings to see whether a database is on the node.
 * It skips the start when a process already holds the lock "sync-<node>". Otherwise it spawns the
 * service binary from the platform's bin directory, passing the node and, when the node holds the
 * floating address, the floating flag. It reports the result through say, in English or Chinese.
 * stop finds the processes that hold that lock's file and ends those that run as the service.
 */
#include "sim/SimSyncLauncher.h"

#include "platform/rdb/CAppDbLock.h"
#include "platform/sysinfo/CSysInfoSettings.h"
#include "platform/util/CFileUtil.h"
#include "platform/util/PlatformHome.h"
#include "sim/SimProcInfo.h"
#include "sim/SimSpawn.h"

#include <csignal>

namespace {

// The settings are loaded again on each call, and a failed load counts as no database. floating is
// taken from the node's entry before the database list is searched.
bool hasDatabase(const QString &nodeName, bool &floating)
{
    tarn_public::CSysInfoSettings settings;
    std::string error;
    if (!settings.load(error))
        return false;
    floating = settings.nodes.value(nodeName).floatingAddress;
    for (const auto &db : settings.databases) {
        if (db.nodeName == nodeName)
            return true;
    }
    return false;
}

} // namespace

// Each UTF-8 byte outside a-z, A-Z, 0-9 and '-' becomes '_'. For example, "db 1.a" gives
// "sync-db_1_a", and a two-byte character gives two underscores.
std::string SimSyncLauncher::lockName(const QString &nodeName)
{
    std::string name = "sync-";
    for (const char c : nodeName.toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        name += plain ? c : '_';
    }
    return name;
}

void SimSyncLauncher::start(const QString &nodeName, const std::function<void(const QString &)> &say, bool english)
{
    bool floating = false;
    // A held lock means a service already runs, so the method returns without starting anything
    // and says nothing.
    if (!hasDatabase(nodeName, floating) || tarn_dbms::CAppDbLock::isHeld(lockName(nodeName)))
        return;
    const std::string path = tarn_public::CFileUtil::getPathOfBinFile(std::string(ProgramName)
                                                                      + tarn_public::CFileUtil::getProcSuffix());
    QString error;
    QStringList arguments{QStringLiteral("--node"), nodeName};
    if (floating)
        arguments << QStringLiteral("--floating");
    // An empty binary path skips the spawn and is reported like a failed start.
    const qint64 pid = path.empty() ? -1
                                    : SimSpawn::start(QString::fromStdString(path), arguments,
                                                      tarn_public::PlatformHome::binDir(), error);
    if (pid < 0)
        say(english ? QStringLiteral("the synchronisation service did not start")
                    : QStringLiteral("同步服务启动失败"));
    else
        say(english ? QStringLiteral("synchronisation service started, pid %1").arg(pid)
                    : QStringLiteral("同步服务已启动, pid %1").arg(pid));
}

void SimSyncLauncher::stop(const QString &nodeName)
{
    // With no lock file path there is nothing to look up, so nothing is stopped.
    const QString lockFile = tarn_dbms::CAppDbLock::lockFilePath(lockName(nodeName));
    if (lockFile.isEmpty())
        return;
    // Only holders that run as db_sync_service get SIGTERM, so any other process holding the file
    // is left alone. Each holder is waited for in turn, up to 5000 before the next.
    for (qint64 pid : SimProcInfo::holdersOf(lockFile)) {
        if (SimProcInfo::runsAs(pid, QLatin1String(ProgramName))) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            SimProcInfo::waitForEnd({pid}, 5000);
        }
    }
}
