#pragma once

#include "tests/support/TestHome.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class MainWindow;
class QDialog;
class QMenu;
class QMessageBox;
class QTreeWidget;
class QTreeWidgetItem;

// The launcher's real main window on the simulated platform, for end-to-end
// tests: a test home with the simulated platform installed and entered, the
// window shown offscreen, the control program at hand, and readers of what
// the window shows. Every program of the home still running is ended when
// the object goes (and by endPrograms()), however the test ended.
class LauncherOnSim
{
public:
    LauncherOnSim();
    ~LauncherOnSim();

    bool isValid() const;
    TestHome &home() { return *m_home; }
    QString binPath(const QString &name) const;

    // Builds and shows the main window (Chinese texts); closeWindow() destroys it.
    MainWindow *openWindow();
    MainWindow *window() const { return m_window.get(); }
    void closeWindow();

    // Runs node_conductor of the home to its end; its exit code, -1 when it
    // crashed or hung (2 minutes).
    int conductor(const QStringList &arguments, QStringList *lines = nullptr) const;
    // Replaces node_conductor of the home with a script of the given body.
    bool replaceConductor(const QByteArray &scriptBody) const;
    // Ends every process that runs from the home's program folder.
    void endPrograms() const;

    // What the window shows.
    int panelPage() const;
    int startBarValue() const;
    int stopBarValue() const;
    QString statusText() const;
    QTreeWidget *appTree() const;
    // The application row of a node with the tag name; null when none.
    QTreeWidgetItem *appRow(const QString &node, const QString &tag) const;
    // Columns 1 and 2 of an application row ("运行中/主"), empty when there is none.
    QString appState(const QString &node, const QString &tag) const;

    static QString host();

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<MainWindow> m_window;
};

// Answers every modal dialog and popup menu that opens while it lives with
// the given handler, which should close it (what it leaves open is
// cancelled). Records the dialogs' titles and the menus' entries as
// "text" or "text (off)" for disabled ones.
class ModalAnswerer : public QObject
{
public:
    using Handler = std::function<void(QWidget *)>;
    explicit ModalAnswerer(Handler handler);

    QStringList titles;
    QStringList menuEntries;
    int count() const { return m_count; }

    // Handlers.
    static void login(QWidget *dialog, const QString &user, const QString &password);
    static void cancel(QWidget *dialog);
    static void pressButton(QWidget *messageBox, int standardButton);
    // Chooses the menu entry with the text; closes the menu when it is
    // missing or disabled.
    static void choose(QWidget *menu, const QString &text);

private:
    void poll();

    Handler m_handler;
    QTimer m_timer;
    bool m_busy = false;
    int m_count = 0;
};
