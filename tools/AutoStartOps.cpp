/*
 * Free functions behind the auto-start flow. They query, install and remove the boot service
 * through ServiceControl and the HMI logon entry through LogonStart. Each turns the result into a
 * bool plus, for most failures, a translated error text in the context AutoStart.
 */
#include "tools/AutoStartOps.h"

#include "platform/log/LogMacros.h"
#include "platform/os/LogonStart.h"
#include "platform/os/SafeFile.h"
#include "platform/os/ServiceControl.h"
#include "platform/util/CFileUtil.h"

#include <QCoreApplication>

using nodedeck::os::ServiceControl;

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("AutoStart", source);
}

QString noManagerText()
{
    return text(QT_TRANSLATE_NOOP("AutoStart", "打开服务管理器失败，请确认是否具有权限！"));
}

QString registeredText()
{
    return text(QT_TRANSLATE_NOOP("AutoStart", "已设置服务自启动，若需重新设置，请先取消！"));
}

} // namespace

// True only for Registered, and then error still receives the already-set message. NoManager gives
// false with an error, and any other state gives false with error left as it was.
bool isServiceRegistered(QString &error)
{
    switch (ServiceControl::query()) {
    case ServiceControl::Registered:
        error = registeredText();
        return true;
    case ServiceControl::NoManager:
        error = noManagerText();
        return false;
    default:
        return false;
    }
}

bool registerService(QString &error)
{
    // Looks up deck_boot_agent plus the platform's process suffix through getPathOfBinFile; an
    // empty result means it was not found.
    const std::string program = tarn_public::CFileUtil::getPathOfBinFile(
        std::string("deck_boot_agent") + tarn_public::CFileUtil::getProcSuffix());
    if (program.empty()) {
        error = text(QT_TRANSLATE_NOOP("AutoStart", "文件不存在！")) + QLatin1Char('\n');
        return false;
    }
    // Done is the only success; each failure code maps to its own message.
    switch (ServiceControl::install(program)) {
    case ServiceControl::Done:
        LOG_DEBUG("registerService(): 已注册服务[%s],程序[%s]", ServiceControl::ServiceName,
                  nodedeck::os::SafeFile::printable(program).c_str());
        return true;
    case ServiceControl::NoManager:
        error = noManagerText();
        return false;
    case ServiceControl::Registered:
        error = registeredText();
        return false;
    case ServiceControl::DescribeFailed:
        return false;
    default:
        error = text(QT_TRANSLATE_NOOP("AutoStart", "注册服务失败，请确认是否具有权限！"));
        return false;
    }
}

bool unregisterService(QString &error)
{
    // Done is the only success; each listed failure code gets its own message, and any other code
    // gets the general one.
    switch (ServiceControl::remove()) {
    case ServiceControl::Done:
        LOG_DEBUG("unregisterService(): 已注销服务[%s]", ServiceControl::ServiceName);
        return true;
    case ServiceControl::NoManager:
        error = noManagerText();
        return false;
    case ServiceControl::NotRegistered:
        error = text(QT_TRANSLATE_NOOP("AutoStart", "未设置服务自启动，无需取消！"));
        return false;
    case ServiceControl::StatusFailed:
        error = text(QT_TRANSLATE_NOOP("AutoStart", "获取服务状态失败！"));
        return false;
    case ServiceControl::StopTimeout:
        error = text(QT_TRANSLATE_NOOP("AutoStart", "停止服务超时！"));
        return false;
    default:
        error = text(QT_TRANSLATE_NOOP("AutoStart", "注销服务失败！"));
        return false;
    }
}

bool isHmiAutoStartSet()
{
    return nodedeck::os::LogonStart::isSet();
}

bool setHmiAutoStart(QString &error, const QString &directory)
{
    // The directory reaches LogonStart as UTF-8; on failure the log names the entry path that
    // LogonStart reports, passed through printable().
    if (!nodedeck::os::LogonStart::set(directory.toUtf8().toStdString())) {
        error = text(QT_TRANSLATE_NOOP("AutoStart", "启动文件无法写入"));
        LOG_ERROR("setHmiAutoStart(): 启动文件无法写入,路径:[%s]",
                  nodedeck::os::SafeFile::printable(nodedeck::os::LogonStart::entryPath()).c_str());
        return false;
    }
    return true;
}

// Sets no error text; on false the caller supplies its own message.
bool removeHmiAutoStart()
{
    return nodedeck::os::LogonStart::remove();
}
