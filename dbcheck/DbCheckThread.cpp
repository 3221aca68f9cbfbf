/*
 * Runs one database check on the worker thread and takes keep-alive datagrams on the thread that
 * owns the object. run goes through four stages in order: probing the access kinds, fetching the
 * system information interface, building the result map, and connecting to each node. It checks
 * for interruption between stages, then pauses so that a run lasts at least MinimumRunMs. The
 * result map, connection states, sync flag and error texts are shared under m_mutex, and readers
 * get copies. The UDP slot only updates records already in the map, taking at most KeepAliveBatch
 * datagrams per pass.
 */
#include "dbcheck/DbCheckThread.h"

#include "dbcheck/DbCheck.h"
#include "dbcheck/DbCheckSync.h"
#include "platform/dbms/CDbApi.h"
#include "platform/dbms/CDbBaseApi.h"
#include "platform/log/LogText.h"
#include "platform/log/LogMacros.h"
#include "platform/sysinfo/KeepAliveDatagram.h"
#include "platform/tsdb/TsdbApi.h"

#include <QHostInfo>
#include <QTime>
#include <QUdpSocket>

using tarn_public::KeepAliveDatagram;
using tarn_public::SDatabaseInfo;
using tarn_public::SNodeInfo;

namespace {

// Length errors logged per second under a flood of malformed datagrams.
constexpr int LengthErrorsPerSecond = 5;
// A node in this mode gets serviceOn and enables the sync comparison for the run.
constexpr int SyncServiceMode = 4;

} // namespace

DbCheckThread::DbCheckThread(QObject *parent)
    : QThread(parent)
{
    // Paired with releaseTsdbApi in the destructor, after the run has ended.
    tarn_dbms::initTsdbApi();
}

DbCheckThread::~DbCheckThread()
{
    if (m_udp) {
        m_udp->close();
        delete m_udp;
        m_udp = nullptr;
    }
    // The run returns at its next check point, and the pause also watches this flag, so wait
    // cannot outlast the current probe by much.
    requestInterruption();
    wait();
    tarn_dbms::releaseTsdbApi();
}

bool DbCheckThread::initUdp()
{
    // Parented to the worker and deleted in the destructor; created only once.
    if (!m_udp)
        m_udp = new QUdpSocket(this);
    const quint16 port = KeepAliveDatagram::port();
    if (m_udp->state() == QAbstractSocket::BoundState)
        return true;
    // Exclusive: a second listener on this computer learns that it hears nothing.
    if (!m_udp->bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress)) {
        const QString text = tr("UDP绑定失败，端口号【%1】").arg(port);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Also set as errorText so the dialog shows it; a new run clears errorText but not
            // udpError.
            m_errorText = text;
            m_udpError = text;
        }
        LOG_ERROR("initUdp(): %s", m_udp->errorString().toUtf8().constData());
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_udpError.clear();
    }
    // UniqueConnection keeps a later successful bind of the same socket from delivering each
    // datagram twice.
    connect(m_udp, &QUdpSocket::readyRead, this, &DbCheckThread::slotReceiveNetKeepAlivedInfo, Qt::UniqueConnection);
    return true;
}

DbCheckResultMap DbCheckThread::resultMap() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resultMap;
}

std::array<int, 4> DbCheckThread::connStates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connStates;
}

bool DbCheckThread::syncEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_syncEnabled;
}

QString DbCheckThread::errorText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorText;
}

QString DbCheckThread::udpError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_udpError;
}

void DbCheckThread::setError(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorText = text;
}

QString DbCheckThread::nowText()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

// Turns an interruption into the error text "查询终止" so that the dialog can tell an aborted run from
// a finished one.
bool DbCheckThread::aborted()
{
    if (!isInterruptionRequested())
        return false;
    setError(tr("查询终止"));
    return true;
}

void DbCheckThread::run()
{
    QElapsedTimer started;
    started.start();
    // Clears only the previous run's error text; a bind failure stays in udpError.
    setError(QString());

    probeConnKinds();
    if (aborted())
        return;
    if (!tarn_public::createSysInfoInstance(m_sysInfo) || !m_sysInfo) {
        setError(tr("创建系统信息访问库失败"));
        return;
    }
    if (aborted())
        return;
    if (!buildDbList())
        return;
    if (aborted())
        return;
    if (!probeNodes())
        return;
    if (aborted())
        return;
    // Reached only when every stage succeeded; a failed stage ends the run at once without the
    // minimum duration.
    pause(started);
}

