#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A MariaDB server for one test program: its own data folder in a temporary
// folder, listening on a free loopback port only (and on a socket file in
// that folder, for its administrator), with a database and a
// password-protected user. start() brings it up; the destructor stops it and
// deletes its files.
//
// When the tests run as root, the server runs as the user "mysql", which
// owns its data folder.
class MariaDbServer
{
public:
    MariaDbServer();
    ~MariaDbServer();

    MariaDbServer(const MariaDbServer &) = delete;
    MariaDbServer &operator=(const MariaDbServer &) = delete;

    // The server program, empty when none is installed.
    static QString serverProgram();

    bool start();
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString database() const { return QStringLiteral("nd_test"); }
    QString user() const { return QStringLiteral("nodedeck_test"); }
    // Holds a space, a quote and a backslash on purpose.
    QString password() const { return m_password; }

    // Runs SQL as the server's administrator (through the socket file).
    bool adminExec(const QString &sql, QString *error = nullptr) const;

private:
    QProcessEnvironment environment() const;
    bool run(const QString &program, const QStringList &args, QString *output) const;
    QString socketPath() const { return m_dir.filePath(QStringLiteral("mysqld.sock")); }

    QTemporaryDir m_dir;
    QString m_runAs;
    QString m_password;
    int m_port = 0;
    QProcess m_process;
    QString m_error;
};
