/*
 * Runs one SQL statement on a connection that exists only for this call: it is registered under a
 * fresh unique name, configured by the caller's callback, opened, used, closed and removed.
 */
#include "tests/support/AdminSql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

bool AdminSql::exec(const QString &driver, const std::function<void(QSqlDatabase &)> &setUp, const QString &sql,
                    QString *error)
{
    const QString name = QStringLiteral("test_admin_") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        setUp(db);
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(sql);
            if (!ok && error)
                *error = query.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    // Removal comes after the block so that no QSqlDatabase handle on the connection is still
    // alive when Qt drops it.
    QSqlDatabase::removeDatabase(name);
    return ok;
}
