#pragma once

#include <chrono>

#include "platform/dbms/CDbPara.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace tarn_dbms {

// One connection to one database, through Qt SQL: MySQL with the QMYSQL
// driver, openGauss and Kingbase with QPSQL (both speak the PostgreSQL
// protocol). Oracle has no driver on this platform: open() fails.
//
// Every connection is bounded in time: establishing it by the connect
// time-out, each statement by the statement time-out (on the server, and
// for MySQL also on the client's reads and writes).
//
// A connection belongs to the thread that opened it; close() (or the
// destructor) must run on that thread.
class CDbBaseApi
{
public:
    explicit CDbBaseApi(const CDbPara &para);
    ~CDbBaseApi();

    CDbBaseApi(const CDbBaseApi &) = delete;
    CDbBaseApi &operator=(const CDbBaseApi &) = delete;

    bool open();
    void close();
    bool isOpen() const;

    // The largest value of a column. Only the table "dbop_list" with the
    // column "ID" is accepted. An invalid QVariant when the value cannot be
    // read (not open, not allowed, statement failed); a null one when the
    // table is empty.
    QVariant getMaxValueByCol(const QString &table, const QString &column);

    // Runs a statement that returns nothing and is known to the program
    // (not built from outside input); used to check that a connection answers.
    bool ping();

    // Why the last operation failed; never holds the password.
    QString lastError() const { return m_error; }

private:
    std::chrono::milliseconds answerBound() const;

    CDbPara m_para;
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_error;
};

} // namespace tarn_dbms
