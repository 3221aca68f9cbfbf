/*
 * A log4cplus appender that writes formatted lines straight to a descriptor and rolls the file by
 * size. The constructor opens the file once. append() rolls before a line that would pass the
 * limit, then writes it; rollOver() shifts the backups, renames the live file and reopens through
 * openFile(). m_size starts from the file's size at open and grows with each byte written. While
 * m_fd is -1, append() drops every line.
 */
#include "platform/log/LogFileAppender.h"

#include <log4cplus/layout.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_public {

LogFileAppender::LogFileAppender(const std::string &path, long maxBytes, int backups)
    : m_path(path)
    , m_maxBytes(maxBytes)
    , m_backups(backups)
{
    openFile();
}

LogFileAppender::~LogFileAppender()
{
    destructorImpl();
}

void LogFileAppender::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    closed = true;
}

bool LogFileAppender::openFile()
{
    // Non-blocking for the open only: a FIFO planted at the path must not hang us.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                          FileMode);
    const char *problem = nullptr;
    struct stat info {};
    // The checks run in order, and each runs only if the ones before it passed. The first one that
    // fails names the problem.
    if (fd < 0)
        problem = std::strerror(errno);
    else if (::fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "not a regular file";
    else if (info.st_uid != ::geteuid())
        problem = "owned by another user";
    else if ((info.st_mode & 07777) != FileMode && ::fchmod(fd, FileMode) != 0)
        problem = std::strerror(errno);
    else if (::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0)
        problem = std::strerror(errno);
    if (problem) {
        if (fd >= 0)
            ::close(fd);
        // The message goes out once per appender, even when reopens after later rolls fail again.
        if (!m_complained)
            std::fprintf(stderr, "nodedeck: log file %s not written: %s\n", m_path.c_str(), problem);
        m_complained = true;
        return false;
    }
    m_fd = fd;
    // Starting from the existing size lets a reopened file roll at the same limit as a fresh one.
    m_size = long(info.st_size);
    return true;
}

void LogFileAppender::rollOver()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // rename() moves a name, never what a link at it points to.
    ::unlink((m_path + "." + std::to_string(m_backups)).c_str());
    for (int i = m_backups - 1; i >= 1; --i)
        ::rename((m_path + "." + std::to_string(i)).c_str(), (m_path + "." + std::to_string(i + 1)).c_str());
    if (m_backups > 0)
        ::rename(m_path.c_str(), (m_path + ".1").c_str());
    else
        ::unlink(m_path.c_str());
    openFile();
}

void LogFileAppender::append(const log4cplus::spi::InternalLoggingEvent &event)
{
    if (m_fd < 0)
        return;
    const std::string &line = formatEvent(event);
    // m_size > 0 keeps an empty file from rolling, so a single line larger than maxBytes is still
    // written into a fresh file.
    if (m_size > 0 && m_size + long(line.size()) > m_maxBytes) {
        rollOver();
        if (m_fd < 0)
            return;
    }
    const char *data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, left);
        // A write interrupted by a signal is retried, and a short write continues from the first
        // byte not yet written.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // disk full or the like: the line is lost, the launcher goes on
        data += n;
        left -= std::size_t(n);
        m_size += long(n);
    }
}

} // namespace tarn_public
