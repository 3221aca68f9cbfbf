/*
 * Sets up a throwaway platform home in a temporary directory for one test and puts the process
 * environment back when it is destroyed. The constructor first saves the working directory and the
 * earlier state of the home, launcher-socket and XDG_CONFIG_DIRS variables. It then has DemoHome
 * write the home and points those variables into it. The destructor restores each saved variable,
 * or unsets it if it was absent. path() joins a relative path onto the temporary root, and
 * writeFile, removeFile and writeModel all build their targets through it.
 */
#include "tests/support/TestHome.h"

#include "app/LauncherPresence.h"
#include "platform/util/PlatformHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestHome::TestHome(const QString &hostName)
{
    // Both the presence and the value are kept, so the destructor can tell an unset variable from
    // one set to an empty value.
    m_hadHome = qEnvironmentVariableIsSet(tarn_public::PlatformHome::EnvVar);
    m_previousHome = qgetenv(tarn_public::PlatformHome::EnvVar);
    m_hadLauncherSocket = qEnvironmentVariableIsSet(LauncherPresence::EnvVar);
    m_previousLauncherSocket = qgetenv(LauncherPresence::EnvVar);
    m_previousCwd = QDir::currentPath();
    m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
    m_previousXdg = qgetenv("XDG_CONFIG_DIRS");
    // Without a temporary directory the environment is left untouched and m_valid stays false.
    if (!m_dir.isValid())
        return;

    DemoHome::Options options;
    options.root = m_dir.path();
    options.hostName = hostName;
    options.translationFile = QString::fromLocal8Bit(qgetenv("NODEDECK_TRANSLATION"));
    // The translation file is optional: a missing path is cleared rather than handed to DemoHome.
    if (!QFileInfo::exists(options.translationFile))
        options.translationFile.clear();
    // The simulated platform, where the build has made it.
    const QString simDir = QString::fromLocal8Bit(qgetenv("NODEDECK_TEST_BINARY_DIR")) + QStringLiteral("/sim");
    if (QFileInfo::exists(simDir + QStringLiteral("/node_conductor")))
        options.simDirectory = simDir;
    DemoHome home(options);
    // The variables below are set even when writing failed; only isValid() reports the failure.
    m_valid = home.write();
    m_operatorPassword = home.operatorPassword();
    if (!m_valid)
        qWarning("TestHome: %s", qPrintable(home.errorString()));
    qputenv(tarn_public::PlatformHome::EnvVar, m_dir.path().toLocal8Bit());
    // Each home has its own "another launcher runs" name, so that parallel
    // tests (and a launcher running on this computer) never meet.
    qputenv(LauncherPresence::EnvVar, QFile::encodeName(m_dir.path() + QStringLiteral("/launcher.sock")));
    qputenv("XDG_CONFIG_DIRS", (m_dir.path() + QStringLiteral("/xdg")).toLocal8Bit());
}

TestHome::~TestHome()
{
    // Each variable is restored to its exact earlier state, so tests run one after another in the
    // same process start from the same environment.
    QDir::setCurrent(m_previousCwd);
    if (m_hadHome)
        qputenv(tarn_public::PlatformHome::EnvVar, m_previousHome);
    else
        qunsetenv(tarn_public::PlatformHome::EnvVar);
    if (m_hadLauncherSocket)
        qputenv(LauncherPresence::EnvVar, m_previousLauncherSocket);
    else
        qunsetenv(LauncherPresence::EnvVar);
    if (m_hadXdg)
        qputenv("XDG_CONFIG_DIRS", m_previousXdg);
    else
        qunsetenv("XDG_CONFIG_DIRS");
}

QString TestHome::root() const
{
    return m_dir.path();
}

QString TestHome::path(const QString &relative) const
{
    // No normalisation is done: path("") gives the root with a trailing slash, and a relative path
    // with ".." can leave the home.
    return m_dir.path() + QLatin1Char('/') + relative;
}

void TestHome::enter()
{
    QDir::setCurrent(path(QStringLiteral("bin/x64")));
}

bool TestHome::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString target = path(relative);
    // Missing parent directories are made first, so a file can be placed anywhere under the home.
    QDir().mkpath(QFileInfo(target).absolutePath());
    // A new file, never a write through an existing one: the home's programs
    // are hard links to the build's own binaries.
    QFile::remove(target);
    QFile file(target);
    // A short write counts as failure, not only a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool TestHome::removeFile(const QString &relative) const
{
    return QFile::remove(path(relative));
}

bool TestHome::writeModel(const QString &fileName, const QByteArray &records) const
{
    // The document element takes the file's name up to its last dot, so "nodes.xml" gives <nodes>
    // and "a.b.xml" gives <a.b>.
    const QByteArray root = QFileInfo(fileName).completeBaseName().toUtf8();
    // The records are inserted as given, without escaping, so the caller must pass well-formed XML
    // elements.
    return writeFile(QStringLiteral("data/sys_model_info/") + fileName,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n" + records + "\n</" + root + ">\n");
}
