/*
 * Builds the launcher's main window and tray icon, wires the forms, timers and workers together,
 * and forwards most slots to SystemSequence, ControlRun, AppCommands, ProcCommands, HmiStart and
 * NetworkFlag. The constructor order matters: DataMng, logging and the message bus come first, and
 * initVariables creates every object that initUi and initConnect then use. checkRunning runs last
 * and asks LauncherPresence whether another launcher already runs. Refresh comes from the tree,
 * check and network timers plus the brush thread. Closing hides the window and pauses that
 * refresh, and a tray double-click resumes it.
 */
#include "app/MainWindow.h"
#include "ui_mainwindow.h"

#include "app/LauncherPresence.h"
#include "supervision/AppCommands.h"
#include "supervision/AppMngForm.h"
#include "supervision/BrushDataThread.h"
#include "startstop/ControlRun.h"
#include "startstop/SystemSequence.h"
#include "app/HmiStart.h"
#include "app/NetworkFlag.h"
#include "platform/util/CFileStyle.h"
#include "platform/util/CFileUtil.h"
#include "model/DataMng.h"
#include "platform/log/LogMacros.h"
#include "platform/bus/MsgBus.h"
#include "supervision/OnTimeCheckThread.h"
#include "supervision/ProcCommands.h"
#include "supervision/ProcMngForm.h"
#include "model/SharedConstants.h"
#include "startstop/StartUpForm.h"
#include "supervision/StatusForm.h"
#include "tools/ButtonForm.h"
#include "tools/VersionForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using tarn_public::CFileUtil;

MainWindow::MainWindow(bool isChinese, QWidget *parent)
    : QMainWindow(parent)
    , m_ui(new Ui::MainWindow)
    , m_isChinese(isChinese)
{
    m_ui->setupUi(this);
    m_ui->tabWidget->setCurrentIndex(0);
    // Hidden in the tray the launcher has no window: closing a dialog then
    // must not end it. It ends only through the tray's Quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // The model singleton is created before any form, timer or worker reads it.
    DataMng::instance();

    tarn_public::StartLogSystem(APP_BASE, "nodedeck");
    if (!tarn_net::initMsgBus("nodedeck", "nodedeck", true))
        LOG_ERROR("初始化消息总线失败");

    initVariables();
    initUi();
    initConnect();
    initSheet();

    // The network flag is written once at start, as 1 or 0, before the check thread and timers
    // start.
    updateVerifyIp(checkNetOnline() ? 1 : 0);
    checkNetOnline();
    // The check thread only runs an event loop; its checks arrive as queued brush calls from
    // m_checkTimer.
    m_checkThread->start();
    resumeRefresh();

    // checkRunning comes last; isRunning reports its result to the caller.
    checkRunning();
}

MainWindow::~MainWindow()
{
    // m_sysProcess has this window as parent. Deleting it explicitly also removes it from the
    // child list, so it is not deleted twice.
    delete m_sysProcess;
    m_sysProcess = nullptr;

    // None of these timers has a parent, so each is stopped and deleted here.
    for (QTimer **timer : {&m_startPercentTimer, &m_stopPercentTimer, &m_netTimer, &m_hmiTimer,
                           &m_appCheckTimer, &m_treeTimer, &m_checkTimer}) {
        (*timer)->stop();
        delete *timer;
        *timer = nullptr;
    }

    // wait must return before the QThread object is deleted, since a running QThread must not be
    // destroyed.
    m_checkThread->exit(0);
    m_checkThread->wait();
    delete m_checkThread;
    m_checkThread = nullptr;
    m_checkObject = nullptr; // deleted by its thread on finishing

    // The brush thread is suspended and told to quit before the shared pointer drops its
    // reference.
    if (m_brushThread) {
        m_brushThread->suspend();
        m_brushThread->quit();
        m_brushThread.reset();
    }

    delete m_trayIcon;
    m_trayIcon = nullptr;

    // DataMng is released only after every timer and worker that reads it has stopped.
    DataMng::release();

    if (!tarn_net::releaseMsgBus())
        LOG_ERROR("释放消息总线失败");
    tarn_public::StopLogSystem();

    // Deleting the presence object runs its release, which removes the socket name if it is still
    // this launcher's.
    delete m_presence;
    m_presence = nullptr;
}

bool MainWindow::isRunning() const
{
    return m_isRunning;
}

QIcon MainWindow::programIcon() const
{
    const QString configured = DataMng::instance()->getSysIcon();
    return QIcon(configured.isEmpty() ? QStringLiteral(":/nodedeck.ico") : configured);
}

