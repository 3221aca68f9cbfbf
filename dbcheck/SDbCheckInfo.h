#pragma once

#include "platform/sysinfo/SDatabaseInfo.h"

#include <QString>

// The database check's record of one database node: the database as the
// system information gives it, and what the check found.
struct SDbCheckInfo : public tarn_public::SDatabaseInfo
{
    QString hostLabel;          // "node/address" of the last address probed
    bool firstLink = false;     // the domain's first-link database
    bool connected = false;     // a connection opened at the last address probed
    QString nodeName;           // the node name, also the key of the result map
    int syncId = 0;             // sync ID read at the last address probed; -1: not read
    bool ipDrift = false;       // the node holds the floating address
    int serviceOn = 0;          // 1: the node's synchronisation service was seen alive
    QString aliveTime;          // "hh:mm:ss" when it was last seen alive
};

#include <map>

// The records of a check by node name, in ascending order of the name.
using DbCheckResultMap = std::map<QString, SDbCheckInfo>;
