// The platform layer behind the database check: system information from the
// platform home, relational access through Qt SQL against real servers, the
// time-series stand-in and the owner-only credentials file.
#include "dbcheck/DbCheckSync.h"
#include "platform/dbms/CDbApi.h"
#include "platform/dbms/CDbBaseApi.h"
#include "platform/sysinfo/CSysInfoInterface.h"
#include "platform/sysinfo/CSysInfoSettings.h"
#include "platform/tsdb/TsdbApi.h"
#include "tests/support/DbCheckHome.h"
#include "tests/support/DbCheckServers.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QTcpServer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarn_dbms;

// Exercises the platform's database layer. initTestCase starts the servers of DbCheckServers once,
// and every slot shares them. The para() helpers turn a server's host, port, database and login
// into a CDbPara for CDbBaseApi, and DbCheckSync::readSyncId is expected to return the maximum ID
// of dbop_list, 0 for an empty table, or -1 when nothing can be read. Other slots write a platform
// home through TestHome and DbCheckHome, so that CDbApi, the time-series API and CSysInfoInterface
// read their settings and credentials file from it.
class TestDbAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void syncIdFromEachProduct_data();
    void syncIdFromEachProduct();
    void onlyTheAllowedTableAndColumn();
    void missingAndEmptyTable();
    void failuresCostSeconds_data();
    void failuresCostSeconds();
    void stoppedServerIsCutOff();
    void connectionKindsAndTimeSeries();
    void systemInformation();
    void credentialsFileRules_data();
    void credentialsFileRules();

private:
    CDbPara para(const PgServer &server, EDbType type) const;
    CDbPara para(const MariaDbServer &server) const;

    // Shared by all slots, so changes one slot makes to pg2, such as the table created in its
    // postgres database, stay for later slots.
    DbCheckServers m_servers;
};

void TestDbAccess::initTestCase()
{
    // A server that fails to start aborts every slot, with the helper's error in the message.
    QVERIFY2(m_servers.start(), qPrintable(m_servers.errorString()));
}

CDbPara TestDbAccess::para(const PgServer &server, EDbType type) const
{
    CDbPara p;
    p.setHostName(server.host());
    p.setPort(server.port());
    p.setDatabaseName(server.database());
    p.setUserName(server.user());
    p.setPassword(server.password());
    // Only the type differs between the PostgreSQL rows, so openGauss and Kingbase both talk to
    // the same PostgreSQL server.
    p.setDbType(type);
    return p;
}

CDbPara TestDbAccess::para(const MariaDbServer &server) const
{
    CDbPara p;
    p.setHostName(server.host());
    p.setPort(server.port());
    p.setDatabaseName(server.database());
    p.setUserName(server.user());
    p.setPassword(server.password());
    // The MariaDB server is always reached as DB_MYSQL.
    p.setDbType(DB_MYSQL);
    return p;
}

void TestDbAccess::syncIdFromEachProduct_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("expected");
    // Servers are numbered 1 and 2 for PostgreSQL and 3 for MariaDB, and each row expects that
    // server's stored maximum.
    QTest::newRow("openGauss on the first server") << 1 << int(DB_OPENGAUSS) << DbCheckServers::pgMax1;
    QTest::newRow("Kingbase on the first server") << 1 << int(DB_KINGBASE) << DbCheckServers::pgMax1;
    QTest::newRow("openGauss on the second server") << 2 << int(DB_OPENGAUSS) << DbCheckServers::pgMax2;
    QTest::newRow("MySQL on MariaDB") << 3 << int(DB_MYSQL) << DbCheckServers::mariaMax;
}

