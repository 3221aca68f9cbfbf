/*
 * Turns one configured connection of the database settings into CDbPara, with the password looked
 * up in the settings by the connection's credential. The time-outs are left at the CDbPara
 * defaults.
 */
#include "platform/dbms/CDbConnFactory.h"

namespace tarn_dbms {

bool CDbConnFactory::makePara(const tarn_public::CSysInfoSettings &settings,
                              const tarn_public::CSysInfoSettings::Connection &conn, CDbPara &para, QString &error)
{
    // The settings number products as the system information does: 1 Oracle,
    // 2 MySQL, 3 openGauss, 4 Kingbase.
    static const EDbType types[] = {DB_ORACLE, DB_MYSQL, DB_OPENGAUSS, DB_KINGBASE};
    // The range check keeps the index inside the table: type 3 reads types[2], which is
    // DB_OPENGAUSS.
    if (conn.dbType < 1 || conn.dbType > 4) {
        error = QStringLiteral("unknown database type %1").arg(conn.dbType);
        return false;
    }
    // para is written only after both checks pass, so a failure leaves it unchanged.
    QString password;
    if (!settings.password(conn.credential, password)) {
        error = QStringLiteral("the credentials file has no line %1").arg(conn.credential);
        return false;
    }
    para.setHostName(conn.host);
    para.setPort(conn.port);
    para.setDatabaseName(conn.serviceName);
    para.setUserName(conn.userName);
    para.setPassword(password);
    para.setDbType(types[conn.dbType - 1]);
    return true;
}

} // namespace tarn_dbms
