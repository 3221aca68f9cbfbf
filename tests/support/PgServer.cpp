/*
 * Runs a private PostgreSQL server for tests from a temporary folder, using the newest installed
 * version. The constructor picks random administrator and user passwords. start() runs initdb once
 * with a bootstrap administrator, starts the server through pg_ctl on a fresh loopback port with
 * up to three tries, and creates the test role and database. freeze() and thaw() pause and resume
 * every server process with signals, and stop() thaws before stopping. configureHome() points a
 * test home's platform.xml at the server.
 */
#include "tests/support/PgServer.h"
#include "tests/support/AdminSql.h"
#include "tests/support/LoopbackPort.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Name of the superuser that initdb creates and adminExec() logs in as.
const char *AdminUser = "nd_admin";

QString randomHex()
{
    // Lower-case hex of a random 64-bit number, up to 16 digits long.
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

QString sqlLiteral(const QString &text)
{
    QString quoted = text;
    // Only single quotes are doubled, so a'b becomes 'a''b'; backslashes are left as they are.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(path);
    // A short write counts as a failure, and permissions are set after the file is closed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return QFile::setPermissions(path, permissions);
}

} // namespace

PgServer::PgServer()
{
    m_bin = binDir();
    m_adminPassword = randomHex();
    m_password = QStringLiteral("pw '%1\\ x").arg(randomHex());
    if (::geteuid() == 0)
        m_runAs = ::getpwnam("postgres") ? QStringLiteral("postgres") : QStringLiteral("nobody");
}

PgServer::~PgServer()
{
    stop();
}

QString PgServer::binDir()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Versions sort numerically, newest first, so 16 comes before 9 although a text sort would put
    // 9 first.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        // A version counts only when it has both initdb and pg_ctl.
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return QString();
}

bool PgServer::run(const QString &program, const QStringList &args, QString *output) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    if (m_runAs.isEmpty())
        process.start(program, args);
    else
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), m_runAs, QStringLiteral("--"), program} + args);
    // Success needs a normal exit with code 0 within 120 s.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool PgServer::giveToServerUser(const QString &path) const
{
    // Without a separate server user, the files already belong to the right account.
    if (m_runAs.isEmpty())
        return true;
    const passwd *pw = ::getpwnam(m_runAs.toLocal8Bit().constData());
    return pw && ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

bool PgServer::start()
{
    if (m_running)
        return true;
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("PostgreSQL is not installed (scripts/install-deps)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The server user must reach the folder.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                            | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther);

    if (!m_initialised) {
        const QString data = m_dir.filePath(QStringLiteral("data"));
        const QString adminPw = m_dir.filePath(QStringLiteral("admin.pw"));
        // The data folder is owner-only, as PostgreSQL demands. Like the password file, it belongs
        // to the server user so that initdb can use both.
        if (!QDir().mkpath(data) || !QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            || !giveToServerUser(data)
            || !writeFile(adminPw, m_adminPassword.toUtf8() + '\n', QFile::ReadOwner | QFile::WriteOwner)
            || !giveToServerUser(adminPw)) {
            m_error = QStringLiteral("cannot prepare %1").arg(data);
            return false;
        }
        QString output;
        // scram-sha-256 makes every connection give a password, the administrator's included.
        if (!run(m_bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QString::fromLatin1(AdminUser),
                  QStringLiteral("--pwfile=") + adminPw, QStringLiteral("--auth=scram-sha-256"),
                  QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 &output)) {
            m_error = QStringLiteral("initdb failed: %1").arg(output);
            return false;
        }
        // The password file is needed only by initdb and is deleted right after.
        QFile::remove(adminPw);
        // A later start() after stop() reuses the initialised data.
        m_initialised = true;
    }

    // Each try picks a new port; a try can fail when the probed port is taken before the server
    // binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce())
            break;
    }
    if (!m_running)
        return false;

    QString error;
    const QString serverDb = QStringLiteral("postgres");
    // Both statements run in the postgres database, because the test database does not exist yet.
    if (!adminExec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2").arg(user(), sqlLiteral(m_password)), &error, serverDb)
        || !adminExec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database(), user()), &error, serverDb)) {
        m_error = QStringLiteral("cannot create the test database: %1").arg(error);
        // A server without its test role and database is stopped.
        stop();
        return false;
    }
    return true;
}

