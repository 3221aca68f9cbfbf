#include "platform/rdb/CAppDbLock.h"

#include "platform/util/PlatformHome.h"
#include "platform/util/SecureFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_dbms {

namespace {

bool isPlainName(const std::string &name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Opens a lock file without following a symbolic link, without waiting on a
// FIFO and without leaking into children; anything but a regular file is
// refused (closed, -1 with errno EINVAL).
int openLockFile(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

QString openError(const QString &path, int error)
{
    if (error == ELOOP)
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (error == EINVAL)
        return QStringLiteral("%1 is not a regular file").arg(path);
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

struct flock wholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0; // required by open-file-description locks
    return lock;
}

} // namespace

CAppDbLock::CAppDbLock(const std::string &appName)
    : m_appName(appName)
{
}

CAppDbLock::~CAppDbLock()
{
    unlock();
}

QString CAppDbLock::lockFilePath(const std::string &appName)
{
    if (!isPlainName(appName))
        return QString();
    return tarn_public::PlatformHome::runDir() + QStringLiteral("/rtdb_") + QString::fromStdString(appName)
        + QStringLiteral(".lock");
}

bool CAppDbLock::lock()
{
    if (m_fd >= 0)
        return true;
    const QString path = lockFilePath(m_appName);
    if (path.isEmpty()) {
        m_error = QStringLiteral("not an application name: %1").arg(QString::fromStdString(m_appName));
        return false;
    }
    tarn_public::SecureFile::makeDirectory(tarn_public::PlatformHome::runDir(), 0750);
    const int fd = openLockFile(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        m_error = openError(path, errno);
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        m_error = errno == EAGAIN || errno == EACCES
            ? QStringLiteral("%1 is held by another").arg(path)
            : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_error.clear();
    return true;
}

void CAppDbLock::unlock()
{
    if (m_fd < 0)
        return;
    ::close(m_fd); // releases the lock of this open file description
    m_fd = -1;
}

bool CAppDbLock::isHeld(const std::string &appName)
{
    const QString path = lockFilePath(appName);
    if (path.isEmpty())
        return false;
    const int fd = openLockFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    // Asks whether the loader's exclusive lock could be taken: any holder,
    // also one of a shared lock, stands in the way. Nothing is taken.
    struct flock probe = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace tarn_dbms