void TestDbAccess::syncIdFromEachProduct()
{
    QFETCH(int, server);
    QFETCH(int, type);
    QFETCH(int, expected);
    // Any number other than 1 or 2 falls through to MariaDB.
    const CDbPara p = server == 1 ? para(m_servers.pg1, EDbType(type))
        : server == 2             ? para(m_servers.pg2, EDbType(type))
                                  : para(m_servers.maria);
    CDbBaseApi api(p);
    QVERIFY2(api.open(), qPrintable(api.lastError()));
    QCOMPARE(DbCheckSync::readSyncId(api), expected);
    api.close();
    QVERIFY(!api.isOpen());

    CDbPara wrong = p;
    // One extra character makes the password wrong. The error must not echo it, and readSyncId on
    // the unopened connection gives -1.
    wrong.setPassword(p.getPassword() + QStringLiteral("x"));
    CDbBaseApi refused(wrong);
    QVERIFY(!refused.open());
    QVERIFY(!refused.lastError().contains(wrong.getPassword()));
    QCOMPARE(DbCheckSync::readSyncId(refused), -1);
}

void TestDbAccess::onlyTheAllowedTableAndColumn()
{
    CDbBaseApi api(para(m_servers.pg1, DB_OPENGAUSS));
    QVERIFY(api.open());
    // Only table dbop_list with column ID is read. A system table, an appended statement, an
    // upper-case name, an injected column and another column each give an invalid result.
    QVERIFY(api.getMaxValueByCol(QStringLiteral("dbop_list"), QStringLiteral("ID")).isValid());
    const QStringList tables{QStringLiteral("pg_authid"), QStringLiteral("dbop_list; DROP TABLE dbop_list"),
                             QStringLiteral("DBOP_LIST")};
    for (const QString &table : tables)
        QVERIFY(!api.getMaxValueByCol(table, QStringLiteral("ID")).isValid());
    QVERIFY(!api.getMaxValueByCol(QStringLiteral("dbop_list"), QStringLiteral("ID) FROM pg_authid --")).isValid());
    QVERIFY(!api.getMaxValueByCol(QStringLiteral("dbop_list"), QStringLiteral("op")).isValid());
    // The refused calls leave the connection usable, and the allowed read still returns the first
    // server's maximum.
    QCOMPARE(DbCheckSync::readSyncId(api), DbCheckServers::pgMax1);
}

void TestDbAccess::missingAndEmptyTable()
{
    // The server's own database "postgres" has no dbop_list until it is made here.
    CDbPara p = para(m_servers.pg2, DB_OPENGAUSS);
    // pg2's "postgres" database lacks dbop_list at first, so the read gives -1, the answer for a
    // missing table.
    p.setDatabaseName(QStringLiteral("postgres"));
    {
        CDbBaseApi api(p);
        QVERIFY2(api.open(), qPrintable(api.lastError()));
        QCOMPARE(DbCheckSync::readSyncId(api), -1);
    }
    QString error;
    // The admin login creates the table in the postgres database and grants the test user read
    // access.
    QVERIFY2(m_servers.pg2.adminExec(QStringLiteral("CREATE TABLE dbop_list (ID bigint); GRANT SELECT ON dbop_list TO %1")
                                         .arg(m_servers.pg2.user()),
                                     &error, QStringLiteral("postgres")),
             qPrintable(error));
    CDbBaseApi api(p);
    QVERIFY(api.open());
    // An empty table reads as 0, not -1.
    QCOMPARE(DbCheckSync::readSyncId(api), 0);
    // 5000000000 is above 2147483647, so the maximum read next cannot be returned as an int.
    QVERIFY(m_servers.pg2.adminExec(QStringLiteral("INSERT INTO dbop_list VALUES (5000000000)"), &error,
                                    QStringLiteral("postgres")));
    QCOMPARE(DbCheckSync::readSyncId(api), 0); // does not fit 32 bits
}

void TestDbAccess::failuresCostSeconds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("silent");
    // Silent rows point at a local listener that accepts but never replies; the other rows use a
    // port nobody listens on, and the Oracle row must also name Oracle in its error.
    QTest::newRow("openGauss, nothing listens") << int(DB_OPENGAUSS) << false;
    QTest::newRow("MySQL, nothing listens") << int(DB_MYSQL) << false;
    QTest::newRow("openGauss, a server that never answers") << int(DB_OPENGAUSS) << true;
    QTest::newRow("MySQL, a server that never answers") << int(DB_MYSQL) << true;
    QTest::newRow("Oracle") << int(DB_ORACLE) << false;
}