bool PgServer::startOnce()
{
    m_port = LoopbackPort::unused();
    // A port of 0 means the probe could not listen at all.
    if (m_port == 0) {
        m_error = QStringLiteral("no free loopback port");
        return false;
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    const QString log = m_dir.filePath(QStringLiteral("server.log"));
    // Loopback TCP only, no socket file elsewhere, no waiting on the disk.
    const QString options = QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -c unix_socket_directories= "
                                           "-c fsync=off -c synchronous_commit=off -c full_page_writes=off")
                                .arg(m_port);
    if (!QFile::exists(log)) {
        // The log file is made in advance and handed to the server user so that the server can
        // write it.
        writeFile(log, QByteArray(), QFile::ReadOwner | QFile::WriteOwner);
        giveToServerUser(log);
    }
    QString output;
    // -w makes pg_ctl wait up to 60 s until the server accepts connections.
    if (!run(m_bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"), log, QStringLiteral("-o"), options,
              QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
             &output)) {
        QFile logFile(log);
        logFile.open(QIODevice::ReadOnly);
        // The error joins pg_ctl's output with the last 2000 bytes of the server log.
        m_error = QStringLiteral("pg_ctl start failed: %1\n%2").arg(output, QString::fromLocal8Bit(logFile.readAll().right(2000)));
        return false;
    }
    m_running = true;
    return true;
}

QList<int> PgServer::serverPids() const
{
    QFile pidFile(m_dir.filePath(QStringLiteral("data/postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    // The first line of postmaster.pid is the main server's PID.
    const int postmaster = pidFile.readLine().trimmed().toInt();
    if (postmaster <= 0)
        return {};
    QList<int> pids{postmaster};
    // Every process whose parent is that PID is taken as one of the server's processes, found by
    // scanning /proc.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid ...: the name may hold spaces and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == postmaster)
            pids << pid;
    }
    return pids;
}

bool PgServer::freeze()
{
    const QList<int> pids = serverPids();
    // Nothing is stopped when the server is not running or its PIDs cannot be read.
    if (!m_running || pids.isEmpty())
        return false;
    m_frozen = true;
    // SIGSTOP halts the processes without closing their sockets, so clients hang instead of being
    // refused.
    for (int pid : pids)
        ::kill(pid, SIGSTOP);
    return true;
}

void PgServer::thaw()
{
    if (!m_frozen)
        return;
    for (int pid : serverPids())
        ::kill(pid, SIGCONT);
    m_frozen = false;
}

void PgServer::stop()
{
    // Thawing comes first, because stopped processes could not react to pg_ctl's stop.
    thaw();
    if (!m_running)
        return;
    // -m immediate ends the server without waiting for clients or a checkpoint.
    run(m_bin + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("immediate"),
         QStringLiteral("-w"), QStringLiteral("stop")});
    m_running = false;
}

bool PgServer::adminExec(const QString &sql, QString *error, const QString &databaseName) const
{
    return AdminSql::exec(QStringLiteral("QPSQL"), [&](QSqlDatabase &db) {
        db.setHostName(host());
        db.setPort(m_port);
        // An empty name means the test database; start() passes postgres before that database
        // exists.
        db.setDatabaseName(databaseName.isEmpty() ? database() : databaseName);
        db.setUserName(QString::fromLatin1(AdminUser));
        db.setPassword(m_adminPassword);
    }, sql, error);
}

bool PgServer::configureHome(const TestHome &home) const
{
    return configureHome(home, user(), m_password);
}

bool PgServer::configureHome(const TestHome &home, const QString &userName, const QString &userPassword) const
{
    const QString credentials = home.path(QStringLiteral("conf/platform/rdb.credentials"));
    // The user's password goes into an owner-only file that platform.xml names.
    if (!writeFile(credentials, userPassword.toUtf8() + '\n', QFile::ReadOwner | QFile::WriteOwner))
        return false;
    // Each arg() fills the lowest remaining placeholder: the host goes into %1, the port into %2,
    // then the database, user and escaped credentials path into %3 to %5.
    const QByteArray xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<config>\n    <platform>\n"
                                          "        <language>zh</language>\n"
                                          "        <rdb_driver>postgres</rdb_driver>\n"
                                          "        <rdb_host>%1</rdb_host>\n"
                                          "        <rdb_port>%2</rdb_port>\n"
                                          "        <rdb_name>%3</rdb_name>\n"
                                          "        <rdb_user>%4</rdb_user>\n"
                                          "        <rdb_credentials>%5</rdb_credentials>\n"
                                          "    </platform>\n</config>\n")
                               .arg(host())
                               .arg(m_port)
                               .arg(database(), userName, credentials.toHtmlEscaped())
                               .toUtf8();
    return home.writeFile(QStringLiteral("conf/platform/platform.xml"), xml);
}