void DbCheckThread::probeConnKinds()
{
    // Kinds 0 to 2 are the relational connection types; index 3 is filled below for the
    // time-series layer. 1 means opened, -1 means failed, and 0 means not probed.
    for (int kind = 0; kind < 3; ++kind) {
        tarn_dbms::CDbApi api(static_cast<tarn_dbms::EDbConnType>(kind));
        const bool opened = api.open();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connStates[kind] = opened ? 1 : -1;
        }
        if (opened) {
            api.close();
        } else {
            LOG_DEBUG("probeConnKinds(): %d: %s", kind, tarn_public::logText(api.lastError()).c_str());
        }
    }
    boost::shared_ptr<tarn_dbms::CTsdbConn> conn = tarn_dbms::getOneUseableConn(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connStates[3] = conn ? 1 : -1;
    }
    // The connection is only a probe and is released straight away.
    conn.reset();
}

SDbCheckInfo DbCheckThread::makeRecord(const SDatabaseInfo &db) const
{
    SDbCheckInfo record;
    // Copies the base part by assigning through a base reference.
    static_cast<SDatabaseInfo &>(record) = db;
    // The QString nodeName hides the base member of the same name, so it is filled separately; it
    // becomes the map key.
    record.nodeName = QString::fromStdString(db.nodeName);
    return record;
}

void DbCheckThread::applyMode(SDbCheckInfo &record, const SNodeInfo &node)
{
    if (node.mode != SyncServiceMode)
        return;
    // The caller holds m_mutex while this writes the shared flag.
    m_syncEnabled = true;
    record.serviceOn = 1;
    record.aliveTime = nowText();
}

bool DbCheckThread::buildDbList()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared first so that a failed lookup leaves an empty map rather than the previous run's
        // records.
        m_resultMap.clear();
    }
    tarn_public::SDomainInfo domain;
    if (m_sysInfo->getDomainInfoOfHost(QHostInfo::localHostName().toUtf8().toStdString(), domain) != 0) {
        setError(tr("获取域信息失败"));
        return false;
    }
    SDatabaseInfo firstLink;
    std::vector<SDatabaseInfo> databases;
    std::vector<SDatabaseInfo> historyDatabases;
    if (m_sysInfo->getDbInfoOfDomain(domain.domainId, firstLink, databases, historyDatabases) != 0) {
        setError(tr("获取数据库信息失败"));
        return false;
    }

    // Held to the end, so keep-alive handling waits while the list is built.
    std::lock_guard<std::mutex> lock(m_mutex);
    SDbCheckInfo first = makeRecord(firstLink);
    SNodeInfo node;
    // The first-link database is listed even when its node cannot be looked up; it then just has
    // no mode applied.
    if (m_sysInfo->getNodeInfo(firstLink.nodeName, node) == 0)
        applyMode(first, node);
    first.firstLink = true;
    m_resultMap[first.nodeName] = first;

    for (const SDatabaseInfo &db : databases) {
        // The first link is already listed. A later database on the same node would replace the
        // earlier record, because the node name is the key.
        if (db.nodeName == firstLink.nodeName)
            continue;
        SDbCheckInfo record = makeRecord(db);
        // Databases whose node cannot be looked up are left out of the check.
        if (m_sysInfo->getNodeInfo(db.nodeName, node) != 0)
            continue;
        applyMode(record, node);
        m_resultMap[record.nodeName] = record;
    }
    return true;
}

