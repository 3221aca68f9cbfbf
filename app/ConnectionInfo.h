#pragma once

#include <QtGlobal>

// One connection that the primary instance has accepted, and how far its
// hello has come.
struct ConnectionInfo
{
    enum Stage : quint8 { AwaitHeader = 0, AwaitBody = 1, Established = 2 };

    qint64 msgLen = 0;
    quint32 instanceId = 0;
    quint8 stage = AwaitHeader;
};
