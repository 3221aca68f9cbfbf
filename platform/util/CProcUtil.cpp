/*
 * Starts a program either waiting for it within a time limit or detached, and logs the outcome
 * under procName. Both ways first check that the path names an executable regular file, then split
 * params with Qt's command splitting and run the program in its own directory.
 */
#include "platform/util/CProcUtil.h"

#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"

#include <QFileInfo>
#include <QProcess>

namespace tarn_public {

bool CProcUtil::startProcess(const std::string &path, const std::string &procName,
                             const std::string &params, bool waitForExit, bool showWindow, int waitLimitMs)
{
    // Accepted for callers on other platforms and unused here.
    Q_UNUSED(showWindow)
    const QString program = QString::fromUtf8(path.c_str());
    const QFileInfo info(program);
    if (program.isEmpty() || !info.isFile() || !info.isExecutable()) {
        LOG_ERROR("startProcess(): 程序不存在或不可执行[%s]", logText(procName).c_str());
        return false;
    }
    // For example, params -c "my file" splits into the two arguments -c and my file.
    const QStringList args = QProcess::splitCommand(QString::fromUtf8(params.c_str()));

    if (waitForExit) {
        QProcess proc;
        proc.setWorkingDirectory(info.absolutePath());
        proc.setProgram(program);
        proc.setArguments(args);
        // The child's output goes straight to this process's standard output and error.
        proc.setProcessChannelMode(QProcess::ForwardedChannels);
        proc.start();
        // Starting and finishing each get their own limit, so the call can take up to about twice
        // waitLimitMs.
        if (!proc.waitForStarted(waitLimitMs))
            return false;
        if (!proc.waitForFinished(waitLimitMs)) {
            LOG_ERROR("startProcess(): 进程[%s]在%d毫秒内未结束,已终止", logText(procName).c_str(), waitLimitMs);
            // The child is killed and then waited on for up to five seconds, so it is reaped
            // before the call returns.
            proc.kill();
            proc.waitForFinished(5000);
            return false;
        }
        // A crash counts as failure even when its exit code reads 0.
        return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    }

    qint64 pid = 0;
    // The pid is only logged, and nothing here waits for the detached program.
    const bool ok = QProcess::startDetached(program, args, info.absolutePath(), &pid);
    if (ok)
        LOG_DEBUG("startProcess(): 启动进程[%s],pid=%lld", logText(procName).c_str(), static_cast<long long>(pid));
    else
        LOG_ERROR("startProcess(): 启动进程失败[%s]", logText(procName).c_str());
    return ok;
}

} // namespace tarn_public
