#pragma once

#include <log4cplus/appender.h>

#include <string>

namespace tarn_public {

// The log file: lines are appended to <path>; when it would grow past
// maxBytes it moves to <path>.1 (the older ones to .2 ... .<backups>, the
// oldest dropped) and a new file starts.
//
// The file is created with mode 0640 and set to it whatever the umask, its
// descriptor is closed on exec (programs the launcher starts do not inherit
// it), and a symbolic link, FIFO or other non-regular file at the path, or a
// file of another owner, is never written: the appender then drops its lines
// and says so once on the standard error.
class LogFileAppender : public log4cplus::Appender
{
public:
    static constexpr unsigned FileMode = 0640;

    LogFileAppender(const std::string &path, long maxBytes, int backups);
    ~LogFileAppender() override;

    void close() override;
    // Whether the file is open for writing.
    bool isOpen() const { return m_fd >= 0; }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent &event) override;

private:
    bool openFile();
    void rollOver();

    std::string m_path;
    long m_maxBytes;
    int m_backups;
    int m_fd = -1;
    long m_size = 0;
    bool m_complained = false;
};

} // namespace tarn_public
