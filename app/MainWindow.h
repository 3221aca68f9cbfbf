#pragma once

#include <QMainWindow>
#include <QProcess>
#include <QSystemTrayIcon>

#include <memory>

class BrushDataThread;
class OnTimeCheckThread;
class StatusForm;
class QAction;
class QLocalServer;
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

    // The periodic refresh runs (the window is up, not hidden in the tray).
    bool isRefreshing() const;

    static constexpr const char *LocalServerName = "nodedeck";

signals:
    void changeTab(int index);

public slots:
    void iconActived(QSystemTrayIcon::ActivationReason reason);
    void tabWidget_currentIdxChanged(int index);
    void showWarning(const QString &text);

    // System start and stop, asked for by the start/stop panel.
    void slotStartSystem();
    void slotStopSystem();

    // Shows the local network state in the status strip; true when online.
    bool checkNetOnline();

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

    std::unique_ptr<Ui::MainWindow> m_ui;
    bool m_isRunning = false;
    QLocalServer *m_localServer = nullptr;
    bool m_isChinese = false;
    StartUpForm *m_startUpForm = nullptr;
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
    int m_exitCode = 2;
    QProcess *m_cleanProcess = nullptr;

    QAction *m_showAction = nullptr;
    QAction *m_quitAction = nullptr;
};