void MainWindow::initVariables()
{
    // The forms are created without a parent; initUi puts each one in a layout, which gives it its
    // owner.
    m_startUpForm = new StartUpForm;
    m_appMngForm = new AppMngForm;
    m_procMngForm = new ProcMngForm;
    m_statusForm = new StatusForm;
    m_versionForm = new VersionForm;

    // The tray icon has no parent and is deleted in the destructor; its menu belongs to this
    // window.
    m_trayIcon = new QSystemTrayIcon;
    m_trayIcon->setIcon(programIcon());
    auto *menu = new QMenu(this);
    m_showAction = menu->addAction(tr("显示"));
    m_quitAction = menu->addAction(tr("退出"));
    connect(m_showAction, &QAction::triggered, this, &MainWindow::bringUp);
    // Quit goes straight to QCoreApplication::quit; iconActived enables the action only while
    // DataMng reports idle.
    connect(m_quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
    m_trayIcon->setContextMenu(menu);
    m_trayIcon->show();

    setWindowIcon(programIcon());

    m_brushThread = std::make_shared<BrushDataThread>();
    m_brushThread->init_rdb(DataMng::instance()->getLocalDomainId(), 1);

    m_treeTimer = new QTimer;
    m_treeTimer->setInterval(1000);

    // m_checkObject has no parent, as moveToThread requires. From here on it lives in
    // m_checkThread, and its slots run there.
    m_checkObject = new OnTimeCheckThread;
    m_checkThread = new QThread;
    m_checkThread->setObjectName(QStringLiteral("checkThread"));
    m_checkObject->moveToThread(m_checkThread);

    m_checkTimer = new QTimer;
    m_checkTimer->setInterval(1000);

    m_sysProcess = new QProcess(this);

    // The controller path stays empty when node_conductor is not found, and ControlRun receives it
    // as it is.
    const std::string ctrl = CFileUtil::getPathOfBinFile(std::string("node_conductor") + CFileUtil::getProcSuffix());
    if (ctrl.empty())
        LOG_ERROR("未找到可执行文件node_conductor");
    else
        m_ctrlPath = QString::fromUtf8(ctrl.c_str());

    m_startPercentTimer = new QTimer;
    m_startPercentTimer->setInterval(1000);
    m_stopPercentTimer = new QTimer;
    m_stopPercentTimer->setInterval(1000);
    m_appCheckTimer = new QTimer;
    m_appCheckTimer->setInterval(1000);
    // The refresh, percent and application-check timers tick every 1 s, the network check every 60
    // s, and HMI start attempts every 2 s.
    m_netTimer = new QTimer;
    m_netTimer->setInterval(60000);
    m_hmiTimer = new QTimer;
    m_hmiTimer->setInterval(2000);

    m_controlRun = new ControlRun(m_sysProcess, m_ctrlPath, this);
    m_sequence = new SystemSequence(m_controlRun, m_startPercentTimer, m_stopPercentTimer, this);
    // The question is modal, has no default button and answers true only for Yes.
    m_sequence->setModelQuestion([this](const QString &title, const QString &text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
            == QMessageBox::Yes;
    });
    m_appCommands = new AppCommands(m_controlRun, m_appCheckTimer, this);
    m_procCommands = new ProcCommands(this);
}

void MainWindow::initUi()
{
    // With CustomizeWindowHint only the listed hints apply, so the window has a title, system menu
    // and close button but no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    const DataMng *data = DataMng::instance();
    // The language chosen at construction picks the Chinese or English software name for both the
    // title and the tray tooltip.
    const QString title = m_isChinese ? data->getSoftwareNameZh() : data->getSoftwareNameEn();
    setWindowTitle(title);
    m_trayIcon->setToolTip(title);

    auto *startUpLayout = new QGridLayout(m_ui->startUpFrame);
    startUpLayout->setSpacing(6);
    startUpLayout->setContentsMargins(0, 0, 0, 0);
    startUpLayout->addWidget(m_startUpForm);

    auto *appLayout = new QGridLayout(m_ui->appFrame);
    appLayout->setSpacing(6);
    appLayout->setContentsMargins(0, 0, 0, 0);
    appLayout->addWidget(m_appMngForm);
    auto *procLayout = new QGridLayout(m_ui->procWidget);
    procLayout->setSpacing(6);
    procLayout->setContentsMargins(0, 0, 0, 0);
    procLayout->addWidget(m_procMngForm);
    initWorkbox();

    auto *statusLayout = new QGridLayout(m_ui->status_mng);
    statusLayout->setSpacing(6);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(m_statusForm);

    auto *versionLayout = new QGridLayout(m_ui->verWidget);
    versionLayout->setSpacing(6);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    versionLayout->addWidget(m_versionForm);
}

// The first tab's row of tool buttons and the workbox tab's groups, in
// ascending group number.
void MainWindow::initWorkbox()
{
    const DataMng *data = DataMng::instance();
    // Unlike the workbox rows, the first tab's row has no title.
    auto *firstRow = new ButtonForm(ButtonForm::KindFirstTab, m_isChinese, this);
    firstRow->setTitleHidden(true);
    firstRow->setButtons(data->getPage1Keys());
    connect(firstRow, &ButtonForm::sigLogText, m_statusForm, &StatusForm::slotLogText);
    auto *customLayout = new QGridLayout(m_ui->customWidget);
    customLayout->setSpacing(0);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->addWidget(firstRow);

    auto *boxLayout = new QVBoxLayout(m_ui->boxWidget);
    boxLayout->setSpacing(20);
    const QMap<int, ButtonGroup> groups = data->getButtonGroups();
    for (const ButtonGroup &group : groups) {
        auto *row = new ButtonForm(ButtonForm::KindWorkbox, m_isChinese, this);
        row->setTitle(m_isChinese ? group.zh : group.en);
        row->setButtons(group.value);
        connect(row, &ButtonForm::sigLogText, m_statusForm, &StatusForm::slotLogText);
        boxLayout->addWidget(row);
    }
    // The stretch keeps the rows packed at the top.
    boxLayout->addStretch();
}

void MainWindow::initConnect()
{
    // The tree timer starts out connected to the application tree only;
    // tabWidget_currentIdxChanged later swaps the target.
    connect(m_treeTimer, &QTimer::timeout, m_appMngForm, &AppMngForm::updateAppTree, Qt::UniqueConnection);
    // Queued, so brush runs in the check thread rather than in the GUI thread that owns the timer.
    connect(m_checkTimer, &QTimer::timeout, m_checkObject, &OnTimeCheckThread::brush, Qt::QueuedConnection);
    connect(m_checkObject, &OnTimeCheckThread::changeTab, m_startUpForm, &StartUpForm::changeIndex,
            Qt::QueuedConnection);
    connect(m_checkThread, &QThread::finished, m_checkObject, &QObject::deleteLater);
    connect(m_startUpForm, &StartUpForm::sigStartSystem, this, &MainWindow::slotStartSystem);
    connect(m_startUpForm, &StartUpForm::sigStopSystem, this, &MainWindow::slotStopSystem);
    // The controller process's output and end are passed to ControlRun through outPut and finish.
    connect(m_sysProcess, &QProcess::readyReadStandardOutput, this, &MainWindow::outPut);
    connect(m_sysProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &MainWindow::finish);
    connect(m_startPercentTimer, &QTimer::timeout, this, &MainWindow::startPercent);
    connect(m_stopPercentTimer, &QTimer::timeout, this, &MainWindow::stopPercent);
    connect(this, &MainWindow::changeTab, m_startUpForm, &StartUpForm::changeIndex);
    connect(m_appMngForm, &AppMngForm::sigReloadAppAndProc, this, &MainWindow::reloadData);
    connect(m_appMngForm, &AppMngForm::sigStartApp, this, &MainWindow::startApp);
    connect(m_appMngForm, &AppMngForm::sigStopApp, this, &MainWindow::stopApp);
    connect(m_appMngForm, &AppMngForm::sigRestartApp, this, &MainWindow::restartApp);
    connect(m_appCheckTimer, &QTimer::timeout, this, &MainWindow::ifStartApp);

    // What the sequence and the commands report or ask for.
    connect(m_controlRun, &ControlRun::outputLine, m_statusForm, &StatusForm::slotLogText);
    connect(m_sequence, &SystemSequence::changeTab, this, &MainWindow::changeTab);
    connect(m_sequence, &SystemSequence::startValue, m_startUpForm, &StartUpForm::changeStartValue);
    connect(m_sequence, &SystemSequence::stopValue, m_startUpForm, &StartUpForm::changeStopValue);
    connect(m_sequence, &SystemSequence::refreshBlocked, this, &MainWindow::blockRefresh);
    connect(m_sequence, &SystemSequence::reloadRequested, this, &MainWindow::reloadData);
    connect(m_sequence, &SystemSequence::logText, m_statusForm, &StatusForm::slotLogText);
    connect(m_sequence, &SystemSequence::warning, this, &MainWindow::showWarning);
    // On request the network flag is recomputed as 1 when online, else 0, and the status form is
    // updated along the way.
    connect(m_sequence, &SystemSequence::networkFlagRequested, this,
            [this] { updateVerifyIp(checkNetOnline() ? 1 : 0); });
    connect(m_appCommands, &AppCommands::logText, m_statusForm, &StatusForm::slotLogText);
    connect(m_procMngForm, &ProcMngForm::sigReloadAppAndProc, this, &MainWindow::reloadData);
    connect(m_procMngForm, &ProcMngForm::sigStartProc, this, &MainWindow::startProc);
    connect(m_procMngForm, &ProcMngForm::sigStopProc, this, &MainWindow::stopProc);
    connect(m_procMngForm, &ProcMngForm::sigRestartProc, this, &MainWindow::reStartProc);
    connect(m_procMngForm, &ProcMngForm::sigForceStopProc, this, &MainWindow::forceStopProc);
    connect(m_procCommands, &ProcCommands::sigLogText, m_statusForm, &StatusForm::slotLogText);
    // checkNetOnline serves as a slot here; its bool result is dropped.
    connect(m_netTimer, &QTimer::timeout, this, &MainWindow::checkNetOnline);
    connect(m_hmiTimer, &QTimer::timeout, this, &MainWindow::autoStartHmi);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActived);
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::tabWidget_currentIdxChanged);
}

