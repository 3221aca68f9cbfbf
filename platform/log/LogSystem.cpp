/*
 * Runs the process-wide logging service: one log4cplus logger in a state object built on first
 * use. The logger starts with an in-memory buffer appender; StartLogSystem swaps it for a rolling
 * LogFileAppender and replays the buffer, and StopLogSystem removes all appenders. formatLog makes
 * printf output into one bounded line, escaping it unless it is short printable ASCII. A mutex in
 * the state guards the state changes and getLogger.
 */
#include "platform/log/LogSystem.h"

#include "platform/log/LogFileAppender.h"
#include "platform/log/LogText.h"
#include "platform/util/PlatformHome.h"
#include "platform/util/SecureFile.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/spi/loggingevent.h>

namespace tarn_public {

namespace {

// Holds the lines logged before the log file is open.
class EarlyBufferAppender : public log4cplus::Appender
{
public:
    // At the cap the oldest event is dropped, so only the latest 10000 early lines are replayed.
    static constexpr std::size_t MaxEvents = 10000;

    ~EarlyBufferAppender() override { destructorImpl(); }
    void close() override {}

    std::deque<std::unique_ptr<log4cplus::spi::InternalLoggingEvent>> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_events);
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent &event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_events.size() >= MaxEvents)
            m_events.pop_front();
        // The event is cloned so that it outlives this call.
        m_events.push_back(event.clone());
    }

private:
    std::mutex m_mutex;
    std::deque<std::unique_ptr<log4cplus::spi::InternalLoggingEvent>> m_events;
};

enum class State { Early, Started, Stopped };

struct LogState
{
    std::mutex mutex;
    State state = State::Early;
    std::unique_ptr<log4cplus::Initializer> initializer;
    log4cplus::Logger logger;
    log4cplus::SharedAppenderPtr early;
};

LogState &logState()
{
    // Static local initialisation runs this lambda once, even when several threads log first at
    // the same moment.
    static LogState *s = [] {
        auto *st = new LogState; // lives until the process ends
        st->initializer = std::make_unique<log4cplus::Initializer>();
        st->logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("nodedeck"));
        st->logger.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
        // With additivity off, these lines do not also reach the root logger's appenders.
        st->logger.setAdditivity(false);
        st->early = log4cplus::SharedAppenderPtr(new EarlyBufferAppender);
        st->logger.addAppender(st->early);
        return st;
    }();
    return *s;
}

// Date with milliseconds, level padded to five characters, thread, source file and line, function,
// then the message.
const char *LayoutPattern = "%D{%Y-%m-%d %H:%M:%S.%q} %-5p [%t] %b:%L %M - %m%n";

// Longest message, in characters, before it is cut.
constexpr std::size_t MaxMessageChars = 4096;

// Whether a message can go to the log as it is: printable ASCII only, short.
bool isPlainLine(const std::string &line)
{
    if (line.size() > MaxMessageChars)
        return false;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::string formatLog(const char *format, ...)
{
    char stackBuf[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, args);
    va_end(args);
    std::string out;
    // If vsnprintf fails, the raw format string is logged instead.
    if (n < 0) {
        out = format;
    } else if (static_cast<std::size_t>(n) < sizeof stackBuf) {
        out.assign(stackBuf, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), format, copy);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(copy);
    // Whatever the arguments held, a message is one line of bounded length.
    return isPlainLine(out) ? out : escapeLogLine(out, MaxMessageChars);
}

void StartLogSystem(const char *appName, const char *procName)
{
    LogState &s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Calling start twice does nothing. A start after StopLogSystem is allowed; it finds no early
    // buffer and only installs the file appender.
    if (s.state == State::Started)
        return;

    const QString dir = PlatformHome::logDir();
    QString dirError;
    // Start goes on even when the directory cannot be made.
    if (!SecureFile::makeDirectory(dir, 0750, &dirError))
        std::fprintf(stderr, "nodedeck: %s\n", qUtf8Printable(dirError));
    // A null or empty procName names the file platform.log.
    const QString name = QString::fromUtf8(procName && *procName ? procName : "platform");
    const std::string file = (dir + QLatin1Char('/') + name + QStringLiteral(".log")).toStdString();

    // Rolls at 10 MiB and keeps five backups.
    log4cplus::SharedAppenderPtr appender(new LogFileAppender(file, 10 * 1024 * 1024, 5));
    appender->setName(LOG4CPLUS_TEXT("file"));
    appender->setLayout(std::unique_ptr<log4cplus::Layout>(new log4cplus::PatternLayout(LayoutPattern)));

    // Removing every appender detaches the early buffer before its events are replayed, so the
    // replay does not buffer them again.
    s.logger.removeAllAppenders();
    s.logger.addAppender(appender);

    // Write what was logged before the file was open.
    if (s.early) {
        auto *buffer = static_cast<EarlyBufferAppender *>(s.early.get());
        for (const auto &event : buffer->take())
            s.logger.callAppenders(*event);
        // The buffer is released once replayed, so a later start finds no early appender.
        s.early = log4cplus::SharedAppenderPtr();
    }
    s.state = State::Started;
    s.logger.forcedLog(log4cplus::INFO_LOG_LEVEL,
                       std::string("日志系统启动 ") + (appName ? appName : "") + "/" + name.toStdString(),
                       __FILE__, __LINE__, __PRETTY_FUNCTION__);
}

void StopLogSystem()
{
    LogState &s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.state == State::Stopped)
        return;
    s.state = State::Stopped;
    // After this, getLogger reports the service unavailable and the macros write nothing. Lines
    // still in an unreplayed early buffer are discarded.
    s.logger.removeAllAppenders();
    s.early = log4cplus::SharedAppenderPtr();
}

log4cplus::Logger &getLogger(bool &available)
{
    LogState &s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The Early state counts as available, and lines then go to the memory buffer.
    available = s.state != State::Stopped;
    return s.logger;
}

} // namespace tarn_public
