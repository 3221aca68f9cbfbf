/*
 * POSIX implementation of SafeFile. readRegular refuses anything but a regular file, opened
 * without following a final symbolic link. replace writes an exclusively created hidden temporary
 * file in the same folder, gives it the old file's mode and owner, flushes it and renames it over
 * the target. makeDirs creates each missing component of a path in turn. Fd owns a descriptor, so
 * every early return closes it.
 */
#include "platform/os/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace nodedeck {
namespace os {

namespace {

// Closes its descriptor when it goes out of scope. release hands the descriptor back, so the
// caller can close it and check the result.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // write may store fewer bytes than asked, so the loop resumes after them; EINTR is
        // retried.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string &path)
{
    // Examples: "/etc/x" gives "/etc", "/x" gives "/", and "x" gives ".".
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

SafeFile::ReadResult SafeFile::readRegular(const std::string &path, std::size_t maxBytes, std::string &data)
{
    // O_NONBLOCK keeps the open from waiting for a FIFO writer, and O_NOFOLLOW fails on a final
    // symbolic link.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return OpenFailed;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return OpenFailed;
    // This size check is a first bound only; the loop checks again because the file may grow while
    // it is read.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes)
        return TooLarge;
    std::string result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadFailed;
        }
        if (n == 0)
            break;
        if (result.size() + static_cast<std::size_t>(n) > maxBytes)
            return TooLarge;
        result.append(buffer, static_cast<std::size_t>(n));
    }
    // data changes only on success; every failure leaves it as it was.
    data.swap(result);
    return ReadOk;
}

bool SafeFile::replace(const std::string &path, const std::string &data, unsigned int mode)
{
    mode_t fileMode = static_cast<mode_t>(mode & 07777);
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    struct stat old;
    // lstat, not stat: a symbolic link at path is neither a folder nor a regular file. It
    // therefore keeps the given mode and is replaced itself, never followed.
    if (::lstat(path.c_str(), &old) == 0) {
        if (S_ISREG(old.st_mode)) {
            // Example: an old file of mode 0666 gives 0664, and any setuid, setgid and sticky bits
            // are dropped.
            fileMode = old.st_mode & 0777 & ~S_IWOTH;
            owner = old.st_uid;
            group = old.st_gid;
        } else if (S_ISDIR(old.st_mode)) {
            return false;
        }
    }

    // A name beside the file that nobody else can have chosen.
    std::random_device entropy;
    std::string tempPath;
    int raw = -1;
    for (int attempt = 0; attempt < 20 && raw < 0; ++attempt) {
        char suffix[32];
        // Two 32-bit random values give 16 hex digits, so for "/etc/a.conf" the name has the form
        // "/etc/.a.conf.<16 hex digits>.tmp".
        std::snprintf(suffix, sizeof suffix, ".%08x%08x", entropy(), entropy());
        tempPath = folderOf(path) + "/." + baseNameOf(path) + suffix + ".tmp";
        // O_EXCL with O_CREAT fails when the name already exists, so only EEXIST leads to another
        // try. Mode 0600 keeps the content private until fchmod runs.
        raw = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (raw < 0 && errno != EEXIST)
            return false;
    }
    if (raw < 0)
        return false;
    Fd fd(raw);
    bool ok = writeAll(fd.get(), data);
    // Changing the owner needs root, so for other users the file keeps this program's user as
    // owner.
    if (ok && owner != static_cast<uid_t>(-1) && ::geteuid() == 0) {
        if (::fchown(fd.get(), owner, group) != 0) {
            // Keeps this program's user as owner; the mode still applies.
        }
    }
    ok = ok && ::fchmod(fd.get(), fileMode) == 0;
    ok = ok && ::fsync(fd.get()) == 0;
    // close runs even after an earlier failure, and its own error (such as a delayed write error)
    // also fails the call.
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    Fd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return true;
}

bool SafeFile::makeDirs(const std::string &path, unsigned int mode)
{
    if (path.empty())
        return false;
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        // Each pass takes the prefix up to the next slash. For "/a/b" the parts are "/a" and then
        // "/a/b", since npos takes the whole string.
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty())
            continue;
        struct stat st;
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // Any error other than a missing component, such as no permission, stops the walk.
        if (errno != ENOENT)
            return false;
        if (::mkdir(part.c_str(), static_cast<mode_t>(mode & 07777)) != 0 && errno != EEXIST)
            return false;
        // chmod sets the exact mode that umask would have narrowed. It also runs when another
        // process created the folder first.
        if (::chmod(part.c_str(), static_cast<mode_t>(mode & 07777)) != 0)
            return false;
    }
    return true;
}

} // namespace os
} // namespace nodedeck