void TestDbAccess::failuresCostSeconds()
{
    QFETCH(int, type);
    QFETCH(bool, silent);
    // The kernel completes connections to the listener; nobody ever speaks.
    QTcpServer listener;
    if (silent)
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    CDbPara p;
    p.setHostName(QStringLiteral("127.0.0.1"));
    // serverPort() gives the port the system picked for the port-0 listen.
    p.setPort(silent ? listener.serverPort() : m_servers.closedPort);
    p.setDatabaseName(QStringLiteral("sysdb"));
    p.setUserName(QStringLiteral("nodedeck"));
    p.setDbType(EDbType(type));
    QElapsedTimer timer;
    timer.start();
    CDbBaseApi api(p);
    QVERIFY(!api.open());
    // Each failure must come back within 20 s, whether the connection is refused at once or met by
    // silence.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!api.lastError().isEmpty());
    if (type == DB_ORACLE)
        QVERIFY(api.lastError().contains(QStringLiteral("Oracle")));
    QCOMPARE(DbCheckSync::readSyncId(api), -1);

    CDbPara noHost = p;
    // An empty host name must fail as well.
    noHost.setHostName(QString());
    CDbBaseApi none(noHost);
    QVERIFY(!none.open());
}

// A server that took the connection and then stops answering (SIGSTOP): the
// kernel keeps the link alive, so only the client can end the wait.
void TestDbAccess::stoppedServerIsCutOff()
{
    CDbPara p = para(m_servers.pg2, DB_OPENGAUSS);
    // The timeout is set on this connection before the freeze; the read and the ping below must
    // each end within 10 s although the frozen server never replies.
    p.setStatementTimeout(1);
    CDbBaseApi api(p);
    QVERIFY2(api.open(), qPrintable(api.lastError()));
    // The freeze comes after open(), so what is tested is the read and the ping over an
    // established link.
    QVERIFY(m_servers.pg2.freeze());
    QElapsedTimer clock;
    clock.start();
    const QVariant maximum = api.getMaxValueByCol(QStringLiteral("dbop_list"), QStringLiteral("ID"));
    const qint64 readMs = clock.elapsed();
    clock.restart();
    const bool pinged = api.ping();
    const qint64 pingMs = clock.elapsed();
    // Thawed before any check, so a failing QVERIFY cannot leave pg2 frozen for later slots.
    m_servers.pg2.thaw();
    QVERIFY(!maximum.isValid());
    QVERIFY(!pinged);
    QVERIFY2(readMs < 10000 && pingMs < 10000, qPrintable(QStringLiteral("%1 ms, %2 ms").arg(readMs).arg(pingMs)));
}

