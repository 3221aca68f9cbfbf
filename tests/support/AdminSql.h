#pragma once

#include <QString>

#include <functional>

class QSqlDatabase;

// One administrative statement on a throw-away connection of the test
// servers: the connection is made with the driver and set up by the caller,
// opened, used once and removed.
class AdminSql
{
public:
    static bool exec(const QString &driver, const std::function<void(QSqlDatabase &)> &setUp, const QString &sql,
                     QString *error);
};
