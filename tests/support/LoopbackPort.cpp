/*
 * Port 0 lets the kernel pick a free loopback port; the probe closes on return.
 */
#include "tests/support/LoopbackPort.h"

#include <QHostAddress>
#include <QTcpServer>

int LoopbackPort::unused()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
