/*
 * Answers whether an application's database is loaded by probing its CAppDbLock lock file.
 */
#include "platform/rdb/CRdbMngIntereface.h"

#include "platform/rdb/CAppDbLock.h"

namespace tarn_dbms {

bool CRdbMngIntereface::isLoadAppDb(const std::string &appName)
{
    return CAppDbLock::isHeld(appName);
}

} // namespace tarn_dbms
