/*
 * Takes one snapshot of the run-state tables into the DataMng store through a BrushDataThread. It
 * copies the applications and processes out, sorted, and then answers only from that copy.
 * exitCode() judges this node's processes alone, while text() and json() render the same rows and
 * pass other nodes through shows(). read() must come before the other calls, which never read
 * again.
 */
#include "supervision/CtlStatus.h"

#include "model/DataMng.h"
#include "model/SharedConstants.h"
#include "startstop/ControlRun.h"
#include "supervision/BrushDataThread.h"
#include "supervision/OnTimeCheckThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>

using nodedeck::SApp;
using nodedeck::SProcess;

namespace {

QString cell(const QString &text, int width)
{
    // Pads to the width but never truncates, so an overlong value pushes the following columns
    // right. The trailing space keeps two columns apart even then.
    return ControlRun::printable(text).leftJustified(width, QLatin1Char(' '), false) + QLatin1Char(' ');
}

QString fromStd(const std::string &text)
{
    // The length is passed explicitly, so the whole std::string is converted.
    return QString::fromUtf8(text.c_str(), static_cast<int>(text.size()));
}

} // namespace

void CtlStatus::read(int cpuIntervalMs)
{
    DataMng *data = DataMng::instance();
    m_host = data->getHostName();
    m_platformRunning = isMemDbLoaded();
    data->setBaseDbLoaded(m_platformRunning);
    // The master flag is reset before the refresh and read back after it, so a flag left over from
    // an earlier read does not carry into m_baseMaster.
    data->setBaseMaster(false);

    BrushDataThread refresher;
    refresher.init_rdb(data->getLocalDomainId(), BASE_APP_ID);
    refresher.beforeExecute();
    refresher.execute();
    if (cpuIntervalMs > 0 && refresher.lastReadGood()) {
        // This sleeps on the calling thread, so read() blocks for the whole interval. A failed
        // first read skips both the wait and the second read.
        QThread::msleep(static_cast<unsigned long>(cpuIntervalMs));
        refresher.execute();
    }
    // Readability is that of the last read, so a good first read followed by a failed second read
    // counts as unreadable.
    m_readable = refresher.lastReadGood();
    m_baseMaster = data->isBaseMaster();
    m_apps = data->getRunApps();
    float total = 0;
    data->getRunProcs(m_procs, total);
    m_cpuMeasured = cpuIntervalMs > 0;

    // stable_sort keeps the store's order among rows with equal keys. Applications sort by node
    // and id; processes sort by node, application id and name.
    std::stable_sort(m_apps.begin(), m_apps.end(), [](const SApp &a, const SApp &b) {
        return a.nodeName != b.nodeName ? a.nodeName < b.nodeName : a.appId < b.appId;
    });
    std::stable_sort(m_procs.begin(), m_procs.end(), [](const SProcess &a, const SProcess &b) {
        if (a.nodeName != b.nodeName)
            return a.nodeName < b.nodeName;
        return a.appId != b.appId ? a.appId < b.appId : a.procName < b.procName;
    });
}

int CtlStatus::exitCode() const
{
    // Unreadable outranks everything else only while the platform runs. With the platform stopped,
    // the process rows decide.
    if (m_platformRunning && !m_readable)
        return Unreadable;
    const std::string host = m_host.toStdString();
    int local = 0;
    // Only this node's rows count, and the first row not running returns 3 at once. No local row
    // at all also gives 3, since 0 of 0 is not reported as all running.
    for (const SProcess &proc : m_procs) {
        if (proc.nodeName != host)
            continue;
        ++local;
        if (proc.isStartup != RUN_STATE_RUNNING)
            return SomeNotRunning;
    }
    return local > 0 ? AllRunning : SomeNotRunning;
}

