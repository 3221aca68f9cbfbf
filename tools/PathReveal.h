#pragma once

#include <QString>
#include <QStringList>

// Shows a path in the desktop's file manager: a folder opened, a file
// selected in its folder. Nothing runs through a shell.
//   Windows: "explorer" with "/select," and the path (no "/select," for a folder).
//   Linux:   the file manager's org.freedesktop.FileManager1 service on the
//            session bus (ShowFolders / ShowItems).
// When that cannot be done, the folder (the path itself, or the file's
// folder) is opened through the desktop services.
class PathReveal
{
public:
    // The explorer's arguments for a path.
    static QStringList explorerArguments(const QString &path);
    // The folder that the fallback opens.
    static QString fallbackFolder(const QString &path);

    static void reveal(const QString &path);

private:
    static void openFallback(const QString &path);
};