void MainWindow::initSheet()
{
    // An empty path or a file that cannot be opened leaves the sheet empty, which is logged
    // instead of applied.
    const QString path = QString::fromUtf8(
        tarn_public::CFileStyle::getPathOfStyleFile("nodedeck.qss", "product", "light").c_str());
    QString sheet;
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
        sheet = QString::fromLatin1(file.readAll());
    if (!sheet.isEmpty())
        setStyleSheet(sheet);
    else
        LOG_ERROR("MainWindow::initSheet():获取样式文件失败!");
}

void MainWindow::checkRunning()
{
    // The presence object has this window as parent and is also deleted explicitly in the
    // destructor.
    m_presence = new LauncherPresence(LauncherPresence::defaultSocketPath(), this);
    // Only OtherLauncherRuns sets m_isRunning; Listening and NoMark both let this launcher go on.
    m_isRunning = m_presence->check() == LauncherPresence::Outcome::OtherLauncherRuns;
}

void MainWindow::startHmiTimer()
{
    // The HMI timer is started only here; HmiStart stops it.
    m_hmiTimer->start();
}

bool MainWindow::isRefreshing() const
{
    // This and isRefreshPaused each require all four parts to agree, so a mixed state makes both
    // false.
    return m_treeTimer->isActive() && m_checkTimer->isActive() && m_netTimer->isActive()
        && !m_brushThread->isSuspended();
}

