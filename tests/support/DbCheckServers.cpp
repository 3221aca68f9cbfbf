/*
 * Brings up the database servers of the database check's tests in order, fills each one with a
 * dbop_list table of consecutive IDs, and hands their users' passwords to a test home.
 */
#include "tests/support/DbCheckServers.h"
#include "tests/support/LoopbackPort.h"

#include "tests/support/DbCheckHome.h"

#include <QTcpServer>

namespace {

bool fillPg(PgServer &server, int maxId, QString &error)
{
    QString why;
    // Stops at the first failing statement. For maxId 97 the table holds IDs 1 to 97, and the test
    // user may only read it.
    const bool ok = server.adminExec(QStringLiteral("CREATE TABLE dbop_list (ID bigint PRIMARY KEY, op text)"), &why)
        && server.adminExec(QStringLiteral("INSERT INTO dbop_list SELECT g, 'op' FROM generate_series(1, %1) g").arg(maxId),
                            &why)
        && server.adminExec(QStringLiteral("GRANT SELECT ON dbop_list TO %1").arg(server.user()), &why);
    if (!ok)
        error = QStringLiteral("PostgreSQL table: %1").arg(why);
    return ok;
}

} // namespace

bool DbCheckServers::start(bool withMariaDb)
{
    if (!pg1.start() || !pg2.start()) {
        m_error = pg1.errorString() + pg2.errorString();
        return false;
    }
    // The first failing fill leaves its message in m_error, and pg2 is then not filled.
    if (!fillPg(pg1, pgMax1, m_error) || !fillPg(pg2, pgMax2, m_error))
        return false;
    if (withMariaDb) {
        QString why;
        if (!maria.start()) {
            m_error = maria.errorString();
            return false;
        }
        // seq_1_to_N is MariaDB's sequence table, so for mariaMax 100 the rows are 1 to 100.
        if (!maria.adminExec(QStringLiteral("CREATE TABLE %1.dbop_list (ID BIGINT PRIMARY KEY)").arg(maria.database()), &why)
            || !maria.adminExec(QStringLiteral("INSERT INTO %1.dbop_list SELECT seq FROM %1.seq_1_to_%2")
                                    .arg(maria.database())
                                    .arg(mariaMax),
                                &why)) {
            m_error = QStringLiteral("MariaDB table: %1").arg(why);
            return false;
        }
    }
    // The probe server of unused() is gone on return, so nothing listens on this port.
    closedPort = LoopbackPort::unused();
    return true;
}

void DbCheckServers::addCredentials(DbCheckHome &home) const
{
    home.credential(QStringLiteral("pg1"), pg1.password());
    home.credential(QStringLiteral("pg2"), pg2.password());
    home.credential(QStringLiteral("maria"), maria.password());
}
