#pragma once

#include "tests/support/MariaDbServer.h"
#include "tests/support/PgServer.h"

#include <QString>

class DbCheckHome;

// The database nodes of the database check's tests, started as real servers
// on loopback: two PostgreSQL servers (openGauss / Kingbase nodes) whose
// table dbop_list holds IDs up to pgMax1 and pgMax2, and a MariaDB server
// (a MySQL node) with IDs up to mariaMax. closedPort is a loopback port where
// nothing listens.
class DbCheckServers
{
public:
    static constexpr int pgMax1 = 100;
    static constexpr int pgMax2 = 97;
    static constexpr int mariaMax = 100;

    // False with errorString() set when a server does not come up.
    bool start(bool withMariaDb = true);
    QString errorString() const { return m_error; }

    PgServer pg1;
    PgServer pg2;
    MariaDbServer maria;
    int closedPort = 0;

    // Credentials "pg1", "pg2" and "maria" of the servers' users.
    void addCredentials(DbCheckHome &home) const;

private:
    QString m_error;
};
