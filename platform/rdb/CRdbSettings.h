#pragma once

#include <QString>

#include <string>

namespace tarn_dbms {

// Where the real-time database lives, from the platform settings (platform.xml):
//
//   rdb_driver       "sqlite" (default) or "postgres"
//   rdb_name         sqlite: file name in <home>/run (default "rtdb.sqlite");
//                    postgres: database name (default "rtdb")
//   rdb_host         postgres server (default "127.0.0.1")
//   rdb_port         postgres port (default 5432)
//   rdb_user         postgres user (default "nodedeck")
//   rdb_credentials  file holding the postgres password on its first line
//                    (default <home>/conf/platform/rdb.credentials); it must be
//                    a regular file of the program's user that neither its
//                    group nor others may read or write
//   rdb_requires_loaded  an application whose database this computer must have
//                    loaded (CAppDbLock) for the tables to be reached at all, as
//                    on the platform, where they live in that database; empty
//                    (default): always reachable
class CRdbSettings
{
public:
    enum Driver { Sqlite, Postgres };

    // Reads the settings; false with error set for an unknown driver, a
    // malformed port or a sqlite name that is not a plain file name.
    bool load(std::string &error);

    // The postgres password. A missing file that was not configured
    // explicitly gives an empty password. Anything but a regular file (a
    // symbolic link, a FIFO), a file of another user, one that its group or
    // others may read or write, or one that cannot be read is refused with
    // error set. The password never appears in error.
    bool readPassword(QString &password, std::string &error) const;

    Driver driver = Sqlite;
    QString sqlitePath;
    QString host;
    int port = 5432;
    QString databaseName;
    QString userName;
    QString credentialsFile;
    bool credentialsConfigured = false;
    std::string requiredLoad;

    // Text that names the database for messages (no secret in it).
    std::string describe() const;
};

} // namespace tarn_dbms
