/*
 * Writes and reads the audit trail, a file with one compact JSON object per line. append() takes
 * an exclusive flock on a sibling ".lock" file, rolls the file into numbered copies when the new
 * line would pass the size limit, then appends and syncs. readAll() takes a shared lock and reads
 * the rolled copies from the highest number down, then the current file. record() writes through a
 * default trail unless launcher records are switched off, and launcherRecord() fills a record from
 * the current AuditOperator scope.
 */
#include "platform/log/AuditTrail.h"

#include "platform/log/AuditOperator.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"
#include "platform/util/PlatformHome.h"
#include "platform/util/SecureFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_public {

namespace {

// Group members may read the trail but not write it.
constexpr mode_t AuditFileMode = 0640;
constexpr mode_t AuditDirMode = 0750;
// Pause between non-blocking lock attempts; the whole wait is bounded by AuditTrail::LockWaitMs.
constexpr int LockPollMs = 10;
// Largest audit file the reader takes in whole.
constexpr qint64 MaxReadBytes = 256 * 1024 * 1024;

// Opens a regular file of the trail: never through a symlink, never a FIFO
// or device. -1 with the reason in error otherwise.
int openRegular(const QString &path, int flags, QString &error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symlink as the last path part, and O_NONBLOCK keeps the open from
    // blocking on a FIFO; fstat then rejects anything that is not a regular file.
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, AuditFileMode);
    if (fd < 0) {
        // errno is saved around building the message because TrailLock decides on it afterwards.
        const int saved = errno;
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(saved)));
        errno = saved;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = QStringLiteral("%1: not a regular file").arg(path);
        errno = EINVAL;
        return -1;
    }
    // open() applies the umask to the mode; fchmod sets 0640 exactly, also on a file that already
    // existed.
    if (flags & O_CREAT)
        ::fchmod(fd, AuditFileMode);
    return fd;
}

// The advisory lock of the trail, held while it lives.
class TrailLock
{
public:
    TrailLock(const QString &filePath, bool exclusive, QString &error)
    {
        // A reader of the group may not create the lock file or open it for
        // writing; flock() works on a descriptor open for reading.
        m_fd = openRegular(filePath + QStringLiteral(".lock"), exclusive ? O_RDWR | O_CREAT : O_RDONLY, error);
        if (m_fd < 0) {
            // Only a reader that finds no lock file, or may not open it, goes on without a lock.
            // Any other failure is an error.
            m_unavailable = !exclusive && (errno == ENOENT || errno == EACCES);
            return;
        }
        QElapsedTimer waited;
        waited.start();
        // LOCK_NB with polling keeps the wait bounded. If a writer holds the lock longer than
        // LockWaitMs, this constructor gives up and closes the lock file.
        while (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > AuditTrail::LockWaitMs) {
                error = QStringLiteral("%1.lock: lock not taken: %2")
                            .arg(filePath, QString::fromLocal8Bit(std::strerror(errno)));
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(LockPollMs);
        }
    }
    ~TrailLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // gives the lock back
    }
    TrailLock(const TrailLock &) = delete;
    TrailLock &operator=(const TrailLock &) = delete;

    bool held() const { return m_fd >= 0; }
    // A reader found no lock file it may open: no writer has made one, or
    // it is not this reader's to open. It reads without the lock.
    bool unavailable() const { return m_unavailable; }

private:
    int m_fd = -1;
    bool m_unavailable = false;
};

// Whether the file is empty or its last byte ends a line.
bool endsWithLineEnd(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0)
        return true;
    char last = '\n';
    // When the last byte cannot be read, the file counts as ending a line, so no separator is
    // added.
    return ::pread(fd, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

QString field(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toString();
}

} // namespace

AuditTrail::AuditTrail(const QString &filePath)
    : m_filePath(filePath.isEmpty() ? defaultFilePath() : filePath)
{
}

QString AuditTrail::defaultFilePath()
{
    return QDir(PlatformHome::logDir()).filePath(QStringLiteral("audit.log"));
}

QString AuditTrail::filePath() const
{
    return m_filePath;
}

void AuditTrail::setLimits(qint64 maxBytes, int keepFiles)
{
    // Zero or negative limits fall back: maxBytes to DefaultMaxBytes and keepFiles to 1.
    m_maxBytes = maxBytes > 0 ? maxBytes : DefaultMaxBytes;
    m_keepFiles = keepFiles > 0 ? keepFiles : 1;
}

QString AuditTrail::rolledPath(int index) const
{
    return m_filePath + QLatin1Char('.') + QString::number(index);
}

