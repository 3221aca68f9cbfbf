#pragma once

#include <string>

namespace tarn_dbms {

// The local real-time database manager, as far as the launcher asks it.
class CRdbMngIntereface
{
public:
    // True while the local real-time database has the application's
    // database loaded (see CAppDbLock).
    static bool isLoadAppDb(const std::string &appName);
};

} // namespace tarn_dbms
