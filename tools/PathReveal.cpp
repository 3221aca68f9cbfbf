/*
 * Shows a path in the file manager with a single call to reveal. On Windows it starts explorer
 * detached; elsewhere it sends a FileManager1 call over the session bus. explorerArguments and
 * fallbackFolder are pure helpers that reveal and openFallback build on. Whenever the first route
 * fails, openFallback opens the folder as a local file URL.
 */
#include "tools/PathReveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QProcess>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

QStringList PathReveal::explorerArguments(const QString &path)
{
    QStringList arguments;
    // For example, "C:/data/a.log" gives {"/select,", "C:\data\a.log"}. A path that does not exist
    // is not a directory, so it also gets "/select,".
    if (!QFileInfo(path).isDir())
        arguments << QStringLiteral("/select,");
    arguments << QDir::toNativeSeparators(path);
    return arguments;
}

QString PathReveal::fallbackFolder(const QString &path)
{
    const QFileInfo info(path);
    // For a file this is its parent folder: "logs/a.txt" gives the absolute path of "logs".
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void PathReveal::openFallback(const QString &path)
{
    // Always a local folder: the text never becomes another kind of address.
    QDesktopServices::openUrl(QUrl::fromLocalFile(fallbackFolder(path)));
}

void PathReveal::reveal(const QString &path)
{
#ifdef Q_OS_WIN
    if (!QProcess::startDetached(QStringLiteral("explorer"), explorerArguments(path)))
        openFallback(path);
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFallback(path);
        return;
    }
    const QFileInfo info(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        info.isDir() ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    // The arguments are a list of file URIs and a startup id, sent empty here.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // Asynchronous, bounded: the window keeps painting while the file manager starts.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher *done) {
        if (done->isError())
            openFallback(path);
        done->deleteLater();
    });
#endif
}
