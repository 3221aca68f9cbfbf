#pragma once

#include "tests/support/TestHome.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class MainWindow;
class ProcCommands;
class QTreeWidget;
class QTreeWidgetItem;

// The process page end to end: a test home with the simulated platform, the
// real main window on the process tab, and the operator's hands: the context
// menu, the restart icon and the permission dialog. Every program of the home
// still running is ended when the harness goes, however the test ends.
class ProcPageHarness
{
public:
    enum class Permission { Accept, Refuse };

    // What a right-click on a row showed, and whether a permission dialog came.
    struct MenuSeen
    {
        bool shown = false;
        QStringList texts;
        QList<bool> enabled;
        bool dialogShown = false;
        bool isEnabled(const QString &text) const;
        bool anyEnabled() const;
    };

    // A row of the process table.
    struct TableRow
    {
        bool found = false;
        qint64 pid = 0;
        int isStartup = 0;
        int toQuit = 0;
        int isQuit = 0;
        int isMaster = 0;
        int isSlave = 0;
        QString param;
    };

    ProcPageHarness();
    ~ProcPageHarness();

    bool isValid() const;
    TestHome &home() { return *m_home; }
    QString host() const;
    QString programFolder() const;

    // Runs node_conductor of the home; its exit code, -1 when it crashed or hung.
    int conductor(const QStringList &arguments);

    // The main window, shown, on the process tab, with its waits shortened
    // to passes × passMs; true once the page offers commands (the base
    // application is active master and the tree shows the processes).
    bool openWindow(int passes = 5, int passMs = 500);
    MainWindow *window() const { return m_window.get(); }
    // Destroys the window (as main does after the event loop ends).
    void closeWindow();
    ProcCommands *commands() const;
    QTreeWidget *tree() const;
    // The first process row with that application and name; null if none.
    QTreeWidgetItem *row(int appId, const QString &procName) const;
    QString statusText() const;

    // Waits (bounded) until the row shows that state number.
    bool waitShown(int appId, const QString &procName, int state, int timeoutMs = 30000);

    // Right-clicks the row; picks the entry with that text (none: closes the
    // menu) and answers a permission dialog. Returns when the command is done.
    MenuSeen contextMenu(int appId, const QString &procName, const QString &choose = QString(),
                         Permission permission = Permission::Refuse);
    // Clicks the row's restart icon; answers a permission dialog.
    // Returns whether a dialog came.
    bool clickIcon(int appId, const QString &procName, Permission permission);

    // The process table as the platform writes it.
    static TableRow tableRow(const QString &node, int appId, const QString &procName);
    static bool setProcId(const QString &node, int appId, const QString &procName, qint64 pid);

    // Live processes of the home's program folder running as that program.
    std::vector<qint64> running(const QString &programName) const;
    // Ends every program of the home's folder.
    void endPrograms();

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<MainWindow> m_window;
};
