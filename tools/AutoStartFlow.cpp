/*
 * Runs one round of the auto-start settings. It reads the current service and HMI states, shows
 * AutoStart modally, and acts only on the choices that changed by calling the matching register or
 * remove operation. It gathers the translated outcome messages into one log string and writes one
 * audit record when anything changed.
 */
#include "tools/AutoStartFlow.h"

#include "tools/AutoStart.h"
#include "tools/AutoStartOps.h"
#include "platform/log/AuditTrail.h"
#include "platform/util/CFileUtil.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("AutoStartFlow", source);
}

} // namespace

bool AutoStartFlow::run(QWidget *parent, QString *logText)
{
    // Only the registered flag is used here; the message isServiceRegistered may set is dropped.
    QString ignored;
    const bool sysOn = isServiceRegistered(ignored);
    const bool hmiOn = isHmiAutoStartSet();

    // Held through QPointer because exec runs a nested event loop in which the dialog can be
    // deleted.
    QPointer<AutoStart> dialog = new AutoStart(hmiOn, sysOn, parent);
    const int result = dialog->exec();
    if (!dialog)
        return false; // the parent went away while the dialog was up
    const bool sysChecked = dialog->isSysChecked();
    const bool hmiChecked = dialog->isHmiChecked();
    // Both choices are read before the dialog is deleted, since only its boxes hold them.
    delete dialog;
    if (result != QDialog::Accepted)
        return false;

    QString log;
    // Only a changed choice acts: with sysOn false and the box checked, the service is registered.
    // With both choices unchanged, log stays empty and no audit record is written.
    if (sysChecked != sysOn) {
        QString error;
        if (!sysOn) {
            log += registerService(error)
                ? text(QT_TRANSLATE_NOOP("AutoStartFlow", "设置系统开机自启动成功..."))
                : text(QT_TRANSLATE_NOOP("AutoStartFlow", "设置系统开机自启动失败...错误:%1")).arg(error);
        } else {
            log += unregisterService(error)
                ? text(QT_TRANSLATE_NOOP("AutoStartFlow", "注销系统开机自启动成功..."))
                : text(QT_TRANSLATE_NOOP("AutoStartFlow", "注销系统开机自启动失败......错误:%1")).arg(error);
        }
    }
    if (hmiChecked != hmiOn) {
        QString error;
        if (!hmiOn) {
            log += setHmiAutoStart(error, QString::fromStdString(tarn_public::CFileUtil::getCurModuleDir()))
                ? text(QT_TRANSLATE_NOOP("AutoStartFlow", "设置HMI开机自启动成功..."))
                : text(QT_TRANSLATE_NOOP("AutoStartFlow", "设置HMI开机自启动失败...错误:%1")).arg(error);
        } else {
            log += removeHmiAutoStart()
                ? text(QT_TRANSLATE_NOOP("AutoStartFlow", "注销HMI开机自启动成功..."))
                : text(QT_TRANSLATE_NOOP("AutoStartFlow", "注销HMI开机自启动失败...错误:%1")).arg(QString());
        }
    }
    // The record's outcome is the same text handed back through logText.
    if (sysChecked != sysOn || hmiChecked != hmiOn) {
        // No permission is asked here: the record names no operator.
        tarn_public::AuditRecord record = tarn_public::AuditTrail::launcherRecord(QStringLiteral("autostart.change"));
        record.detail = QStringLiteral("system auto-start %1, operator interface auto-start %2")
                                 .arg(sysChecked ? QStringLiteral("on") : QStringLiteral("off"),
                                      hmiChecked ? QStringLiteral("on") : QStringLiteral("off"));
        record.outcome = log;
        tarn_public::AuditTrail::record(record);
    }
    // logText may be null; the return value alone then tells accept from cancel.
    if (logText)
        *logText = log;
    return true;
}