void TestDbAccess::connectionKindsAndTimeSeries()
{
    TestHome home;
    QVERIFY(home.isValid());
    DbCheckHome db;
    m_servers.addCredentials(db);
    const QString local = QStringLiteral("127.0.0.1");
    // model_read points at pg1, model_write at the closed port, and history_read at MariaDB; the
    // two tsdb entries are its ordered candidates.
    db.connection(QStringLiteral("model_read"), local, 3, m_servers.pg1.database(), m_servers.pg1.port(),
                  m_servers.pg1.user(), QStringLiteral("pg1"));
    db.connection(QStringLiteral("model_write"), local, 3, m_servers.pg1.database(), m_servers.closedPort,
                  m_servers.pg1.user(), QStringLiteral("pg1"));
    db.connection(QStringLiteral("history_read"), local, 2, m_servers.maria.database(), m_servers.maria.port(),
                  m_servers.maria.user(), QStringLiteral("maria"));
    // The first candidate of the store is down; the second serves.
    db.connection(QStringLiteral("tsdb"), local, 3, m_servers.pg2.database(), m_servers.closedPort,
                  m_servers.pg2.user(), QStringLiteral("pg2"));
    db.connection(QStringLiteral("tsdb"), local, 4, m_servers.pg2.database(), m_servers.pg2.port(),
                  m_servers.pg2.user(), QStringLiteral("pg2"));
    QVERIFY(db.write(home, 6034));

    CDbApi read(DB_CONN_MODEL_READ);
    CDbApi write(DB_CONN_MODEL_WRITE);
    CDbApi history(DB_CONN_HIS_READ);
    QVERIFY2(read.open(), qPrintable(read.lastError()));
    // model_write fails because nothing listens on its port.
    QVERIFY(!write.open());
    QVERIFY2(history.open(), qPrintable(history.lastError()));

    QVERIFY(!getOneUseableConn(true)); // the layer is not up
    QVERIFY(initTsdbApi());
    // Two init calls need two releases: after the first release a connection is still handed out,
    // after the second none is.
    QVERIFY(initTsdbApi());
    boost::shared_ptr<CTsdbConn> conn = getOneUseableConn(true);
    QVERIFY(conn);
    // The connection handed out reaches pg2, as its maximum shows, so the closed first candidate
    // was skipped.
    QCOMPARE(DbCheckSync::readSyncId(conn->database()), DbCheckServers::pgMax2);
    conn.reset();
    releaseTsdbApi();
    QVERIFY(getOneUseableConn(true)); // still held by the first user
    releaseTsdbApi();
    QVERIFY(!getOneUseableConn(true));

    // Without settings nothing is reachable.
    QVERIFY(home.removeFile(QStringLiteral("conf/platform/sysinfo.xml")));
    // With sysinfo.xml gone, read cannot open again and the time-series layer cannot start;
    // releaseTsdbApi is still called after the failed init.
    QVERIFY(!read.open());
    QVERIFY(!initTsdbApi());
    releaseTsdbApi();
}

void TestDbAccess::systemInformation()
{
    TestHome home;
    DbCheckHome db;
    // One named credential "a". db-a's database refers to it and db-b's refers to none, so db-b's
    // password stays empty.
    db.credential(QStringLiteral("a"), QStringLiteral("secret-a"));
    db.node(QStringLiteral("db-a"), 4, {QStringLiteral("10.0.0.1"), QStringLiteral("10.1.0.1")});
    // db-b is a disabled node with a single address.
    db.node(QStringLiteral("db-b"), 0, {QStringLiteral("10.0.0.2")}, false);
    db.database(QStringLiteral("db-b"), 3, QStringLiteral("s"), 5432, QStringLiteral("u"), QString());
    db.database(QStringLiteral("db-a"), 4, QStringLiteral("sysdb"), 5433, QStringLiteral("nd"), QStringLiteral("a"), true);
    QVERIFY(db.write(home, 6034));

    boost::shared_ptr<tarn_public::CSysInfoInterface> info;
    QVERIFY(tarn_public::createSysInfoInstance(info));
    QVERIFY(info);
    tarn_public::SDomainInfo domain;
    // The local host belongs to domain 1; an unknown host gives a nonzero result.
    QCOMPARE(info->getDomainInfoOfHost(QHostInfo::localHostName().toStdString(), domain), 0);
    QCOMPARE(domain.domainId, 1);
    QVERIFY(info->getDomainInfoOfHost("no-such-host", domain) != 0);

    tarn_public::SDatabaseInfo first;
    std::vector<tarn_public::SDatabaseInfo> list, history;
    QCOMPARE(info->getDbInfoOfDomain(1, first, list, history), 0);
    // db-a's database, marked by the final true, comes back as first although db-b's was written
    // earlier; list holds both, db-b's at index 0.
    QCOMPARE(first.nodeName, std::string("db-a"));
    QCOMPARE(first.dbType, 4);
    QCOMPARE(first.port, 5433);
    QCOMPARE(first.password, std::string("secret-a"));
    QCOMPARE(list.size(), size_t(2));
    QCOMPARE(list.at(0).nodeName, std::string("db-b"));
    QVERIFY(list.at(0).password.empty());
    QVERIFY(info->getDbInfoOfDomain(2, first, list, history) != 0);

    tarn_public::SNodeInfo node;
    QCOMPARE(info->getNodeInfo("db-a", node), 0);
    QCOMPARE(node.mode, 4);
    QVERIFY(node.enabled);
    QCOMPARE(node.addrCount, 2);
    // The two addresses of db-a are expected in netInfo slots 1 and 5.
    QCOMPARE(node.netInfo[1], std::string("10.0.0.1"));
    QCOMPARE(node.netInfo[5], std::string("10.1.0.1"));
    QCOMPARE(info->getNodeInfo("db-b", node), 0);
    QVERIFY(!node.enabled);
    QCOMPARE(node.addrCount, 1);
    // An unknown node gives a nonzero result.
    QVERIFY(info->getNodeInfo("db-c", node) != 0);
}

