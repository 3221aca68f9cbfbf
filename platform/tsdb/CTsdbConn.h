#pragma once

#include "platform/dbms/CDbBaseApi.h"

#include <memory>

namespace tarn_dbms {

// A connection to the time-series store. This platform keeps its time
// series in a relational database: the store is a configured database
// ("connection" entries of kind "tsdb" in the database settings), and a
// connection to it is an open Qt SQL connection, owned by the thread that
// asked for it.
class CTsdbConn
{
public:
    explicit CTsdbConn(const CDbPara &para);

    // Opens the connection; with check, it must also answer a statement.
    bool connect(bool check);
    CDbBaseApi &database() { return m_db; }

private:
    CDbBaseApi m_db;
};

} // namespace tarn_dbms