bool MainWindow::isRefreshPaused() const
{
    return !m_treeTimer->isActive() && !m_checkTimer->isActive() && !m_netTimer->isActive()
        && m_brushThread->isSuspended();
}

void MainWindow::resumeRefresh()
{
    // The brush thread resumes before the timers start; pauseRefresh undoes this in reverse order.
    m_brushThread->resume();
    m_treeTimer->start();
    m_checkTimer->start();
    m_netTimer->start();
}

void MainWindow::pauseRefresh()
{
    m_netTimer->stop();
    m_checkTimer->stop();
    m_treeTimer->stop();
    m_brushThread->suspend();
}

void MainWindow::blockRefresh(bool block)
{
    // Blocking the timer on the GUI side stops new brush calls from being queued while blocked.
    m_checkTimer->blockSignals(block);
    if (m_checkThread->isRunning()) {
        // The check object belongs to the check thread: its flag is set there,
        // between two checks, and a page switch that a check sent before the
        // block is delivered now instead of after it.
        QMetaObject::invokeMethod(m_checkObject, block ? "blockOwnSignals" : "unblockOwnSignals",
                                  Qt::BlockingQueuedConnection);
        if (block)
            QCoreApplication::sendPostedEvents(m_startUpForm, QEvent::MetaCall);
    } else {
        m_checkObject->blockSignals(block);
    }
    // The tree forms block their own signals as well, so nothing the refresh triggers reaches the
    // window while blocked.
    m_appMngForm->blockTreeSignals(block);
    m_procMngForm->blockTreeSignals(block);
}

void MainWindow::bringUp()
{
    // The refresh paused by closeEvent resumes before the window is shown; showNormal restores it
    // if it was minimised.
    resumeRefresh();
    show();
    showNormal();
    activateWindow();
}

void MainWindow::iconActived(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        // Each time the menu opens, Quit is enabled or disabled anew from DataMng's idle flag.
        m_quitAction->setEnabled(DataMng::instance()->isIdle());
        break;
    case QSystemTrayIcon::DoubleClick:
        LOG_INFO("右下角双击应用图标，开始工作!");
        bringUp();
        break;
    // A single click and the other activation reasons do nothing.
    default:
        break;
    }
}

