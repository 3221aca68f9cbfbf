/*
 * Derives every platform folder from one root. The root is NODEDECK_HOME when that variable is set
 * and non-empty, otherwise two levels above the resolved executable. The root is recomputed on
 * every call, so a changed variable takes effect at the next lookup.
 */
#include "platform/util/PlatformHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tarn_public {

QString PlatformHome::executableDir()
{
    // Works before a QCoreApplication exists as well.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // Symbolic links are resolved, so a link to the program gives the home of the real file. The
    // result is empty when /proc cannot be read.
    const QString target = exe.canonicalFilePath();
    if (!target.isEmpty())
        return QFileInfo(target).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString PlatformHome::root()
{
    const QByteArray env = qgetenv(EnvVar);
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(QString::fromLocal8Bit(env)).absolutePath());
    return QDir::cleanPath(executableDir() + QStringLiteral("/../.."));
}

QString PlatformHome::binDir()
{
    return root() + QStringLiteral("/bin/x64");
}

QString PlatformHome::configDir(const QString &area)
{
    return root() + QStringLiteral("/conf/") + area;
}

QString PlatformHome::resourceDir(const QString &area)
{
    return root() + QStringLiteral("/res/") + area;
}

QString PlatformHome::modelDir()
{
    return root() + QStringLiteral("/data/sys_model_info");
}

QString PlatformHome::logDir()
{
    return root() + QStringLiteral("/log");
}

QString PlatformHome::runDir()
{
    return root() + QStringLiteral("/run");
}

} // namespace tarn_public