bool DbCheckThread::probeNodes()
{
    bool ok = true;
    // Entries are neither added nor removed while the probes run; the
    // keep-alive handler changes other fields of them under the mutex.
    for (auto &entry : m_resultMap) {
        if (aborted())
            return false;
        SDbCheckInfo &record = entry.second;
        SNodeInfo node;
        // The remaining nodes are still probed, but the false result ends the run without the
        // pause.
        if (m_sysInfo->getNodeInfo(entry.first.toStdString(), node) != 0) {
            setError(tr("获取节点信息失败"));
            ok = false;
            continue;
        }
        // A disabled node keeps the record from buildDbList unprobed.
        if (!node.enabled)
            continue;
        const QString nodeName = QString::fromStdString(node.nodeName);
        for (int i = 1; i <= node.addrCount; ++i) {
            tarn_dbms::CDbPara para;
            if (i == 1)
                para.setHostName(QString::fromStdString(node.netInfo[1]));
            else if (i == 2)
                para.setHostName(QString::fromStdString(node.netInfo[5]));
            const QString label = QStringLiteral("%1/%2").arg(nodeName, para.getHostName());
            {
                // Each address resets these fields, so the record describes the last address
                // probed. For example, if the first address reads 40 and the second does not open,
                // the record ends with -1 and not connected.
                std::lock_guard<std::mutex> lock(m_mutex);
                record.hostLabel = label;
                record.connected = false;
                record.syncId = -1;
                record.nodeName = nodeName;
            }
            if (!DbCheck::getDbPara(record, para)) {
                setError(tr("[%1]数据库类型错误!参数错误，直接默认为数据库状态不正常").arg(label));
                continue;
            }
            tarn_dbms::CDbBaseApi api(para);
            if (api.open()) {
                const int syncId = DbCheckSync::readSyncId(api);
                // Only the write is locked, so a slow read never blocks keep-alive handling.
                std::lock_guard<std::mutex> lock(m_mutex);
                record.syncId = syncId;
                record.connected = true;
            } else {
                LOG_DEBUG("probeNodes(): %s: %s", tarn_public::logText(label).c_str(),
                          tarn_public::logText(api.lastError()).c_str());
            }
            api.close();
        }
    }
    return ok;
}

void DbCheckThread::pause(const QElapsedTimer &started)
{
    const qint64 elapsed = started.elapsed();
    // Example: a run that took 1200 ms waits 1800 ms more, while one that took 3500 ms still waits
    // 100 ms.
    const qint64 rest = elapsed < MinimumRunMs ? MinimumRunMs - elapsed : 100;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < rest && !isInterruptionRequested())
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(50, rest - timer.elapsed() + 1)));
}

void DbCheckThread::logLengthError()
{
    // Windows are one second long. Example: 8 errors in one window log 5 lines, and the count of 3
    // is logged at the first error after that window.
    if (!m_logWindow.isValid() || m_logWindow.elapsed() >= 1000) {
        if (m_suppressed > 0)
            LOG_ERROR("接收的消息长度错误: 另有%d条未记录", m_suppressed);
        m_logWindow.start();
        m_loggedInWindow = 0;
        m_suppressed = 0;
    }
    if (m_loggedInWindow < LengthErrorsPerSecond) {
        ++m_loggedInWindow;
        LOG_ERROR("接收的消息长度错误");
    } else {
        ++m_suppressed;
    }
}

void DbCheckThread::slotReceiveNetKeepAlivedInfo()
{
    // Cleared on entry so that a queued pass can queue the next one.
    m_drainQueued = false;
    if (!m_udp)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // One byte larger than a datagram, so a longer datagram reads Size+1 bytes and decode refuses
    // it instead of taking a truncated one.
    char buffer[KeepAliveDatagram::Size + 1];
    int taken = 0;
    while (m_udp->hasPendingDatagrams()) {
        if (taken == KeepAliveBatch) {
            // Leave the rest for the next pass, so that a flood never holds the window.
            if (!m_drainQueued) {
                m_drainQueued = true;
                // The queued call runs on a later event-loop pass, after m_mutex has been released
                // here.
                QMetaObject::invokeMethod(this, &DbCheckThread::slotReceiveNetKeepAlivedInfo, Qt::QueuedConnection);
            }
            return;
        }
        ++taken;
        const qint64 size = m_udp->readDatagram(buffer, sizeof buffer);
        KeepAliveDatagram::Content content;
        if (!KeepAliveDatagram::decode(buffer, size, content)) {
            logLengthError();
            continue;
        }
        // Datagrams from nodes not in the current map are ignored.
        const auto it = m_resultMap.find(content.nodeName);
        if (it == m_resultMap.end())
            continue;
        it->second.serviceOn = 1;
        it->second.aliveTime = nowText();
        // Once set, ipDrift is never cleared here; only a new run's list resets it.
        if (content.holdsFloatingAddress)
            it->second.ipDrift = true;
    }
}
