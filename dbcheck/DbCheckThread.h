#pragma once

#include "dbcheck/SDbCheckInfo.h"
#include "platform/sysinfo/CSysInfoInterface.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <array>
#include <mutex>

class QUdpSocket;

// The background worker of the database check. One run probes the four
// kinds of database access of this node, lists the database nodes of this
// computer's domain and connects to each at each of its addresses, reading
// its sync ID. Keep-alive datagrams of the nodes' synchronisation services
// (KeepAliveDatagram) are taken on the thread that made the worker, at any
// time, and mark the nodes of the current result map.
//
// The dialog reads the results only after the thread's finished signal.
// An interruption request ends a run at its next check point with
// "查询终止"; the pause at the end of a run ends early on one.
class DbCheckThread : public QThread
{
    Q_OBJECT

public:
    // Keep-alive datagrams taken per event-loop pass; more wait for the next pass.
    static constexpr int KeepAliveBatch = 256;
    // A run lasts at least this long, so that keep-alive datagrams can arrive.
    static constexpr int MinimumRunMs = 3000;

    explicit DbCheckThread(QObject *parent = nullptr);
    // Requests an interruption, waits for a running run (it ends at its next
    // check point; every probe is bounded by its connection's time-outs) and
    // releases the time-series layer.
    ~DbCheckThread() override;

    // Binds the keep-alive socket (once) to the keep-alive port on all local
    // addresses; false with errorText and udpError set when that fails.
    bool initUdp();

    // Copies taken under the worker's lock.
    DbCheckResultMap resultMap() const;
    std::array<int, 4> connStates() const;
    bool syncEnabled() const;
    QString errorText() const;
    // The bind failure of initUdp, which no run clears; empty when bound.
    QString udpError() const;

public slots:
    void slotReceiveNetKeepAlivedInfo();

protected:
    void run() override;

private:
    bool aborted();
    void setError(const QString &text);
    void probeConnKinds();
    bool buildDbList();
    bool probeNodes();
    void pause(const QElapsedTimer &started);
    void logLengthError();
    SDbCheckInfo makeRecord(const tarn_public::SDatabaseInfo &db) const;
    void applyMode(SDbCheckInfo &record, const tarn_public::SNodeInfo &node);
    static QString nowText();

    boost::shared_ptr<tarn_public::CSysInfoInterface> m_sysInfo;
    // Guards the results below, which the worker writes and the thread that
    // made it reads (a std::mutex, so that race checkers see the order).
    mutable std::mutex m_mutex;
    std::array<int, 4> m_connStates{{0, 0, 0, 0}};
    DbCheckResultMap m_resultMap;
    bool m_syncEnabled = false;
    QUdpSocket *m_udp = nullptr;
    QString m_errorText;
    QString m_udpError;
    bool m_drainQueued = false;
    QElapsedTimer m_logWindow;
    int m_loggedInWindow = 0;
    int m_suppressed = 0;
};