void TestDbAccess::credentialsFileRules_data()
{
    // shape selects how the credentials file is altered before loading; accepted is the expected
    // result of both load() and createSysInfoInstance().
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("owner-only file") << "ok" << true;
    // A missing file is accepted and just means no passwords.
    QTest::newRow("missing file: no passwords") << "missing" << true;
    QTest::newRow("readable by the group") << "group" << false;
    QTest::newRow("readable by others") << "other" << false;
    QTest::newRow("symbolic link to an owner-only file") << "symlink" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("another user's file") << "foreign" << false;
    QTest::newRow("line without a name") << "malformed" << false;
}

void TestDbAccess::credentialsFileRules()
{
    QFETCH(QString, shape);
    QFETCH(bool, accepted);
    TestHome home;
    DbCheckHome db;
    const QString secret = QStringLiteral("s3cret value");
    db.credential(QStringLiteral("a"), secret);
    db.node(QStringLiteral("db-a"), 4, {QStringLiteral("127.0.0.1")});
    db.database(QStringLiteral("db-a"), 3, QStringLiteral("s"), 5432, QStringLiteral("u"), QStringLiteral("a"), true);
    QVERIFY(db.write(home, 6034));
    const QString path = home.path(QStringLiteral("conf/platform/db.credentials"));
    const QByteArray file = QFile::encodeName(path);
    // "ok" leaves the file exactly as db.write made it.
    if (shape == QLatin1String("missing")) {
        QVERIFY(QFile::remove(path));
    } else if (shape == QLatin1String("group") || shape == QLatin1String("other")) {
        // 0640 and 0604 each add a single read bit outside the owner.
        QVERIFY(::chmod(file.constData(), shape == QLatin1String("group") ? 0640 : 0604) == 0);
    } else if (shape == QLatin1String("symlink")) {
        const QString target = home.path(QStringLiteral("conf/platform/real.credentials"));
        // The real file keeps its owner-only mode; only the configured path becomes a link, and
        // that must still be refused.
        QVERIFY(QFile::rename(path, target));
        QVERIFY(QFile::link(target, path));
    } else if (shape == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(path));
        // Opening a FIFO for reading waits for a writer, so the 5 s check below catches a loader
        // that opens it without looking first.
        QVERIFY(::mkfifo(file.constData(), 0600) == 0);
    } else if (shape == QLatin1String("foreign")) {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        // Gives the file a uid and gid other than the test's; only root may chown.
        QVERIFY(::chown(file.constData(), 65534, 65534) == 0);
    } else if (shape == QLatin1String("malformed")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The secret alone on a line, with no name before it; load must fail without quoting it.
        f.write(secret.toUtf8() + "\n");
    }
    tarn_public::CSysInfoSettings settings;
    std::string error;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(settings.load(error), accepted);
    QVERIFY(timer.elapsed() < 5000); // a FIFO never blocks
    // Whatever the shape, the error text must not contain the secret.
    QVERIFY(QString::fromStdString(error).indexOf(secret) < 0);
    boost::shared_ptr<tarn_public::CSysInfoInterface> info;
    QCOMPARE(tarn_public::createSysInfoInstance(info), accepted);
    if (shape == QLatin1String("ok")) {
        QString password;
        // Only the unaltered file gives the password back under the name "a".
        QVERIFY(settings.password(QStringLiteral("a"), password));
        QCOMPARE(password, secret);
    }
}

QTEST_GUILESS_MAIN(TestDbAccess)
#include "tst_dbaccess.moc"