int AuditTrail::rolledCount() const
{
    // Counts consecutive rolled files from .1 up and stops at the first gap or at the keep limit.
    // With .1 and .2 present, .3 missing and keepFiles 5, the count is 2. lstat counts a symlink
    // as present.
    int count = 0;
    struct stat info {};
    while (count < m_keepFiles && ::lstat(QFile::encodeName(rolledPath(count + 1)).constData(), &info) == 0)
        ++count;
    return count;
}

QByteArray AuditTrail::toLine(const AuditRecord &record)
{
    QJsonObject object;
    // A record without a time gets the current time, and every time is written in UTC with
    // milliseconds.
    const QDateTime when = record.when.isValid() ? record.when : QDateTime::currentDateTimeUtc();
    object.insert(QStringLiteral("time"), when.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("source"), record.source);
    object.insert(QStringLiteral("operator"), record.operatorName);
    object.insert(QStringLiteral("permission"), record.permission);
    object.insert(QStringLiteral("action"), record.action);
    object.insert(QStringLiteral("node"), record.node);
    object.insert(QStringLiteral("application"), record.application);
    object.insert(QStringLiteral("process"), record.process);
    object.insert(QStringLiteral("pid"), static_cast<double>(record.pid));
    object.insert(QStringLiteral("outcome"), record.outcome);
    object.insert(QStringLiteral("detail"), record.detail);
    // Compact JSON escapes every control character: a record is one line.
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

bool AuditTrail::fromLine(const QByteArray &line, AuditRecord &record)
{
    if (line.size() > MaxLineBytes)
        return false;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QDateTime when = QDateTime::fromString(field(object, "time"), Qt::ISODateWithMs);
    // A record needs a parseable time and a string action; any other field may be missing and
    // reads as empty, and a missing pid reads as -1.
    if (!when.isValid() || !object.value(QLatin1String("action")).isString())
        return false;
    // Reset, so no field of an earlier record survives in the output.
    record = AuditRecord();
    record.when = when.toUTC();
    record.source = field(object, "source");
    record.operatorName = field(object, "operator");
    record.permission = field(object, "permission");
    record.action = field(object, "action");
    record.node = field(object, "node");
    record.application = field(object, "application");
    record.process = field(object, "process");
    record.pid = static_cast<qint64>(object.value(QLatin1String("pid")).toDouble(-1));
    record.outcome = field(object, "outcome");
    record.detail = field(object, "detail");
    return true;
}

bool AuditTrail::rollIfNeeded(int &fd, qint64 lineSize, QString &error)
{
    // Rolls only when the file is non-empty and the new line would pass m_maxBytes. With maxBytes
    // 1000, a 950-byte file and a 60-byte line make 1010, so the file rolls; a 40-byte line would
    // not.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = QStringLiteral("%1: %2").arg(m_filePath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // An empty file takes any record, however long: nothing is ever refused for its size.
    if (info.st_size == 0 || info.st_size + lineSize <= m_maxBytes)
        return true;
    ::close(fd);
    // fd stays -1 if the reopen below fails, so the caller knows not to close it.
    fd = -1;
    // The rolled files move up by one up to the first free number; the
    // oldest one kept is replaced by the one before it. rename() moves a
    // symlink itself, never what it points to.
    const int top = rolledCount();
    // With keepFiles 3: if .1 and .2 exist, .2 moves to .3 and .1 to .2. If .1 to .3 all exist,
    // the loop still starts at 2, so the old .3 is overwritten.
    for (int i = std::min(top, m_keepFiles - 1); i >= 1; --i)
        ::rename(QFile::encodeName(rolledPath(i)).constData(), QFile::encodeName(rolledPath(i + 1)).constData());
    if (::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(rolledPath(1)).constData()) != 0) {
        error = QStringLiteral("%1: not rolled: %2").arg(m_filePath, QString::fromLocal8Bit(std::strerror(errno)));
        // Better a long file than a lost record: write on into it.
    }
    // After a failed rename this reopens the same long file. error keeps the rename message while
    // the function returns true, and append() logs it.
    fd = openRegular(m_filePath, O_RDWR | O_APPEND | O_CREAT, error);
    return fd >= 0;
}

