/*
 * Turns the platform settings into a database location and reads the PostgreSQL password. load()
 * reads every key from one settings object, checks the values, and fills only the fields of the
 * chosen driver, so the SQLite path stays empty for PostgreSQL and the server fields stay empty
 * for SQLite. readPassword() and describe() then work from those fields. A failure returns false
 * with a message, and any fields set before the failing check stay set.
 */
#include "platform/rdb/CRdbSettings.h"

#include "platform/rdb/CAppDbLock.h"
#include "platform/util/PlatformConfig.h"
#include "platform/util/PlatformSettings.h"
#include "platform/util/SecureFile.h"
#include "platform/util/PlatformHome.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_dbms {

namespace {

// A password line and then some; anything larger is not a credentials file.
constexpr qint64 MaxCredentialsBytes = 4096;

// A name with a slash or a backslash, or one that is . or .., could lead outside the run
// directory, so only a bare name such as rtdb.sqlite passes.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

bool CRdbSettings::load(std::string &error)
{
    const tarn_public::PlatformSettings settings; // the file is read once for all keys
    const auto setting = [&settings](const char *key, const char *defaultValue) {
        return QString::fromStdString(settings.value(key, defaultValue)).trimmed();
    };
    requiredLoad = setting("rdb_requires_loaded", "").toStdString();
    // A value counts as an application name when CAppDbLock can build a lock file path for it. An
    // empty value means that no load is required, and it is not checked.
    if (!requiredLoad.empty() && tarn_dbms::CAppDbLock::lockFilePath(requiredLoad).isEmpty()) {
        error = "rdb_requires_loaded is not an application name: " + requiredLoad;
        return false;
    }
    const QString driverName = setting("rdb_driver", "sqlite").toLower();
    if (driverName == QLatin1String("sqlite")) {
        driver = Sqlite;
        const QString name = setting("rdb_name", "rtdb.sqlite");
        if (!isPlainFileName(name)) {
            error = "rdb_name must be a plain file name for sqlite: " + name.toStdString();
            return false;
        }
        sqlitePath = tarn_public::PlatformHome::runDir() + QLatin1Char('/') + name;
    } else if (driverName == QLatin1String("postgres")) {
        driver = Postgres;
        databaseName = setting("rdb_name", "rtdb");
        host = setting("rdb_host", "127.0.0.1");
        userName = setting("rdb_user", "nodedeck");
        bool ok = false;
        // toInt fails on text such as "54x". A value that parses but lies outside 1..65535, such
        // as 0 or 70000, is refused as well.
        port = setting("rdb_port", "5432").toInt(&ok);
        if (!ok || port <= 0 || port > 65535) {
            error = "rdb_port is not a port number";
            return false;
        }
        const QString configured = setting("rdb_credentials", "");
        // Remembered so that readPassword can tell a missing default file, which is allowed, from
        // a missing file that the settings named.
        credentialsConfigured = !configured.isEmpty();
        credentialsFile = credentialsConfigured
            ? configured
            : tarn_public::PlatformHome::configDir(QStringLiteral("platform")) + QStringLiteral("/rdb.credentials");
    } else {
        error = "unknown rdb_driver: " + driverName.toStdString();
        return false;
    }
    return true;
}

bool CRdbSettings::readPassword(QString &password, std::string &error) const
{
    password.clear();
    const std::string name = credentialsFile.toStdString();
    // Opened once, without following a link and without waiting on a FIFO;
    // every check is made on what was opened, never on the path again.
    QByteArray content;
    QString why;
    switch (tarn_public::SecureFile::read(credentialsFile, MaxCredentialsBytes, content, &why,
                                          tarn_public::SecureFile::Trust::OwnerOnly)) {
    case tarn_public::SecureFile::ReadStatus::Ok:
        break;
    case tarn_public::SecureFile::ReadStatus::Missing:
        // With no file configured, a missing default file means no password, and password stays
        // empty.
        if (!credentialsConfigured)
            return true;
        error = "credentials file missing: " + name;
        return false;
    default:
        error = "credentials file " + name + ": " + why.toStdString();
        return false;
    }
    // Only the first line is the password, and carriage returns at its end are dropped. So
    // "pw\r\nrest" gives pw, and content with no newline is taken whole.
    const int lineEnd = content.indexOf('\n');
    QByteArray line = lineEnd >= 0 ? content.left(lineEnd) : content;
    while (line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    return true;
}

std::string CRdbSettings::describe() const
{
    if (driver == Sqlite)
        return "sqlite:" + sqlitePath.toStdString();
    return "postgres://" + userName.toStdString() + "@" + host.toStdString() + ":" + std::to_string(port) + "/"
        + databaseName.toStdString();
}

} // namespace tarn_dbms
