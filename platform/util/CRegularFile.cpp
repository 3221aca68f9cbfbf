/*
 * Reads a whole file after checking, on the opened descriptor, that it is a regular file within a
 * size limit. For OwnerOnly access it must also belong to the effective user and grant no group or
 * other permissions. Missing comes back with no error text, and every refusal sets error naming
 * the path. content is empty unless the result is Ok.
 */
#include "platform/util/CRegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_public {

CRegularFile::Result CRegularFile::read(const QString &path, Access access, qint64 maxBytes, QByteArray &content,
                                        std::string &error)
{
    content.clear();
    const QByteArray name = QFile::encodeName(path);
    const std::string shown = path.toStdString();
    // O_NOFOLLOW makes a symbolic link as the last path component fail with ELOOP, and O_NONBLOCK
    // keeps the open of a FIFO from hanging before fstat rejects it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return Missing;
        error = code == ELOOP ? shown + " is a symbolic link" : shown + ": " + std::strerror(code);
        return Refused;
    }
    struct stat info {};
    Result result = Ok;
    // The checks use the descriptor, so they apply to the file that is then read, even if the path
    // is replaced in the meantime.
    if (::fstat(fd, &info) != 0) {
        error = shown + ": " + std::strerror(errno);
        result = Refused;
    } else if (!S_ISREG(info.st_mode)) {
        error = shown + " is not a regular file";
        result = Refused;
    } else if (access == OwnerOnly && info.st_uid != ::geteuid()) {
        error = shown + " belongs to another user";
        result = Refused;
    } else if (access == OwnerOnly && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = shown + " is open to its group or to others; it must be readable by its owner only (chmod 600)";
        result = Refused;
    } else if (info.st_size > maxBytes) {
        error = shown + " is too large";
        result = Refused;
    }
    if (result == Ok) {
        // The size is at most maxBytes here, which bounds the buffer.
        content.resize(static_cast<int>(info.st_size));
        qint64 done = 0;
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, static_cast<size_t>(content.size() - done));
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // Keeps only the bytes actually read, for example when the file shrank after fstat.
        content.truncate(static_cast<int>(done));
    }
    ::close(fd);
    // Clears content on every refusal.
    if (result != Ok)
        content.clear();
    return result;
}

} // namespace tarn_public
