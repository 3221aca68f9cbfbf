/*
 * Keeps one counted, non-blocking, exclusive flock per process on a lock file, and keeps a JSON
 * record of the holder inside that file. acquire() opens the file through openFile(), which
 * refuses symbolic links and anything that is not a regular file. It then tries flock a few times,
 * reading a rival's record with readHolder() when it is refused, and writes its own record once it
 * wins. release() empties the record before closing the descriptor, which gives the flock back.
 * isHeldElsewhere() probes the lock with a shared flock on a descriptor of its own.
 */
#include "platform/util/CommandLock.h"

#include "platform/util/PlatformHome.h"
#include "platform/util/SecureFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_public {

namespace {

constexpr mode_t LockFileMode = 0640;
constexpr mode_t RunDirMode = 0750;
// This is also the size of the read buffer in readHolder(). A longer record is cut off, fails to
// parse, and reads as an unknown holder.
constexpr qint64 MaxRecordBytes = 4096;
// A refused take whose holder has not written its record yet (or a probe of
// a page that holds the file for an instant) is tried again this often.
constexpr int TakeTries = 10;
// With 10 tries and 20 ms between them, a refused taker waits at most 9 pauses, about 180 ms,
// before it names an unknown holder.
constexpr int TakeRetryMs = 20;

// Resolving /proc/self/exe gives the real executable's file name. When that cannot be resolved,
// the application name is used instead.
QString ownProgram()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString name = QFileInfo(exe.canonicalFilePath()).fileName();
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

// Keeps the first 128 characters and writes C0 controls, DEL and C1 controls as \xNN (a newline
// becomes "\x0a"). This way a record written by another process cannot break lines in a message.
QString printable(const QString &text)
{
    QString out;
    for (const QChar c : text.left(128)) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

QString CommandLock::Holder::text() const
{
    if (!isKnown())
        return QStringLiteral("an unknown program");
    return QStringLiteral("%1 (pid %2, operator %3, user %4, since %5)")
        .arg(printable(program), QString::number(pid), operatorName.isEmpty() ? QStringLiteral("-") : printable(operatorName),
             user.isEmpty() ? QStringLiteral("-") : printable(user),
             since.isValid() ? since.toUTC().toString(Qt::ISODate) : QStringLiteral("-"));
}

CommandLock &CommandLock::instance()
{
    static CommandLock lock;
    return lock;
}

CommandLock::CommandLock(const QString &filePath)
    : m_fixedPath(filePath)
{
}

CommandLock::~CommandLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString CommandLock::defaultFilePath()
{
    return PlatformHome::runDir() + QStringLiteral("/command.lock");
}

QString CommandLock::filePath() const
{
    // While the lock is held, this returns the path taken at acquire(), so a change of the home
    // cannot move filePath() elsewhere.
    if (!m_heldPath.isEmpty())
        return m_heldPath;
    return m_fixedPath.isEmpty() ? defaultFilePath() : m_fixedPath;
}

int CommandLock::openFile(bool forWriting, QString *error) const
{
    const QString path = filePath();
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(),
                    (forWriting ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, LockFileMode);
    // Another group member's file (mode 0640) refuses O_RDWR. A read-only descriptor can still
    // take the flock.
    if (fd < 0 && forWriting && errno == EACCES) // a file of another user of the group: lock it all the same
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(path)
                                    : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    struct stat info {};
    // O_NOFOLLOW refuses a link at the name and O_NONBLOCK keeps a FIFO from blocking the open.
    // This check on the open descriptor rejects FIFOs, folders and devices.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("%1 is not a regular file").arg(path);
        return -1;
    }
    return fd;
}

bool CommandLock::acquire()
{
    // Nested holds only raise the count.
    if (m_depth > 0) {
        ++m_depth;
        return true;
    }
    m_holder = Holder();
    QString error;
    // Failing to make the run folder only matters for the default path; a fixed path goes on and
    // lets open decide.
    if (!SecureFile::makeDirectory(PlatformHome::runDir(), RunDirMode, &error) && m_fixedPath.isEmpty()) {
        m_error = error;
        return false;
    }
    const int fd = openFile(true, &m_error);
    if (fd < 0)
        return false;
    for (int attempt = 1;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        // EINTR is treated like a lock that is held: it is tried again.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = QStringLiteral("%1: %2").arg(filePath(), QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return false;
        }
        m_holder = readHolder();
        // A named holder is refused at once. An empty record, for example one not written yet, is
        // tried again until TakeTries.
        if (m_holder.isKnown() || attempt >= TakeTries) {
            ::close(fd);
            m_error = QStringLiteral("another command is in progress on this node: held by %1").arg(m_holder.text());
            return false;
        }
        QThread::msleep(TakeRetryMs);
    }
    m_fd = fd;
    m_depth = 1;
    m_heldPath = filePath();
    m_error.clear();