QString CtlStatus::stateName(int state)
{
    switch (state) {
    case RUN_STATE_RUNNING:
        return QStringLiteral("running");
    case RUN_STATE_STOPPED:
        return QStringLiteral("stopped");
    case RUN_STATE_UNKNOWN:
        return QStringLiteral("unknown");
    default:
        return QStringLiteral("invalid");
    }
}

QString CtlStatus::roleName(int state, int isMaster, int isSlave)
{
    // Stopped, unknown and invalid states get no role; text shows this as "-" and JSON as null.
    if (state != RUN_STATE_RUNNING)
        return QString();
    if (isMaster == 1 && isSlave == 0)
        return QStringLiteral("master");
    if (isMaster == 0 && isSlave == 1)
        return QStringLiteral("standby");
    // Both flags set, neither flag set, or any value other than 0 or 1 all count as abnormal.
    return QStringLiteral("abnormal");
}

bool CtlStatus::shows(const std::string &node, bool allNodes) const
{
    // This node always shows. Another node shows only with allNodes and only when the store lists
    // it as used.
    if (node == m_host.toStdString())
        return true;
    return allNodes && DataMng::instance()->isUsedNode(node);
}

QString CtlStatus::text(bool allNodes) const
{
    QString out;
    out += QStringLiteral("node %1: platform %2, base application %3, run-state tables %4\n")
               .arg(ControlRun::printable(m_host), m_platformRunning ? QStringLiteral("running") : QStringLiteral("stopped"),
                    m_baseMaster ? QStringLiteral("master") : QStringLiteral("not master"),
                    m_readable ? QStringLiteral("readable") : QStringLiteral("unreadable"));
    out += QLatin1Char('\n') + cell(QStringLiteral("NODE"), 16) + cell(QStringLiteral("APP_ID"), 6)
        + cell(QStringLiteral("TAG"), 16) + cell(QStringLiteral("STATE"), 8) + cell(QStringLiteral("ROLE"), 8)
        + QStringLiteral("DESCRIPTION\n");
    for (const SApp &app : m_apps) {
        if (!shows(app.nodeName, allNodes))
            continue;
        const QString role = roleName(app.isActive, app.isMaster, app.isSlave);
        out += cell(fromStd(app.nodeName), 16) + cell(QString::number(app.appId), 6) + cell(fromStd(app.tagName), 16)
            + cell(stateName(app.isActive), 8) + cell(role.isEmpty() ? QStringLiteral("-") : role, 8)
            + ControlRun::printable(fromStd(app.description)) + QLatin1Char('\n');
    }
    out += QLatin1Char('\n') + cell(QStringLiteral("NODE"), 16) + cell(QStringLiteral("APP_ID"), 6)
        + cell(QStringLiteral("PROCESS"), 24) + cell(QStringLiteral("STATE"), 8) + cell(QStringLiteral("ROLE"), 8)
        + cell(QStringLiteral("PID"), 8) + cell(QStringLiteral("CPU%"), 6) + QStringLiteral("MEM_MB\n");
    // The totals count this node's rows whatever allNodes is, so the summary line is the same with
    // or without the flag.
    int local = 0;
    int running = 0;
    const std::string host = m_host.toStdString();
    for (const SProcess &proc : m_procs) {
        if (proc.nodeName == host) {
            ++local;
            running += proc.isStartup == RUN_STATE_RUNNING ? 1 : 0;
        }
        if (!shows(proc.nodeName, allNodes))
            continue;
        // The pid and CPU columns are filled only for a running row with a positive id. Memory is
        // printed for every shown row.
        const bool live = proc.isStartup == RUN_STATE_RUNNING && proc.procId > 0;
        const QString role = roleName(proc.isStartup, proc.isMaster, proc.isSlave);
        // The CPU share is scaled by 100 for the percent column, so 0.123 prints as 12.3. Without
        // a measured interval the column shows "-".
        out += cell(fromStd(proc.nodeName), 16) + cell(QString::number(proc.appId), 6)
            + cell(fromStd(proc.procName), 24) + cell(stateName(proc.isStartup), 8)
            + cell(role.isEmpty() ? QStringLiteral("-") : role, 8)
            + cell(live ? QString::number(proc.procId) : QStringLiteral("-"), 8)
            + cell(m_cpuMeasured && live ? QString::number(static_cast<double>(proc.cpu) * 100, 'f', 1) : QStringLiteral("-"), 6)
            + QString::number(static_cast<double>(proc.memory), 'f', 1) + QLatin1Char('\n');
    }
    out += QStringLiteral("\n%1 of %2 processes of this node running\n").arg(running).arg(local);
    return out;
}

