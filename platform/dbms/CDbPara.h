/*
 * Holds the settings of one database connection as plain values behind getters and setters.
 * Nothing is checked here, so a CDbBaseApi receives exactly what was set.
 */
#pragma once

#include "platform/dbms/EDbType.h"

#include <QString>

namespace tarn_dbms {

// Parameters of one database connection, held until a CDbBaseApi uses them.
class CDbPara
{
public:
    // Seconds, used until a setter changes them.
    static constexpr int DefaultConnectTimeoutSeconds = 3;
    static constexpr int DefaultStatementTimeoutSeconds = 5;

    CDbPara() = default;

    void setHostName(const QString &host) { m_host = host; }
    QString getHostName() const { return m_host; }
    void setDatabaseName(const QString &name) { m_database = name; }
    QString getDatabaseName() const { return m_database; }
    void setUserName(const QString &user) { m_user = user; }
    QString getUserName() const { return m_user; }
    void setPassword(const QString &password) { m_password = password; }
    QString getPassword() const { return m_password; }
    void setPort(int port) { m_port = port; }
    int getPort() const { return m_port; }
    void setDbType(EDbType type) { m_type = type; }
    EDbType getDbType() const { return m_type; }

    // Time allowed to establish a connection, and for each statement.
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    int getConnectTimeout() const { return m_connectTimeout; }
    // No range is enforced here; CDbBaseApi clamps any value, zero or negative included, into 1 to
    // 600.
    void setStatementTimeout(int seconds) { m_statementTimeout = seconds; }
    int getStatementTimeout() const { return m_statementTimeout; }

private:
    QString m_host;
    QString m_database;
    QString m_user;
    QString m_password;
    // 0 until set, and passed to the driver as it stands.
    int m_port = 0;
    // An unset type stays invalid, which CDbBaseApi::open() refuses as an unsupported type.
    EDbType m_type = EDBType_Invalid;
    int m_connectTimeout = DefaultConnectTimeoutSeconds;
    int m_statementTimeout = DefaultStatementTimeoutSeconds;
};

} // namespace tarn_dbms
