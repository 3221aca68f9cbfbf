#pragma once

#include "platform/dbms/CDbPara.h"
#include "platform/sysinfo/CSysInfoSettings.h"

#include <QString>

namespace tarn_dbms {

// Connection parameters of a configured connection of the database settings.
class CDbConnFactory
{
public:
    // False with error set when its type is unknown or its credential is
    // missing from the credentials file.
    static bool makePara(const tarn_public::CSysInfoSettings &settings,
                         const tarn_public::CSysInfoSettings::Connection &conn, CDbPara &para, QString &error);
};

} // namespace tarn_dbms