void MainWindow::tabWidget_currentIdxChanged(int index)
{
    Q_UNUSED(index)
    // Only the visible tree is refreshed, decided by the page, not the index.
    QWidget *page = m_ui->tabWidget->currentWidget();
    // UniqueConnection keeps a return to the same page from adding a second connection;
    // disconnecting a connection that does not exist has no effect.
    if (page == m_ui->app_mng)
        connect(m_treeTimer, &QTimer::timeout, m_appMngForm, &AppMngForm::updateAppTree, Qt::UniqueConnection);
    else
        disconnect(m_treeTimer, &QTimer::timeout, m_appMngForm, &AppMngForm::updateAppTree);
    if (page == m_ui->proc_mng)
        connect(m_treeTimer, &QTimer::timeout, m_procMngForm, &ProcMngForm::updateProcTree, Qt::UniqueConnection);
    else
        disconnect(m_treeTimer, &QTimer::timeout, m_procMngForm, &ProcMngForm::updateProcTree);
}

void MainWindow::reloadData()
{
    // The model is reloaded before both trees are rebuilt from it.
    DataMng::instance()->loadModel();
    m_appMngForm->initAppTree();
    m_procMngForm->initProcTree();
}

void MainWindow::startProc(int appId, QString procName)
{
    // Process commands go to ProcCommands unchanged, and the wait helpers below return its result.
    m_procCommands->startProc(appId, procName);
}

bool MainWindow::stopProc(int appId, QString procName)
{
    return m_procCommands->stopProc(appId, procName);
}

void MainWindow::reStartProc(int appId, QString procName)
{
    m_procCommands->reStartProc(appId, procName);
}

void MainWindow::forceStopProc(int appId, QString procName)
{
    m_procCommands->forceStopProc(appId, procName);
}

bool MainWindow::waitProcStarted(int appId, QString procName)
{
    return m_procCommands->waitProcStarted(appId, procName);
}

bool MainWindow::waitProcStopped(int appId, QString procName)
{
    return m_procCommands->waitProcStopped(appId, procName);
}

void MainWindow::showWarning(const QString &text)
{
    QMessageBox::warning(nullptr, tr("提示"), text, QMessageBox::Ok);
}

void MainWindow::slotStartSystem()
{
    m_sequence->slotStartSystem();
}

// The exit code and status are ignored; the call only moves the sequence on.
void MainWindow::startSystem(int res, QProcess::ExitStatus exit)
{
    Q_UNUSED(res)
    Q_UNUSED(exit)
    m_sequence->startSystem();
}

void MainWindow::slotStopSystem()
{
    m_sequence->slotStopSystem();
}

void MainWindow::outPut()
{
    m_controlRun->readOutput();
}

void MainWindow::finish(int res, QProcess::ExitStatus exit)
{
    m_controlRun->finished(res, exit);
}

void MainWindow::startPercent()
{
    m_sequence->startPercent();
}

void MainWindow::stopPercent()
{
    m_sequence->stopPercent();
}

void MainWindow::startApp(const QString &appName)
{
    m_appCommands->startApp(appName);
}

void MainWindow::stopApp(const QString &appName)
{
    m_appCommands->stopApp(appName);
}

void MainWindow::restartApp(const QString &appName)
{
    m_appCommands->restartApp(appName);
}

void MainWindow::ifStartApp()
{
    m_appCommands->ifStartApp();
}

bool MainWindow::checkNetOnline()
{
    // Both the status form and the return value come from a single NetworkFlag::isOnline call.
    const bool online = NetworkFlag::isOnline();
    if (online)
        m_statusForm->setNetOnline();
    else
        m_statusForm->setNetOffline();
    return online;
}

void MainWindow::updateVerifyIp(int value)
{
    NetworkFlag::updateVerifyIp(value);
}

void MainWindow::autoStartHmi()
{
    // The timer is passed along so that HmiStart can stop it once the HMI is opened or when auto
    // start is off.
    HmiStart::autoStartHmi(m_hmiTimer);
}

void MainWindow::openHmi()
{
    HmiStart::openHmi();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+B marks DataMng idle, which iconActived reads to enable the tray's Quit.
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_B)
        DataMng::instance()->setIdle(true);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The close is ignored: the window only hides and its refresh pauses until bringUp, while the
    // process keeps running in the tray.
    event->ignore();
    hide();
    LOG_INFO("点击应用关闭按钮，停止工作!");
    pauseRefresh();
}
