/*
 * Runs a private MariaDB server for tests from a temporary folder. The constructor picks a random
 * password and, under root, a user to run as. start() creates the data folder once and launches
 * the server on a fresh loopback port, with up to three tries. It waits until an administrator
 * query over the socket file succeeds, then creates the test database and user. stop() terminates
 * the server, and the destructor calls it.
 */
#include "tests/support/MariaDbServer.h"
#include "tests/support/AdminSql.h"
#include "tests/support/LoopbackPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace {

QString sqlLiteral(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

MariaDbServer::MariaDbServer()
{
    // The random part is a hexadecimal 64-bit number, and the fixed characters around it make the
    // password need quoting.
    m_password = QStringLiteral("pw '%1\\ x").arg(QRandomGenerator::global()->generate64(), 0, 16);
    // As root a separate user runs the server, falling back to nobody when there is no mysql
    // account.
    if (::geteuid() == 0)
        m_runAs = ::getpwnam("mysql") ? QStringLiteral("mysql") : QStringLiteral("nobody");
}

MariaDbServer::~MariaDbServer()
{
    stop();
}

QString MariaDbServer::serverProgram()
{
    // mariadbd is preferred, and mysqld is used only when it is the one that exists.
    for (const char *path : {"/usr/sbin/mariadbd", "/usr/sbin/mysqld"}) {
        if (QFile::exists(QLatin1String(path)))
            return QLatin1String(path);
    }
    return QString();
}

bool MariaDbServer::run(const QString &program, const QStringList &args, QString *output) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    process.setProcessEnvironment(environment());
    process.start(program, args);
    // A run counts as successful only when it ends within 180 s with exit code 0; its output keeps
    // the last 4000 bytes.
    const bool ok = process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll().right(4000));
    return ok;
}

QProcessEnvironment MariaDbServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every program started for this server gets a TMPDIR inside its folder.
    env.insert(QStringLiteral("TMPDIR"), m_dir.filePath(QStringLiteral("tmp")));
    return env;
}

bool MariaDbServer::start()
{
    if (isRunning())
        return true;
    const QString server = serverProgram();
    const QString installDb = QStandardPaths::findExecutable(QStringLiteral("mariadb-install-db"));
    if (server.isEmpty() || installDb.isEmpty()) {
        m_error = QStringLiteral("MariaDB is not installed (scripts/install-deps)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The server user must reach the folder to make its socket file there.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                            | QFile::ExeOther);
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // The server's own temporary files stay in the folder as well.
    const QString tmp = m_dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    // --no-defaults keeps the system's option files out of both the install run and the server
    // runs.
    QStringList common{QStringLiteral("--no-defaults")};
    if (!m_runAs.isEmpty())
        common << QStringLiteral("--user=") + m_runAs;
    if (!m_runAs.isEmpty()) {
        // The socket folder must be writable by the server user.
        const passwd *pw = ::getpwnam(m_runAs.toLocal8Bit().constData());
        // Fails when the account cannot be looked up or either chown is refused.
        if (!pw || ::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0
            || ::chown(QFile::encodeName(tmp).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand the folder to %1").arg(m_runAs);
            return false;
        }
    }
    // The data folder is initialised only once, and a later start() reuses it.
    if (!QFile::exists(data)) {
        QString output;
        if (!QDir().mkpath(data)
            || !run(installDb, common + QStringList{QStringLiteral("--datadir=") + data,
                                                      QStringLiteral("--auth-root-authentication-method=normal"),
                                                      QStringLiteral("--skip-test-db"),
                                                      QStringLiteral("--skip-name-resolve")},
                    &output)) {
            m_error = QStringLiteral("mariadb-install-db failed: %1").arg(output);
            return false;
        }
    }
    // Each try takes a new port, because the probed port can be taken before the server binds it;
    // a running server ends the loop.
    for (int attempt = 0; attempt < 3 && !isRunning(); ++attempt) {
        m_port = LoopbackPort::unused();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(environment());
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.out")));
        m_process.start(server, common + QStringList{QStringLiteral("--datadir=") + data,
                                                     QStringLiteral("--port=%1").arg(m_port),
                                                     QStringLiteral("--bind-address=127.0.0.1"),
                                                     QStringLiteral("--socket=") + socketPath(),
                                                     QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("mysqld.pid")),
                                                     QStringLiteral("--skip-name-resolve"),
                                                     QStringLiteral("--innodb-flush-log-at-trx-commit=0"),
                                                     QStringLiteral("--innodb-buffer-pool-size=16M"),
                                                     QStringLiteral("--skip-log-bin")});
        // A server that does not even start within 10 s costs one try.
        if (!m_process.waitForStarted(10000))
            continue;
        QElapsedTimer timer;
        timer.start();
        bool up = false;
        // Polls every 200 ms for up to 90 s, and stops early when the process exits.
        while (timer.elapsed() < 90000 && m_process.state() == QProcess::Running) {
            // The socket file appearing is not enough; the server must also answer a query.
            if (QFile::exists(socketPath()) && adminExec(QStringLiteral("SELECT 1"))) {
                up = true;
                break;
            }
            QThread::msleep(200);
        }
        if (!up) {
            // A server that never answered is killed so that the next try starts clean.
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    if (!isRunning()) {
        QFile out(m_dir.filePath(QStringLiteral("server.out")));
        out.open(QIODevice::ReadOnly);
        // The error carries the last 2000 bytes of the server's output file.
        m_error = QStringLiteral("mariadbd did not come up: %1").arg(QString::fromLocal8Bit(out.readAll().right(2000)));
        return false;
    }
    QString error;
    if (!adminExec(QStringLiteral("CREATE DATABASE IF NOT EXISTS %1").arg(database()), &error)
        || !adminExec(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'127.0.0.1' IDENTIFIED BY %2")
                          .arg(user(), sqlLiteral(m_password)),
                      &error)
        || !adminExec(QStringLiteral("GRANT ALL ON %1.* TO '%2'@'127.0.0.1'").arg(database(), user()), &error)) {
        m_error = QStringLiteral("cannot create the test database: %1").arg(error);
        // A server without its database is stopped so that isRunning() does not report a
        // half-ready one.
        stop();
        return false;
    }
    return true;
}

void MariaDbServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Allows up to 30 s for a clean shutdown, then kills the process and waits 10 s more.
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool MariaDbServer::adminExec(const QString &sql, QString *error) const
{
    return AdminSql::exec(QStringLiteral("QMYSQL"), [&](QSqlDatabase &db) {
        db.setUserName(QStringLiteral("root"));
        // The administrator connects as root through the socket file and gives up after 5 s.
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=%1;MYSQL_OPT_CONNECT_TIMEOUT=5").arg(socketPath()));
    }, sql, error);
}
