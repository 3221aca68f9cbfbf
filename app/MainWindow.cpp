#include "app/MainWindow.h"
#include "ui_mainwindow.h"

#include "supervision/BrushDataThread.h"
#include "platform/util/CFileStyle.h"
#include "platform/util/CFileUtil.h"
#include "model/DataMng.h"
#include "platform/log/LogMacros.h"
#include "platform/bus/MsgBus.h"
#include "supervision/OnTimeCheckThread.h"
#include "model/SharedConstants.h"
#include "startstop/StartUpForm.h"
#include "supervision/StatusForm.h"
#include "tools/ButtonForm.h"
#include "tools/VersionForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QFile>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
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

    DataMng::instance();

    tarn_public::StartLogSystem(APP_BASE, "nodedeck");
    if (!tarn_net::initMsgBus("nodedeck", "nodedeck", true))
        LOG_ERROR("初始化消息总线失败");

    initVariables();
    initUi();
    initConnect();
    initSheet();

    checkNetOnline();
    checkNetOnline();
    m_checkThread->start();
    resumeRefresh();

    checkRunning();
}

MainWindow::~MainWindow()
{
    delete m_sysProcess;
    m_sysProcess = nullptr;

    for (QTimer **timer : {&m_startPercentTimer, &m_stopPercentTimer, &m_netTimer, &m_hmiTimer,
                           &m_appCheckTimer, &m_treeTimer}) {
        (*timer)->stop();
        delete *timer;
        *timer = nullptr;
    }
    // The check timer is released with the check thread (deleteLater on finished).
    m_checkTimer->stop();

    m_checkThread->exit(0);
    m_checkThread->wait();
    delete m_checkThread;
    m_checkThread = nullptr;
    m_checkObject = nullptr; // deleted by its thread on finishing

    if (m_brushThread) {
        m_brushThread->suspend();
        m_brushThread->quit();
        m_brushThread.reset();
    }

    delete m_trayIcon;
    m_trayIcon = nullptr;

    DataMng::release();

    if (!tarn_net::releaseMsgBus())
        LOG_ERROR("释放消息总线失败");
    tarn_public::StopLogSystem();

    delete m_localServer;
    m_localServer = nullptr;
    delete m_cleanProcess;
    m_cleanProcess = nullptr;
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
    m_startUpForm = new StartUpForm;
    m_statusForm = new StatusForm;
    m_versionForm = new VersionForm;

    m_trayIcon = new QSystemTrayIcon;
    m_trayIcon->setIcon(programIcon());
    auto *menu = new QMenu(this);
    m_showAction = menu->addAction(tr("显示"));
    m_quitAction = menu->addAction(tr("退出"));
    connect(m_showAction, &QAction::triggered, this, &MainWindow::bringUp);
    connect(m_quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
    m_trayIcon->setContextMenu(menu);
    m_trayIcon->show();

    setWindowIcon(programIcon());

    m_brushThread = std::make_shared<BrushDataThread>();
    m_brushThread->init_rdb(DataMng::instance()->getLocalDomainId(), 1);

    m_treeTimer = new QTimer;
    m_treeTimer->setInterval(1000);

    m_checkObject = new OnTimeCheckThread;
    m_checkThread = new QThread;
    m_checkThread->setObjectName(QStringLiteral("checkThread"));
    m_checkObject->moveToThread(m_checkThread);

    m_checkTimer = new QTimer;
    m_checkTimer->setInterval(1000);

    m_sysProcess = new QProcess(this);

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
    m_netTimer = new QTimer;
    m_netTimer->setInterval(60000);
    m_hmiTimer = new QTimer;
    m_hmiTimer->setInterval(2000);

    m_exitCode = 2;
}

void MainWindow::initUi()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    const DataMng *data = DataMng::instance();
    const QString title = m_isChinese ? data->getSoftwareNameZh() : data->getSoftwareNameEn();
    setWindowTitle(title);
    m_trayIcon->setToolTip(title);

    auto *startUpLayout = new QGridLayout(m_ui->startUpFrame);
    startUpLayout->setSpacing(6);
    startUpLayout->setContentsMargins(0, 0, 0, 0);
    startUpLayout->addWidget(m_startUpForm);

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
    boxLayout->addStretch();
}

void MainWindow::initConnect()
{
    connect(m_checkTimer, &QTimer::timeout, m_checkObject, &OnTimeCheckThread::brush, Qt::QueuedConnection);
    connect(m_checkObject, &OnTimeCheckThread::changeTab, m_startUpForm, &StartUpForm::changeIndex,
            Qt::QueuedConnection);
    connect(m_checkThread, &QThread::finished, m_checkObject, &QObject::deleteLater);
    connect(m_checkThread, &QThread::finished, m_checkTimer, &QObject::deleteLater);
    connect(m_startUpForm, &StartUpForm::sigStartSystem, this, &MainWindow::slotStartSystem);
    connect(m_startUpForm, &StartUpForm::sigStopSystem, this, &MainWindow::slotStopSystem);
    connect(this, &MainWindow::changeTab, m_startUpForm, &StartUpForm::changeIndex);
    connect(m_netTimer, &QTimer::timeout, this, &MainWindow::checkNetOnline);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActived);
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::tabWidget_currentIdxChanged);
}

void MainWindow::initSheet()
{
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
    QLocalSocket socket;
    socket.connectToServer(QString::fromLatin1(LocalServerName), QIODevice::ReadWrite);
    if (socket.waitForConnected(500)) {
        m_isRunning = true;
        return;
    }
    m_localServer = new QLocalServer(this);
    if (!m_localServer->listen(QString::fromLatin1(LocalServerName))
        && m_localServer->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(QString::fromLatin1(LocalServerName));
        m_localServer->listen(QString::fromLatin1(LocalServerName));
    }
}

void MainWindow::startHmiTimer()
{
    m_hmiTimer->start();
}

bool MainWindow::isRefreshing() const
{
    return m_treeTimer->isActive() && m_checkTimer->isActive() && m_netTimer->isActive();
}

void MainWindow::resumeRefresh()
{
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
}

void MainWindow::bringUp()
{
    resumeRefresh();
    show();
    showNormal();
    activateWindow();
}

void MainWindow::iconActived(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        m_quitAction->setEnabled(DataMng::instance()->isIdle());
        break;
    case QSystemTrayIcon::DoubleClick:
        LOG_INFO("右下角双击应用图标，开始工作!");
        bringUp();
        break;
    default:
        break;
    }
}

void MainWindow::tabWidget_currentIdxChanged(int index)
{
    Q_UNUSED(index)
}

void MainWindow::showWarning(const QString &text)
{
    QMessageBox::warning(nullptr, tr("提示"), text, QMessageBox::Ok);
}

void MainWindow::slotStartSystem()
{
    LOG_DEBUG("slotStartSystem(): 收到系统启动请求");
}

void MainWindow::slotStopSystem()
{
    LOG_DEBUG("slotStopSystem(): 收到系统停止请求");
}

bool MainWindow::checkNetOnline()
{
    // Online: some network interface other than the loopback is up and
    // running with an address. No peer is contacted.
    bool online = false;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning)
            && !(flags & QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty()) {
            online = true;
            break;
        }
    }
    if (online)
        m_statusForm->setNetOnline();
    else
        m_statusForm->setNetOffline();
    return online;
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_B)
        DataMng::instance()->setIdle(true);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
    LOG_INFO("点击应用关闭按钮，停止工作!");
    pauseRefresh();
}
