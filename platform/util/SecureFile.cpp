/*
 * Gives POSIX file helpers. read() opens a file once and checks its type, owner, mode and size
 * with fstat on that descriptor. It then reads through a growing buffer capped at maxBytes+1.
 * isOtherThanRegularFile() uses lstat, so a link is seen as itself. makeDirectory() walks the path
 * from the root, creating missing folders and setting their mode explicitly. Descriptor closes the
 * opened file on every return path.
 */
#include "platform/util/SecureFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_public {

namespace {

// A null error means the caller wants no text.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    // Takes ownership of fd; a negative value means there is nothing to close.
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so that a descriptor is never closed twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

SecureFile::ReadStatus SecureFile::read(const QString &path, qint64 maxBytes, QByteArray &content, QString *error,
                                        Trust trust)
{
    content.clear();
    const QByteArray name = QFile::encodeName(path);
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal. O_NONBLOCK keeps
    // the open from waiting on a FIFO with no writer.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd() < 0) {
        const int err = errno;
        if (err == ENOENT) {
            setError(error, QStringLiteral("no such file"));
            return ReadStatus::Missing;
        }
        // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link.
        if (err == ELOOP) {
            setError(error, QStringLiteral("a symbolic link, not a regular file"));
            return ReadStatus::NotRegular;
        }
        setError(error, QStringLiteral("cannot open: %1").arg(errnoText(err)));
        return ReadStatus::Failed;
    }
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) {
        setError(error, QStringLiteral("cannot examine: %1").arg(errnoText(errno)));
        return ReadStatus::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        setError(error, QStringLiteral("not a regular file"));
        return ReadStatus::NotRegular;
    }
    // Both stricter levels require the owner to be the effective user and forbid group or other
    // write; OwnerOnly also forbids any group or other bit. Mode 0640 passes OwnerOnlyWrite but
    // fails OwnerOnly, and mode 0664 fails both.
    if (trust != Trust::Any) {
        if (info.st_uid != ::geteuid()) {
            setError(error, QStringLiteral("owned by user id %1, not by this program's user (id %2)")
                                .arg(info.st_uid)
                                .arg(::geteuid()));
            return ReadStatus::Untrusted;
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            setError(error, QStringLiteral("writable by its group or by others (mode %1); chmod go-w")
                                .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
            return ReadStatus::Untrusted;
        }
        if (trust == Trust::OwnerOnly && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            setError(error, QStringLiteral("open to its group or to others (mode %1); it must be readable by its owner only (chmod 600)")
                                .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
            return ReadStatus::Untrusted;
        }
    }
    // An early refusal based on the size reported when the file was opened.
    if (info.st_size > maxBytes) {
        setError(error, QStringLiteral("larger than %1 bytes").arg(maxBytes));
        return ReadStatus::TooLarge;
    }
    // The size may change while the file is read: never read past the bound.
    content.resize(int(info.st_size) + 1);
    qint64 got = 0;
    for (;;) {
        // The buffer is full. Once it already exceeds maxBytes, the file is known to be beyond the
        // bound.
        if (got == content.size()) {
            if (content.size() > maxBytes) {
                content.clear();
                setError(error, QStringLiteral("larger than %1 bytes").arg(maxBytes));
                return ReadStatus::TooLarge;
            }
            // The buffer doubles plus 4096 but never beyond maxBytes+1. With maxBytes 1000 and
            // st_size 100: 101 bytes, then min(1001, 4298) = 1001, and a full 1001 means TooLarge.
            content.resize(int(qMin<qint64>(maxBytes + 1, qint64(content.size()) * 2 + 4096)));
        }
        const ssize_t n = ::read(file.fd(), content.data() + got, size_t(content.size() - got));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            content.clear();
            setError(error, QStringLiteral("cannot read: %1").arg(errnoText(errno)));
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes) {
        content.clear();
        setError(error, QStringLiteral("larger than %1 bytes").arg(maxBytes));
        return ReadStatus::TooLarge;
    }
    // Drops the unused tail of the buffer.
    content.resize(int(got));
    return ReadStatus::Ok;
}

bool SecureFile::isOtherThanRegularFile(const QString &path)
{
    struct stat info {};
    // Any lstat failure, a missing path among them, gives false.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode);
}

bool SecureFile::makeDirectory(const QString &path, mode_t mode, QString *error)
{
    // The path is made absolute against the current folder, and ".." parts are collapsed before
    // the walk.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // Walk down from the root, making what is missing.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (int i = 0; i < parts.size(); ++i) {
        // Builds "/a", then "/a/b", and so on.
        current += QLatin1Char('/') + parts.at(i);
        const QByteArray name = QFile::encodeName(current);
        const bool last = i == parts.size() - 1;
        if (::mkdir(name.constData(), mode) == 0) {
            // mkdir's mode was masked by the umask: set it as asked.
            if (::chmod(name.constData(), mode) != 0) {
                setError(error, QStringLiteral("cannot set the mode of %1: %2").arg(current, errnoText(errno)));
                return false;
            }
            continue;
        }
        if (errno != EEXIST) {
            setError(error, QStringLiteral("cannot create %1: %2").arg(current, errnoText(errno)));
            return false;
        }
        struct stat info {};
        // stat follows links, so a symbolic link to a folder is accepted as a component.
        if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            setError(error, QStringLiteral("%1 exists and is not a folder").arg(current));
            return false;
        }
        // Only the last folder, and only when this user owns it, loses group and other write bits
        // that are not in mode. An existing 0777 with mode 0750 has extra 0022 and becomes 0755.
        if (last && info.st_uid == ::geteuid()) {
            const mode_t extra = info.st_mode & (S_IWGRP | S_IWOTH) & ~mode;
            if (extra != 0 && ::chmod(name.constData(), (info.st_mode & 07777) & ~extra) != 0) {
                setError(error, QStringLiteral("cannot set the mode of %1: %2").arg(current, errnoText(errno)));
                return false;
            }
        }
    }
    return true;
}

} // namespace tarn_public
