/*
 * Maps UTF-8 file names to paths inside the platform home directories given by PlatformHome.
 * Helpers in the anonymous namespace convert between std::string and QString and screen names
 * before they are joined to a base directory. The program and resource lookups return a path only
 * when a regular file exists there. The configuration lookup builds its path without any check.
 */
#include "platform/util/CFileUtil.h"

#include "platform/util/PlatformHome.h"

#include <QFileInfo>

namespace tarn_public {

namespace {

// Passes the length, so an embedded zero byte is kept and does not end the string.
QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

std::string toUtf8(const QString &s)
{
    return s.toUtf8().toStdString();
}

// A plain relative name: no directories, no way out of the folder it is looked up in.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// Rejects an empty or absolute path and any ".." segment: "style/dark/a.qss" passes, while
// "style/../a" and "/etc/x" do not.
bool isSafeRelative(const QString &rel)
{
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')))
        return false;
    const auto parts = rel.split(QLatin1Char('/'));
    for (const QString &p : parts) {
        if (p == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

std::string CFileUtil::getCurModuleDir()
{
    return toUtf8(PlatformHome::executableDir());
}

std::string CFileUtil::getPathOfBinFile(const std::string &fileName, std::string *outPath)
{
    std::string result;
    // The name is converted first and then checked, so "start.bat" is looked up as start.sh in the
    // program directory.
    const QString name = fromUtf8(scriptName(fileName));
    if (isPlainName(name)) {
        const QFileInfo info(PlatformHome::binDir() + QLatin1Char('/') + name);
        if (info.isFile())
            result = toUtf8(info.absoluteFilePath());
    }
    // outPath receives the same result, which is "" when nothing was found.
    if (outPath)
        *outPath = result;
    return result;
}

std::string CFileUtil::getPathOfCfgFile(const std::string &fileName, const std::string &area)
{
    return toUtf8(PlatformHome::configDir(fromUtf8(area)) + QLatin1Char('/') + fromUtf8(fileName));
}

std::string CFileUtil::getPathOfResFile(const std::string &relName, const std::string &area,
                                        const std::string &language)
{
    const QString rel = fromUtf8(relName);
    if (!isSafeRelative(rel))
        return std::string();
    const QString base = PlatformHome::resourceDir(fromUtf8(area));
    const QString lang = fromUtf8(language);
    // An empty language is not a plain name, so only the unlocalised path is tried.
    if (isPlainName(lang)) {
        // With language "en" and "a.qss", <base>/en/a.qss is tried first and <base>/a.qss second.
        const QFileInfo localised(base + QLatin1Char('/') + lang + QLatin1Char('/') + rel);
        if (localised.isFile())
            return toUtf8(localised.absoluteFilePath());
    }
    const QFileInfo plain(base + QLatin1Char('/') + rel);
    return plain.isFile() ? toUtf8(plain.absoluteFilePath()) : std::string();
}

const char *CFileUtil::getProcSuffix()
{
#ifdef Q_OS_WIN
    return ".exe";
#else
    return "";
#endif
}

std::string CFileUtil::scriptName(const std::string &fileName)
{
#ifdef Q_OS_WIN
    return fileName;
#else
    static const std::string bat = ".bat";
    // The strict greater-than requires a stem, so ".bat" alone comes back unchanged.
    if (fileName.size() > bat.size()
        && fileName.compare(fileName.size() - bat.size(), bat.size(), bat) == 0)
        return fileName.substr(0, fileName.size() - bat.size()) + ".sh";
    return fileName;
#endif
}

} // namespace tarn_public
