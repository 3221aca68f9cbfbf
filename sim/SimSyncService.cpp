/*
 * Sends a node's keep-alive datagrams: start sends one at once and then starts the one-second
 * timer, which sends the rest through sendOne.
 */
#include "sim/SimSyncService.h"

#include "platform/sysinfo/KeepAliveDatagram.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUdpSocket>

SimSyncService::SimSyncService(const QString &nodeName, bool holdsFloatingAddress, quint16 port, QObject *parent)
    : QObject(parent)
    , m_nodeName(nodeName)
    , m_floating(holdsFloatingAddress)
    , m_port(port)
    , m_socket(new QUdpSocket(this))
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &SimSyncService::sendOne);
}

void SimSyncService::start()
{
    sendOne();
    m_timer->start();
}

void SimSyncService::sendOne()
{
    // The pre-increment makes the first datagram carry sequence 1, so sent() equals the number
    // sent so far.
    const QByteArray datagram = tarn_public::KeepAliveDatagram::encode(
        m_nodeName, m_floating, ++m_sequence, static_cast<quint32>(QCoreApplication::applicationPid()));
    m_socket->writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), m_port);
}
