#pragma once

#include "platform/rdb/CRdbSettings.h"
#include "platform/rdb/RdbRet.h"
#include "platform/rdb/RdbUpdate.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace tarn_dbms {

// Client of the real-time database: reads whole run-state tables and updates
// their rows. The database is the one named by the platform settings
// (CRdbSettings): an SQLite file in the platform home, shared by the processes
// of this node, or a PostgreSQL server shared by several nodes.
//
// Each client has its own database connection. It is opened by the first
// call after connect() and belongs to the thread that opened it; a call from
// another thread closes it and opens a new one there, so a client may be
// handed from one thread to another, but must not be used by two at once.
// After a failed call the connection is closed and the next call opens it again.
// An SQLite connection is also opened again when the file at the path is no
// longer the one it opened (deleted or replaced); a file that this user may
// not write is opened read-only. A PostgreSQL server gets a few seconds to
// connect and a few seconds to answer each call (CRdbWatchdog); a server that
// stays silent fails the call.
//
// Tables that are missing are made when the connection opens; tables that
// are there are used as they are, so a role that may only select, insert and
// update their rows serves.
//
// Table and column names must be those of CRdbSchema; every value is passed
// to the database as a bound parameter.
//
// An SQLite client keeps the answer of each read: while the file's data
// version (PRAGMA data_version) shows no change by another connection and
// this client wrote nothing, the same read is answered from it.
class CRdbNetApi
{
public:
    CRdbNetApi();
    ~CRdbNetApi();

    CRdbNetApi(const CRdbNetApi &) = delete;
    CRdbNetApi &operator=(const CRdbNetApi &) = delete;

    // Chooses the database of the domain and application (read from the
    // platform settings now) and drops any open connection. Opening happens
    // at the next call, where a failure shows.
    void connect(int domainId, int appId);

    // Every row of the table, one record each, with the given columns in the
    // given order. Rows come ordered by the table's key columns unless
    // bUnordered; bDistinct collapses equal rows. On failure ret has a record
    // count of -1.
    bool queryTotal(const std::string &tableName, const std::vector<std::string> &columns,
                    tarn_idlfile::RdbRet &ret, bool bUnordered, bool bDistinct);

    // Writes the request's values into every row that its conditions select
    // (no row selected is a success). With bInsertIfNone, when no row is
    // selected a new row is inserted from the conditions (which must then all
    // be equalities joined by AND) and the values.
    bool update(const tarn_idlfile::RdbUpdate &request, bool bInsertIfNone);

    // The platform's own programs (the simulated platform's processes and
    // control program) reach the tables whether or not this computer has the
    // database loaded; every other client fails while it has not
    // (CRdbSettings::requiredLoad).
    void setPlatformInternal(bool internal) { m_platformInternal = internal; }

    // Text of the last failure.
    std::string getErr() const;

    int domainId() const { return m_domainId; }
    int appId() const { return m_appId; }

private:
    bool ensureOpen();
    bool databaseLoaded();
    bool openConnection();
    bool openSqlite();
    bool openPostgres();
    bool prepareSchema();
    bool tableExists(QSqlQuery &query, const char *name, bool &exists);
    bool fileReplaced() const;
    bool isSqlite() const;
    // The PostgreSQL connection's socket, -1 for SQLite.
    int socketFd() const;
    void closeConnection();
    bool fail(const std::string &text);
    // The data version of the SQLite file; false when it cannot be read.
    bool dataVersion(qint64 &version);

    const QString m_connectionName;
    QSqlDatabase m_db;
    bool m_added = false;
    std::thread::id m_owner;
    bool m_readOnly = false;
    bool m_immutable = false;
    // The SQLite file that the connection opened.
    struct stat m_file {};
    bool m_fileKnown = false;

    bool m_connectCalled = false;
    int m_domainId = 0;
    int m_appId = 0;
    CRdbSettings m_settings;
    bool m_settingsOk = false;
    std::string m_settingsError;
    std::string m_err;
    bool m_platformInternal = false;
    // Answers of reads (by statement) and the data version they were read at.
    std::map<std::string, tarn_idlfile::RdbRet> m_answers;
    qint64 m_answersVersion = -1;
};

} // namespace tarn_dbms
