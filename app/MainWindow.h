#pragma once

#include <QMainWindow>
#include <QProcess>
#include <QSystemTrayIcon>

#include <memory>

class AppCommands;
class AppMngForm;
class BrushDataThread;
class LauncherPresence;
class ControlRun;
class SystemSequence;
class OnTimeCheckThread;
class ProcCommands;
class ProcMngForm;
class StatusForm;
class QAction;
class QThread;
class QTimer;
class StartUpForm;
class VersionForm;

namespace Ui {
class MainWindow;
}

// The launcher's only top-level window. It creates, places, connects and
// releases the pages, workers and timers; their logic lives in their own classes.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(bool isChinese, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Another launcher already holds the local server of this computer.
    bool isRunning() const;

    void resumeRefresh();
    void pauseRefresh();
    void blockRefresh(bool block);

    // Starts the operator-interface timer; called once the window is first shown.
    void startHmiTimer();

    // The periodic refresh runs: its timers and the run-state thread (the
    // window is up, not hidden in the tray).
    bool isRefreshing() const;
    // The periodic refresh is paused: timers stopped, run-state thread suspended.
    bool isRefreshPaused() const;

signals:
    void changeTab(int index);

public slots:
    void iconActived(QSystemTrayIcon::ActivationReason reason);
    void tabWidget_currentIdxChanged(int index);
    void showWarning(const QString &text);

    // System start and stop, asked for by the start/stop panel; the sequence
    // itself is SystemSequence's.
    void slotStartSystem();
    void startSystem(int res = 0, QProcess::ExitStatus exit = QProcess::NormalExit);
    void slotStopSystem();
    void outPut();
    void finish(int res, QProcess::ExitStatus exit);
    void startPercent();
    void stopPercent();

    // Commands on one application, asked for by the application page; run by AppCommands.
    void startApp(const QString &appName);
    void stopApp(const QString &appName);
    void restartApp(const QString &appName);
    void ifStartApp();

    // Reloads the node model and rebuilds the pages' trees.
    void reloadData();

    // Shows the local network state in the status strip; true when online.
    bool checkNetOnline();

    // The network flag and the operator-interface start (app/NetworkFlag, app/HmiStart).
    void updateVerifyIp(int value);
    void autoStartHmi();
    void openHmi();
    // Commands on one process of this node, asked for by the process page;
    // served by ProcCommands.
    void startProc(int appId, QString procName);
    bool stopProc(int appId, QString procName);
    void reStartProc(int appId, QString procName);
    void forceStopProc(int appId, QString procName);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initVariables();
    void initUi();
    void initConnect();
    void initSheet();
    void checkRunning();
    void initWorkbox();
    void bringUp();
    QIcon programIcon() const;
    bool waitProcStarted(int appId, QString procName);
    bool waitProcStopped(int appId, QString procName);

    std::unique_ptr<Ui::MainWindow> m_ui;
    bool m_isRunning = false;
    LauncherPresence *m_presence = nullptr; // this launcher's mark for later starts
    bool m_isChinese = false;
    StartUpForm *m_startUpForm = nullptr;
    AppMngForm *m_appMngForm = nullptr;
    ProcMngForm *m_procMngForm = nullptr;
    StatusForm *m_statusForm = nullptr;
    VersionForm *m_versionForm = nullptr;

    QSystemTrayIcon *m_trayIcon = nullptr;

    QTimer *m_treeTimer = nullptr;
    QTimer *m_checkTimer = nullptr;
    QTimer *m_startPercentTimer = nullptr;
    QTimer *m_stopPercentTimer = nullptr;
    QTimer *m_appCheckTimer = nullptr;
    QTimer *m_netTimer = nullptr;
    QTimer *m_hmiTimer = nullptr;

    std::shared_ptr<BrushDataThread> m_brushThread;
    OnTimeCheckThread *m_checkObject = nullptr;
    QThread *m_checkThread = nullptr;
    QProcess *m_sysProcess = nullptr;
    QString m_ctrlPath;
    // The control program's runs on m_sysProcess (with their exit code), the
    // system start and stop (with the shared-memory stop's process object)
    // and the application commands.
    ControlRun *m_controlRun = nullptr;
    SystemSequence *m_sequence = nullptr;
    AppCommands *m_appCommands = nullptr;
    ProcCommands *m_procCommands = nullptr;

    QAction *m_showAction = nullptr;
    QAction *m_quitAction = nullptr;
};
