/*
 * Opens and uses one Qt SQL connection built from a CDbPara. open() checks the type, host and
 * installed driver, registers a uniquely named Qt connection and applies driver-specific
 * time-outs; close() removes that registration again. The two query methods run only fixed
 * statements under a CRdbWatchdog watch bounded by answerBound(), and keep the reason for a
 * failure in m_error.
 */
#include "platform/dbms/CDbBaseApi.h"

#include "platform/rdb/CRdbWatchdog.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace tarn_dbms {

namespace {

// Numbers the Qt connection names across the process. Being atomic, it gives distinct names even
// to connections opened on different threads, since addDatabase() with a name already in use would
// replace that connection.
std::atomic<quint64> connectionCounter{0};

// An empty result, for example for DB_SQLSERVER or EDBType_Invalid, makes open() fail.
QString driverOf(EDbType type)
{
    switch (type) {
    case DB_MYSQL:
        return QStringLiteral("QMYSQL");
    case DB_OPENGAUSS:
    case DB_KINGBASE:
        return QStringLiteral("QPSQL");
    default:
        return QString();
    }
}

} // namespace

CDbBaseApi::CDbBaseApi(const CDbPara &para)
    : m_para(para)
{
}

CDbBaseApi::~CDbBaseApi()
{
    close();
}

bool CDbBaseApi::open()
{
    // Drops any earlier connection, so a second open() reconnects under a fresh name.
    close();
    m_error.clear();
    if (m_para.getDbType() == DB_ORACLE) {
        m_error = QStringLiteral("Oracle databases cannot be reached: this platform has no Oracle driver");
        return false;
    }
    const QString driver = driverOf(m_para.getDbType());
    if (driver.isEmpty()) {
        m_error = QStringLiteral("unsupported database type %1").arg(static_cast<int>(m_para.getDbType()));
        return false;
    }
    if (m_para.getHostName().isEmpty()) {
        m_error = QStringLiteral("no host name");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        m_error = QStringLiteral("the Qt SQL driver %1 is not installed").arg(driver);
        return false;
    }
    // Settings outside 1 to 600 seconds are clamped: 0 becomes 1 and 900 becomes 600.
    const int connectTimeout = qBound(1, m_para.getConnectTimeout(), 600);
    const int statementTimeout = qBound(1, m_para.getStatementTimeout(), 600);

    m_connectionName = QStringLiteral("tarn_dbms_%1").arg(++connectionCounter);
    m_db = QSqlDatabase::addDatabase(driver, m_connectionName);
    m_db.setHostName(m_para.getHostName());
    m_db.setPort(m_para.getPort());
    m_db.setDatabaseName(m_para.getDatabaseName());
    m_db.setUserName(m_para.getUserName());
    m_db.setPassword(m_para.getPassword());
    // statement_timeout is given in milliseconds, so a 5 s statement time-out is passed as 5000; a
    // 1 s connect time-out is raised to 2.
    if (driver == QLatin1String("QPSQL")) {
        // libpq needs at least 2 s; the server ends statements that take longer
        // than the statement time-out.
        m_db.setConnectOptions(QStringLiteral("connect_timeout=%1;options='-c statement_timeout=%2'")
                                   .arg(qMax(2, connectTimeout))
                                   .arg(statementTimeout * 1000));
    } else {
        // All three MySQL options are in seconds, so with a 5 s statement time-out each read or
        // write waits at most 5 s.
        m_db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                                              "MYSQL_OPT_WRITE_TIMEOUT=%2")
                                   .arg(connectTimeout)
                                   .arg(statementTimeout));
    }
    // The error text is taken before close() discards the handle, and the failed connection's name
    // does not stay registered.
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        close();
        return false;
    }
    if (driver == QLatin1String("QMYSQL")) {
        QSqlQuery query(m_db);
        // MariaDB's server-side limit; MySQL has no such variable, the client time-outs hold there.
        query.exec(QStringLiteral("SET SESSION max_statement_time = %1").arg(statementTimeout));
    }
    return true;
}

// For example, a statement time-out of 5 s gives 6000 ms, and 0 is clamped to 1 and gives 2000 ms.
std::chrono::milliseconds CDbBaseApi::answerBound() const
{
    // The server ends a statement after the statement time-out; a server that
    // does not answer at all (stopped, hung, a dead link) is cut off by the
    // client one second later.
    return std::chrono::milliseconds((qBound(1, m_para.getStatementTimeout(), 600) + 1) * 1000);
}

void CDbBaseApi::close()
{
    if (m_connectionName.isEmpty())
        return;
    if (m_db.isOpen())
        m_db.close();
    // The handle is released before removeDatabase(), because Qt removes a connection cleanly only
    // when no QSqlDatabase copy still refers to it.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

bool CDbBaseApi::isOpen() const
{
    return !m_connectionName.isEmpty() && m_db.isOpen();
}

QVariant CDbBaseApi::getMaxValueByCol(const QString &table, const QString &column)
{
    // Names reach the statement only from this fixed list.
    if (table != QLatin1String("dbop_list") || column != QLatin1String("ID")) {
        m_error = QStringLiteral("table or column not allowed");
        return QVariant();
    }
    if (!isOpen()) {
        m_error = QStringLiteral("not open");
        return QVariant();
    }
    QSqlQuery query(m_db);
    // The watch lasts for the statement. When it fires, the failure is reported as a time-out
    // instead of in the driver's words.
    CRdbWatchdog::Watch watch(CRdbWatchdog::postgresSocket(m_db), answerBound());
    if (!query.exec(QStringLiteral("SELECT MAX(ID) FROM dbop_list")) || !query.next()) {
        m_error = watch.fired() ? QStringLiteral("no answer within the statement time-out") : query.lastError().text();
        return QVariant();
    }
    const QVariant value = query.value(0);
    // A NULL maximum (empty table) comes back valid and null.
    return value.isValid() ? value : QVariant(QVariant::LongLong);
}

bool CDbBaseApi::ping()
{
    if (!isOpen()) {
        m_error = QStringLiteral("not open");
        return false;
    }
    QSqlQuery query(m_db);
    CRdbWatchdog::Watch watch(CRdbWatchdog::postgresSocket(m_db), answerBound());
    if (!query.exec(QStringLiteral("SELECT 1")) || !query.next()) {
        m_error = watch.fired() ? QStringLiteral("no answer within the statement time-out") : query.lastError().text();
        return false;
    }
    return true;
}

} // namespace tarn_dbms