bool AuditTrail::append(const AuditRecord &record)
{
    QString error;
    // The directory comes first so that the lock file and the trail can be created in it.
    if (!SecureFile::makeDirectory(QFileInfo(m_filePath).absolutePath(), AuditDirMode, &error)) {
        LOG_ERROR("AuditTrail::append(): %s", logText(error).c_str());
        return false;
    }
    const QByteArray line = toLine(record);
    // The lock lives until the function returns, so the roll, the write and the fsync all happen
    // under it, and the descriptor is closed before the lock is given back.
    const TrailLock lock(m_filePath, true, error);
    if (!lock.held()) {
        LOG_ERROR("AuditTrail::append(): %s", logText(error).c_str());
        return false;
    }
    int fd = openRegular(m_filePath, O_RDWR | O_APPEND | O_CREAT, error);
    if (fd < 0) {
        LOG_ERROR("AuditTrail::append(): 打开审计文件失败: %s", logText(error).c_str());
        return false;
    }
    if (!rollIfNeeded(fd, line.size(), error)) {
        if (fd >= 0)
            ::close(fd);
        LOG_ERROR("AuditTrail::append(): 审计文件滚动失败: %s", logText(error).c_str());
        return false;
    }
    // A non-empty error here is a failed rename that rollIfNeeded got past; the record is still
    // written.
    if (!error.isEmpty())
        LOG_ERROR("AuditTrail::append(): %s", logText(error).c_str());
    QByteArray whole = line;
    if (!endsWithLineEnd(fd))
        whole.prepend('\n'); // a torn last line must not swallow this record
    ssize_t written = -1;
    // Only an interrupted write is retried. A short write counts as a failure, and so does a
    // failed fsync.
    do {
        written = ::write(fd, whole.constData(), static_cast<size_t>(whole.size()));
    } while (written < 0 && errno == EINTR);
    const bool ok = written == whole.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        LOG_ERROR("AuditTrail::append(): 写审计记录失败");
    return ok;
}

bool AuditTrail::readAll(QVector<AuditRecord> &records, int *skipped, QString *error) const
{
    records.clear();
    if (skipped)
        *skipped = 0;
    QString why;
    // A trail whose directory does not exist yet has no records, which is not an error.
    if (!QFileInfo::exists(QFileInfo(m_filePath).absolutePath()))
        return true;
    const TrailLock lock(m_filePath, false, why);
    if (!lock.held() && !lock.unavailable()) {
        if (error)
            *error = why;
        return false;
    }
    QStringList paths;
    // The higher the number, the older the rolled file, so records come out oldest first with the
    // current file last.
    for (int i = rolledCount(); i >= 1; --i)
        paths << rolledPath(i);
    paths << m_filePath;
    for (const QString &path : paths) {
        QByteArray content;
        const SecureFile::ReadStatus status = SecureFile::read(path, MaxReadBytes, content, &why);
        // A file that has gone since counting, for example rolled by a writer while this reader
        // held no lock, is skipped.
        if (status == SecureFile::ReadStatus::Missing)
            continue;
        if (status != SecureFile::ReadStatus::Ok) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(path, why);
            return false;
        }
        int start = 0;
        while (start < content.size()) {
            int end = content.indexOf('\n', start);
            // A last line without its line end was torn by a crash: not a record.
            const bool whole = end >= 0;
            if (!whole)
                end = content.size();
            // For example, content "a\n\nb" gives record a, an empty line that is passed over
            // without counting, and a torn b that counts as skipped. A whole line that does not
            // parse also counts.
            AuditRecord record;
            if (whole && fromLine(content.mid(start, end - start), record))
                records.append(record);
            else if (skipped && end > start)
                ++*skipped;
            start = end + 1;
        }
    }
    return true;
}

namespace {
// Atomic, so the switch may be flipped on one thread while records are made on another.
std::atomic<bool> s_launcherRecords{true};
} // namespace

void AuditTrail::setLauncherRecords(bool on)
{
    s_launcherRecords = on;
}

bool AuditTrail::record(const AuditRecord &record)
{
    // When the switch is off, launcher records are dropped and the call still reports success.
    if (!s_launcherRecords)
        return true;
    AuditRecord copy = record;
    if (copy.source.isEmpty())
        copy.source = QStringLiteral("nodedeck");
    // Each call uses a new trail at the default path, with no setLimits call.
    return AuditTrail().append(copy);
}

AuditRecord AuditTrail::launcherRecord(const QString &action)
{
    // Only source, operator, permission, action and node are filled; the caller adds the rest,
    // such as outcome and pid.
    AuditRecord record;
    record.source = QStringLiteral("nodedeck");
    record.operatorName = AuditOperator::name();
    record.permission = AuditOperator::permission();
    record.action = action;
    record.node = QSysInfo::machineHostName();
    return record;
}

} // namespace tarn_public
