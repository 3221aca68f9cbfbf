#pragma once

#include <QString>

#include <string>

namespace tarn_dbms {

// The mark that the local real-time database has an application's database
// loaded: an exclusive lock on the file "<home>/run/rtdb_<app>.lock", held by
// whoever loaded it. The lock is an open-file-description lock, so it goes
// with its holder when that process dies, and two holders conflict even
// inside one process.
class CAppDbLock
{
public:
    explicit CAppDbLock(const std::string &appName);
    ~CAppDbLock();

    CAppDbLock(const CAppDbLock &) = delete;
    CAppDbLock &operator=(const CAppDbLock &) = delete;

    // Takes the lock without waiting; false when another holds it or the
    // file cannot be made (errorString says why).
    bool lock();
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

    // Lock file of an application; empty for a name that is not a plain
    // identifier (letters, digits, '_', '-').
    static QString lockFilePath(const std::string &appName);

    // True while some holder has the application's lock.
    static bool isHeld(const std::string &appName);

private:
    std::string m_appName;
    int m_fd = -1;
    QString m_error;
};

} // namespace tarn_dbms
