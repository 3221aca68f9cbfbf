/*
 * Wraps one database connection to the time-series store, which connect opens and, if asked,
 * pings.
 */
#include "platform/tsdb/CTsdbConn.h"

namespace tarn_dbms {

CTsdbConn::CTsdbConn(const CDbPara &para)
    : m_db(para)
{
}

bool CTsdbConn::connect(bool check)
{
    if (!m_db.open())
        return false;
    return !check || m_db.ping();
}

} // namespace tarn_dbms