    QJsonObject record;
    record.insert(QStringLiteral("program"), m_program.isEmpty() ? ownProgram() : m_program);
    // JSON numbers are doubles, so the pid is stored as a double; readHolder() converts it back.
    record.insert(QStringLiteral("pid"), static_cast<double>(::getpid()));
    record.insert(QStringLiteral("operator"), m_operator);
    record.insert(QStringLiteral("user"), QString::fromLocal8Bit(qgetenv("USER")));
    record.insert(QStringLiteral("since"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    line.append('\n');
    // A file opened read-only (another user's) simply keeps no record.
    if (::ftruncate(m_fd, 0) == 0) {
        ::fchmod(m_fd, LockFileMode);
        // The file is truncated first so that no tail of a longer old record is left behind. A
        // short write empties the file, so readers see an unknown holder rather than a partial
        // line.
        if (::pwrite(m_fd, line.constData(), static_cast<size_t>(line.size()), 0) != line.size())
            ::ftruncate(m_fd, 0);
    }
    return true;
}

void CommandLock::release()
{
    if (m_depth <= 0)
        return;
    if (--m_depth > 0)
        return;
    // The record goes before the lock, so nobody reads a holder that has left.
    if (::ftruncate(m_fd, 0) != 0) {
        // Read-only file: the next holder overwrites it.
    }
    ::close(m_fd);
    // Closing the descriptor opened in acquire() gives the flock back.
    m_fd = -1;
    m_heldPath.clear();
}

CommandLock::Holder CommandLock::readHolder() const
{
    Holder holder;
    // Uses a separate read-only descriptor and takes no lock.
    const int fd = openFile(false, nullptr);
    if (fd < 0)
        return holder;
    char buffer[MaxRecordBytes];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    if (got <= 0)
        return holder;
    const QJsonObject record = QJsonDocument::fromJson(QByteArray(buffer, static_cast<int>(got)).trimmed()).object();
    // An empty file (released) or a missing or non-numeric pid gives -1, an unknown holder.
    const qint64 pid = static_cast<qint64>(record.value(QStringLiteral("pid")).toDouble(-1));
    if (pid <= 0)
        return holder;
    holder.pid = pid;
    holder.program = record.value(QStringLiteral("program")).toString();
    holder.operatorName = record.value(QStringLiteral("operator")).toString();
    holder.user = record.value(QStringLiteral("user")).toString();
    holder.since = QDateTime::fromString(record.value(QStringLiteral("since")).toString(), Qt::ISODate);
    return holder;
}

bool CommandLock::isHeldElsewhere(Holder *holder) const
{
    if (m_depth > 0)
        return false;
    const int fd = openFile(false, nullptr);
    if (fd < 0)
        return false;
    // A shared probe: it stands in the way of nobody but a taker at this
    // very instant, who tries again (see acquire()).
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    // The record is read after the probe, so it may already be empty and give an unknown holder.
    if (held && holder)
        *holder = readHolder();
    return held;
}

} // namespace tarn_public
