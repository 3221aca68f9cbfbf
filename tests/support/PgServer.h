#pragma once

#include <QString>
#include <QTemporaryDir>

class TestHome;

// A PostgreSQL server for one test program: its own cluster in a temporary
// folder, listening on a free loopback port only, with a database and a
// password-protected user for the launcher. start() brings it up; the
// destructor stops it and deletes its files.
//
// PostgreSQL refuses to run as root: when the tests run as root, the server
// runs as the user "postgres" (or "nobody"), which owns its data folder.
class PgServer
{
public:
    PgServer();
    ~PgServer();

    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // The folder of the PostgreSQL programs, empty when none is installed.
    static QString binDir();

    bool start();
    void stop();
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString database() const { return QStringLiteral("rtdb_test"); }
    QString user() const { return QStringLiteral("nodedeck_test"); }
    // Holds a space, a quote and a backslash on purpose.
    QString password() const { return m_password; }

    // Points the home's platform settings at this server: writes
    // conf/platform/platform.xml with the rdb_* keys and the credentials file
    // (mode 0600) that rdb_credentials names. Without a user, the launcher's
    // user of this server.
    bool configureHome(const TestHome &home) const;
    bool configureHome(const TestHome &home, const QString &userName, const QString &userPassword) const;

    // Stops the server and all its processes with SIGSTOP, as a hung server:
    // the kernel still accepts connections, nobody answers. thaw() (SIGCONT)
    // undoes it; stop() and the destructor thaw first.
    bool freeze();
    void thaw();

    // Runs SQL as the server's superuser on the test database (or another one).
    bool adminExec(const QString &sql, QString *error = nullptr, const QString &databaseName = QString()) const;

private:
    bool run(const QString &program, const QStringList &args, QString *output = nullptr) const;
    bool giveToServerUser(const QString &path) const;
    bool startOnce();
    QList<int> serverPids() const;

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_runAs; // empty: run as ourselves
    QString m_adminPassword;
    QString m_password;
    int m_port = 0;
    bool m_initialised = false;
    bool m_running = false;
    bool m_frozen = false;
    QString m_error;
};