QByteArray CtlStatus::json(bool allNodes) const
{
    QJsonArray apps;
    for (const SApp &app : m_apps) {
        if (!shows(app.nodeName, allNodes))
            continue;
        QJsonObject entry;
        entry.insert(QStringLiteral("node"), fromStd(app.nodeName));
        entry.insert(QStringLiteral("app_id"), app.appId);
        entry.insert(QStringLiteral("tag"), fromStd(app.tagName));
        entry.insert(QStringLiteral("description"), fromStd(app.description));
        entry.insert(QStringLiteral("state"), stateName(app.isActive));
        entry.insert(QStringLiteral("state_code"), app.isActive);
        const QString role = roleName(app.isActive, app.isMaster, app.isSlave);
        // An empty role becomes JSON null, not an empty string.
        entry.insert(QStringLiteral("role"), role.isEmpty() ? QJsonValue() : QJsonValue(role));
        apps.append(entry);
    }
    QJsonArray procs;
    int local = 0;
    int running = 0;
    const std::string host = m_host.toStdString();
    for (const SProcess &proc : m_procs) {
        if (proc.nodeName == host) {
            ++local;
            running += proc.isStartup == RUN_STATE_RUNNING ? 1 : 0;
        }
        if (!shows(proc.nodeName, allNodes))
            continue;
        QJsonObject entry;
        entry.insert(QStringLiteral("node"), fromStd(proc.nodeName));
        entry.insert(QStringLiteral("app_id"), proc.appId);
        entry.insert(QStringLiteral("name"), fromStd(proc.procName));
        entry.insert(QStringLiteral("description"), fromStd(proc.description));
        entry.insert(QStringLiteral("state"), stateName(proc.isStartup));
        entry.insert(QStringLiteral("state_code"), proc.isStartup);
        const QString role = roleName(proc.isStartup, proc.isMaster, proc.isSlave);
        entry.insert(QStringLiteral("role"), role.isEmpty() ? QJsonValue() : QJsonValue(role));
        const bool live = proc.isStartup == RUN_STATE_RUNNING && proc.procId > 0;
        // The pid is stored as a JSON number. A row that is not running, or has no id, gets null.
        entry.insert(QStringLiteral("pid"), live ? QJsonValue(static_cast<double>(proc.procId)) : QJsonValue());
        entry.insert(QStringLiteral("cpu_percent"),
                     m_cpuMeasured && live ? QJsonValue(static_cast<double>(proc.cpu) * 100) : QJsonValue());
        entry.insert(QStringLiteral("memory_mb"), static_cast<double>(proc.memory));
        procs.append(entry);
    }
    QJsonObject root;
    root.insert(QStringLiteral("node"), m_host);
    root.insert(QStringLiteral("platform_running"), m_platformRunning);
    root.insert(QStringLiteral("base_master"), m_baseMaster);
    root.insert(QStringLiteral("readable"), m_readable);
    root.insert(QStringLiteral("all_nodes"), allNodes);
    root.insert(QStringLiteral("processes_total"), local);
    root.insert(QStringLiteral("processes_running"), running);
    // exit_code carries the same verdict as exitCode(), computed from the same snapshot as the
    // arrays.
    root.insert(QStringLiteral("exit_code"), exitCode());
    root.insert(QStringLiteral("applications"), apps);
    root.insert(QStringLiteral("processes"), procs);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
