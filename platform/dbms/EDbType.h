#pragma once

namespace tarn_dbms {

// Database products. openGauss and Kingbase speak the PostgreSQL protocol.
enum EDbType {
    EDBType_Invalid = -1,
    DB_ORACLE = 0,
    DB_MYSQL = 1,
    DB_SQLSERVER = 2,
    DB_OPENGAUSS = 3,
    DB_KINGBASE = 4
};

} // namespace tarn_dbms
