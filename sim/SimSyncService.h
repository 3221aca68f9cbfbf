#pragma once

#include <QObject>
#include <QString>

class QUdpSocket;
class QTimer;

// The synchronisation service of a database node, as far as others see it:
// once a second it sends the keep-alive datagram (KeepAliveDatagram) with its
// node name and floating-address flag to the keep-alive port of this
// computer's loopback address, and nowhere else.
class SimSyncService : public QObject
{
    Q_OBJECT

public:
    SimSyncService(const QString &nodeName, bool holdsFloatingAddress, quint16 port, QObject *parent = nullptr);

    void start();
    quint32 sent() const { return m_sequence; }

private:
    void sendOne();

    QString m_nodeName;
    bool m_floating;
    quint16 m_port;
    quint32 m_sequence = 0;
    QUdpSocket *m_socket;
    QTimer *m_timer;
};
