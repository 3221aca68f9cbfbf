#pragma once

#include <QString>

#include <string>

namespace tarn_dbms {

// The mark that the local real-time database has an application's database
// loaded: an exclusive lock on the file "<home>/run/rtdb_<app>.lock", held by
// whoever loaded it. The lock is an open-file-description lock, so it goes
// with its holder when that process dies, and two holders conflict even
// inside one process. The file is made with mode 0600; a symbolic link, a
// FIFO or anything else that is not a regular file at its path is refused,
// without waiting.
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

    // True while some holder has a lock on the application's file, that is
    // while lock() would fail for want of the lock.
    static bool isHeld(const std::string &appName);

private:
    std::string m_appName;
    int m_fd = -1;
    QString m_error;
};

} // namespace tarn_dbms
