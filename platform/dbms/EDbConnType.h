#pragma once

namespace tarn_dbms {

// The kinds of database access that the platform offers on a node; each is
// a configured connection of the database settings (CSysInfoSettings).
enum EDbConnType {
    DB_CONN_MODEL_READ = 0,
    DB_CONN_MODEL_WRITE = 1,
    DB_CONN_HIS_READ = 2
};

} // namespace tarn_dbms
