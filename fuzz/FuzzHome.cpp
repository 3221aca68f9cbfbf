/*
 * Builds a demo platform home in a temporary directory once per process and points the platform at
 * it through its environment variable. Before that it creates the Qt application object and
 * silences Qt messages and the platform log. Fuzz targets call enter and leave around code that
 * expects the program directory as the working directory. They write home files with the host name
 * filled in, and read demo content through a per-process cache.
 */
#include "fuzz/FuzzHome.h"

#include "sim/DemoHome.h"
#include "platform/log/LogSystem.h"
#include "platform/util/PlatformHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <boost/asio/ip/host_name.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

QHash<QString, QByteArray> &demoFiles()
{
    // Keeps the first read of each path for the whole process; a file rewritten with writeFile
    // before its first read would be cached in its rewritten form.
    static QHash<QString, QByteArray> files;
    return files;
}

} // namespace

FuzzHome &FuzzHome::instance()
{
    static FuzzHome home;
    return home;
}

FuzzHome::FuzzHome()
{
    // Static because QCoreApplication needs argc and argv to stay valid for its whole lifetime.
    static int argc = 1;
    static char name[] = "nodedeck-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    tarn_public::StopLogSystem(); // log lines are dropped, not kept for a log file

    static QTemporaryDir dir; // removed when the process ends
    m_root = dir.path();
    m_hostName = QByteArray::fromStdString(boost::asio::ip::host_name());
    DemoHome::Options options;
    options.root = m_root;
    options.hostName = QString::fromUtf8(m_hostName);
    DemoHome demo(options);
    // Aborts, because no fuzz target can run without a home.
    if (!dir.isValid() || !demo.write()) {
        std::fprintf(stderr, "fuzz: cannot write a platform home: %s\n", qPrintable(demo.errorString()));
        std::abort();
    }
    // Set only after the home is written, so the platform never sees a half-built home.
    qputenv(tarn_public::PlatformHome::EnvVar, m_root.toLocal8Bit());
    m_binDir = demo.binDir();
    m_startDir = QDir::currentPath();
}

void FuzzHome::enter() const
{
    QDir::setCurrent(m_binDir);
}

void FuzzHome::leave() const
{
    QDir::setCurrent(m_startDir);
}

QString FuzzHome::path(const QString &relative) const
{
    return m_root + QLatin1Char('/') + relative;
}

void FuzzHome::writeFile(const QString &relative, const QByteArray &content) const
{
    QFile file(path(relative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(file.fileName()));
        std::abort();
    }
    // Works on a copy because the content is const; every occurrence of the placeholder is
    // replaced.
    file.write(QByteArray(content).replace("@HOST@", m_hostName));
}

QByteArray FuzzHome::demoContent(const QString &relative) const
{
    auto &files = demoFiles();
    auto it = files.find(relative);
    if (it == files.end()) {
        QFile file(path(relative));
        // A file that cannot be opened reads as empty, and the empty content is cached.
        file.open(QIODevice::ReadOnly);
        it = files.insert(relative, file.readAll());
    }
    return *it;
}
