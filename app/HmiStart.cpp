/*
 * Starts the operator interface once after a logon start. Each timer tick either stops the timer,
 * waits for this node to become base master, or stops the timer and launches the script as a
 * detached process whose standard streams go to the null device.
 */
#include "app/HmiStart.h"

#include "model/DataMng.h"
#include "platform/log/LogMacros.h"
#include "platform/os/SafeFile.h"
#include "platform/util/CFileUtil.h"
#include "tools/AutoStartOps.h"

#include <QProcess>
#include <QTimer>

void HmiStart::autoStartHmi(QTimer *hmiTimer)
{
    if (!isHmiAutoStartSet()) {
        hmiTimer->stop();
        return;
    }
    // The timer stops before the launch, so a failed start is not retried on later ticks.
    if (DataMng::instance()->isBaseMaster()) {
        hmiTimer->stop();
        openHmi();
    }
}

bool HmiStart::openHmi()
{
    const char *script = "panel_viewer.bat";
    const std::string path = tarn_public::CFileUtil::getPathOfBinFile(script);
    if (path.empty()) {
        LOG_ERROR("未找到脚本文件[%s]", script);
        return false;
    }
    // The operator interface lives on its own: it is neither waited for nor
    // ended with the launcher.
    QProcess process;
    process.setProgram(QString::fromUtf8(path.c_str()));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // startDetached sets pid only when the start succeeds.
    if (!process.startDetached(&pid)) {
        LOG_ERROR("openHmi(): 脚本启动失败[%s]", nodedeck::os::SafeFile::printable(path).c_str());
        return false;
    }
    LOG_DEBUG("openHmi(): 已启动[%s],进程号%lld", nodedeck::os::SafeFile::printable(path).c_str(),
              static_cast<long long>(pid));
    return true;
}
