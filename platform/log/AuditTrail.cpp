#include "platform/log/AuditTrail.h"

#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"
#include "platform/util/PlatformHome.h"
#include "platform/util/SecureFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn_public {

namespace {

constexpr mode_t AuditFileMode = 0640;
constexpr mode_t AuditDirMode = 0750;

QByteArray toLine(const AuditRecord &record)
{
    QJsonObject object;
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
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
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

bool AuditTrail::append(const AuditRecord &record)
{
    QString error;
    if (!SecureFile::makeDirectory(QFileInfo(m_filePath).absolutePath(), AuditDirMode, &error)) {
        LOG_ERROR("AuditTrail::append(): %s", logText(error).c_str());
        return false;
    }
    const QByteArray path = QFile::encodeName(m_filePath);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          AuditFileMode);
    if (fd < 0) {
        LOG_ERROR("AuditTrail::append(): 打开审计文件失败: %s", std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        LOG_ERROR("AuditTrail::append(): 审计文件不是普通文件");
        return false;
    }
    ::fchmod(fd, AuditFileMode);
    const QByteArray line = toLine(record);
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    const bool ok = written == line.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        LOG_ERROR("AuditTrail::append(): 写审计记录失败");
    return ok;
}

bool AuditTrail::record(const AuditRecord &record)
{
    AuditRecord copy = record;
    if (copy.source.isEmpty())
        copy.source = QStringLiteral("nodedeck");
    return AuditTrail().append(copy);
}

} // namespace tarn_public
