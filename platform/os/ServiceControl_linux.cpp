/*
 * systemd side of ServiceControl. Each call first resolves the unit folder and systemctl from the
 * platform settings through systemd(). It then works on the unit file directly and drives
 * systemctl for enable, disable, stop and state queries. install writes the unit text with
 * SafeFile::replace and enables it, deleting the file again if enable fails. remove stops a
 * running unit on a live system and polls is-active within a fixed deadline. It then disables and
 * deletes the unit and reloads the manager. With a root other than "/", every systemctl call gets
 * --root and no stop or reload is tried.
 */
#include "platform/os/ServiceControl.h"

#include "platform/log/LogMacros.h"
#include "platform/os/SafeFile.h"
#include "platform/os/SystemdUnit.h"
#include "platform/util/PlatformConfig.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nodedeck {
namespace os {

namespace {

// Longest time one systemctl call may take before it is given up.
constexpr int SystemctlTimeoutMs = 10000;

// Where and how systemctl is used, worked out anew by each call. valid is true only when both
// folders are absolute and systemctl was found.
struct Systemd
{
    bool valid = false;
    bool live = false;        // works on the running system (no --root)
    std::string root;         // "/" or the folder handed to --root
    std::string unitFolder;   // where the unit file lives, as seen from here
    std::string unitPath;
    QString systemctl;        // full path of systemctl, empty when missing
};

// A lone "/" is kept, so the root stays absolute; "/srv/img//" becomes "/srv/img".
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

Systemd systemd()
{
    Systemd s;
    s.root = withoutTrailingSlashes(tarn_public::getPlatformSetting("systemd_root", "/"));
    const std::string unitDir =
        withoutTrailingSlashes(tarn_public::getPlatformSetting("systemd_unit_dir", "/etc/systemd/system"));
    if (s.root.empty() || s.root[0] != '/' || unitDir.empty() || unitDir[0] != '/')
        return s;
    s.live = s.root == "/";
    // With a root of "/srv/img" and the default unit folder, the unit folder is
    // "/srv/img/etc/systemd/system".
    s.unitFolder = s.live ? unitDir : s.root + unitDir;
    s.unitPath = s.unitFolder + "/" + SystemdUnit::unitName();
    // Only the listed system folders are searched, not PATH.
    s.systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"),
                                                 {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                  QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    s.valid = !s.systemctl.isEmpty();
    return s;
}

// systemd manages the running system (as sd_booted() tells).
bool systemdRuns()
{
    struct stat st;
    return ::lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs systemctl with the arguments (after --root when not live); its exit
// code, -1 when it could not run or took too long. out receives its output.
int systemctl(const Systemd &s, QStringList arguments, QByteArray *out = nullptr,
              int timeoutMs = SystemctlTimeoutMs)
{
    // The command is read before any options are prepended, since they move it away from index 0.
    const QString command = arguments.value(0);
    if (!s.live)
        arguments.prepend(QStringLiteral("--root=") + QString::fromUtf8(s.root.c_str()));
    arguments.prepend(QStringLiteral("--no-pager"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so systemctl never waits for input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(s.systemctl, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        LOG_ERROR("systemctl 无法运行: %s", SafeFile::printable(arguments.join(' ').toStdString()).c_str());
        return -1;
    }
    // After a timeout the process is killed and reaped for up to 2 s, so it does not outlive the
    // call.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        LOG_ERROR("systemctl 超时: %s", SafeFile::printable(arguments.join(' ').toStdString()).c_str());
        return -1;
    }
    const QByteArray output = process.readAll();
    if (out)
        *out = output;
    // A crash gives -1, just like a failure to start.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    // is-active exits non-zero for every state but active, so for that command a non-zero code is
    // not an error and is not logged.
    if (process.exitCode() != 0 && command != QLatin1String("is-active"))
        LOG_ERROR("systemctl %s: 退出码 %d, %s", SafeFile::printable(arguments.join(' ').toStdString()).c_str(),
                  process.exitCode(), SafeFile::printable(output.trimmed().toStdString()).c_str());
    return process.exitCode();
}

// The unit's state as systemctl is-active reports it; false when unknown.
bool activeState(const Systemd &s, std::string &state, int timeoutMs = SystemctlTimeoutMs)
{
    QByteArray out;
    const int rc = systemctl(s, {QStringLiteral("is-active"), QString::fromStdString(SystemdUnit::unitName())}, &out,
                             timeoutMs);
    if (rc < 0)
        return false;
    const QByteArray line = out.trimmed();
    // Exactly one non-empty line is expected, such as "inactive"; anything else counts as an
    // unknown state.
    if (line.isEmpty() || line.contains('\n'))
        return false;
    state = line.toStdString();
    return true;
}

bool isStopped(const std::string &state)
{
    // Every state not listed, including "inactive", "failed" and unrecognised ones, counts as
    // stopped.
    return state != "active" && state != "activating" && state != "deactivating" && state != "reloading"
        && state != "refreshing";
}

bool canWriteFolder(const std::string &folder)
{
    // Write and search rights on the folder are what creating and unlinking the unit file need.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

ServiceControl::Result ServiceControl::query()
{
    const Systemd s = systemd();
    if (!s.valid)
        return NoManager;
    struct stat st;
    // Any entry at the unit path, even a symbolic link or a folder, counts as registered.
    if (::lstat(s.unitPath.c_str(), &st) == 0)
        return Registered;
    // Other errors, such as missing permission, mean the folder cannot be checked.
    return errno == ENOENT || errno == ENOTDIR ? NotRegistered : NoManager;
}

ServiceControl::Result ServiceControl::install(const std::string &programPath)
{
    const Systemd s = systemd();
    // The unit folder is created first, so a fresh root still works; without write access nothing
    // else is tried.
    if (!s.valid || !SafeFile::makeDirs(s.unitFolder, 0755) || !canWriteFolder(s.unitFolder))
        return NoManager;
    struct stat st;
    if (::lstat(s.unitPath.c_str(), &st) == 0)
        return Registered;

    std::string text;
    // unitText refuses a program path it cannot put into the unit, and nothing has been written at
    // that point.
    if (!SystemdUnit::unitText(programPath, text)) {
        LOG_ERROR("服务程序路径无法写入systemd单元: [%s]", SafeFile::printable(programPath).c_str());
        return CreateFailed;
    }
    if (!SafeFile::replace(s.unitPath, text, 0644))
        return CreateFailed;
    // enable makes the unit wanted at boot, and its exit code alone decides success.
    if (systemctl(s, {QStringLiteral("enable"), QString::fromStdString(SystemdUnit::unitName())}) != 0) {
        // No half-registered service: without its start at boot the unit goes.
        systemctl(s, {QStringLiteral("disable"), QString::fromStdString(SystemdUnit::unitName())});
        ::unlink(s.unitPath.c_str());
        return CreateFailed;
    }
    return Done;
}

ServiceControl::Result ServiceControl::remove()
{
    const Systemd s = systemd();
    if (!s.valid)
        return NoManager;
    struct stat st;
    if (::lstat(s.unitPath.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? NotRegistered : NoManager;
    if (!canWriteFolder(s.unitFolder))
        return NoManager;

    // Stopping and polling need a live system whose manager is systemd. Under --root, or without
    // systemd running, the unit is only disabled and deleted.
    const bool running = s.live && systemdRuns();
    if (running) {
        std::string state;
        if (!activeState(s, state))
            return StatusFailed;
        // --no-block returns at once and the loop below does the waiting. If the stop request
        // fails, state stays as first read, and a state that is not stopped ends in StopTimeout.
        if (!isStopped(state)
            && systemctl(s, {QStringLiteral("stop"), QStringLiteral("--no-block"),
                             QString::fromStdString(SystemdUnit::unitName())})
                == 0) {
            // The whole wait, slow queries included, stays within the polls' time.
            using Clock = std::chrono::steady_clock;
            // With 500 ms and 31 polls the deadline is 15500 ms. The first query runs at once and
            // each later one after a 500 ms pause. Each query may take only the time left.
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(StopPollMs * StopPolls);
            for (int poll = 0; poll < StopPolls; ++poll) {
                if (poll > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMs));
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0)
                    break;
                std::string now;
                // A failed query leaves the last known state, which then decides StopTimeout
                // below.
                if (!activeState(s, now, int(left)))
                    break;
                state = now;
                if (isStopped(state))
                    break;
            }
        }
        if (!isStopped(state))
            return StopTimeout;
    }

    // disable runs while the unit file still exists, so its boot links can be found and removed.
    if (systemctl(s, {QStringLiteral("disable"), QString::fromStdString(SystemdUnit::unitName())}) != 0)
        return DeleteFailed;
    // A file that is already gone counts as deleted.
    if (::unlink(s.unitPath.c_str()) != 0 && errno != ENOENT)
        return DeleteFailed;
    // daemon-reload makes the manager drop the deleted unit, and its result does not change Done.
    if (running)
        systemctl(s, {QStringLiteral("daemon-reload")});
    return Done;
}

} // namespace os
} // namespace nodedeck
