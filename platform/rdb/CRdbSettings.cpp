#include "platform/rdb/CRdbSettings.h"

#include "platform/util/PlatformSettings.h"
#include "platform/util/PlatformHome.h"

#include <QFile>

#include <sys/stat.h>

namespace tarn_dbms {

namespace {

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
        port = setting("rdb_port", "5432").toInt(&ok);
        if (!ok || port <= 0 || port > 65535) {
            error = "rdb_port is not a port number";
            return false;
        }
        const QString configured = setting("rdb_credentials", "");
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
    const QByteArray path = QFile::encodeName(credentialsFile);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        if (!credentialsConfigured)
            return true;
        error = "credentials file missing: " + credentialsFile.toStdString();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "credentials file is not a regular file: " + credentialsFile.toStdString();
        return false;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = "credentials file " + credentialsFile.toStdString()
            + " is open to its group or to others; it must be readable by its owner only (chmod 600)";
        return false;
    }
    QFile file(credentialsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "credentials file cannot be read: " + credentialsFile.toStdString();
        return false;
    }
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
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
