// The main window shell: title, tray menu, close to tray, the running check.

#include "model/DataMng.h"
#include "app/MainWindow.h"
#include "tests/support/TestHome.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QtTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void titleFollowsLanguage_data();
    void titleFollowsLanguage();
    void configuredProgramIcon();
    void closeHidesAndPausesShowResumes();
    void quitOnlyWhenIdleCtrlBRestores();
    void firstLauncherListens();
    void secondLauncherReportsRunning();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestMainWindow::init()
{
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    m_home->enter();
}

void TestMainWindow::cleanup()
{
    m_home.reset();
}

void TestMainWindow::titleFollowsLanguage_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("title");
    QTest::newRow("zh") << true << QString::fromUtf8("维洛拉监控平台启动器");
    QTest::newRow("en") << false << QString("Velora Platform Launcher");
}

void TestMainWindow::titleFollowsLanguage()
{
    QFETCH(bool, chinese);
    QFETCH(QString, title);
    MainWindow window(chinese);
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(window.findChild<QTabWidget *>("tabWidget")->count(), 4);
    QCOMPARE(window.findChild<QTabWidget *>("tabWidget")->currentIndex(), 0);
    QVERIFY(window.findChild<QWidget *>("status_mng"));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

void TestMainWindow::configuredProgramIcon()
{
    {
        // Without "sysicon" the built-in icon is used.
        MainWindow window(true);
        const QImage builtIn = QIcon(":/nodedeck.ico").pixmap(32, 32).toImage();
        QVERIFY(!builtIn.isNull());
        QCOMPARE(window.windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
                 builtIn.convertToFormat(QImage::Format_ARGB32));
    }

    // A configured "sysicon" replaces the built-in icon.
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString iconFile = m_home->path("res/product/red.png");
    QVERIFY(red.save(iconFile));
    QFile json(m_home->path("conf/product/nodedeck.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    QJsonObject top = QJsonDocument::fromJson(json.readAll()).object();
    json.close();
    top.insert("sysicon", iconFile);
    QVERIFY(m_home->writeFile("conf/product/nodedeck.json", QJsonDocument(top).toJson()));

    MainWindow window(true);
    const QImage shown = window.windowIcon().pixmap(32, 32).toImage();
    QCOMPARE(shown.pixelColor(16, 16), QColor(Qt::red));
}

void TestMainWindow::closeHidesAndPausesShowResumes()
{
    MainWindow window(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.isRefreshing());

    QVERIFY(!window.close()); // the close is refused: the window goes to the tray
    QVERIFY(window.isHidden());
    QVERIFY(!window.isRefreshing());

    QMenu *menu = window.findChild<QMenu *>();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    menu->actions().at(0)->trigger(); // Show
    QVERIFY(window.isVisible());
    QVERIFY(window.isRefreshing());

    window.close();
    window.iconActived(QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());
    QVERIFY(window.isRefreshing());
}

void TestMainWindow::quitOnlyWhenIdleCtrlBRestores()
{
    MainWindow window(true);
    QAction *quit = window.findChild<QMenu *>()->actions().at(1);
    DataMng::instance()->setIdle(false);
    window.iconActived(QSystemTrayIcon::Context);
    QVERIFY(!quit->isEnabled());

    QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(DataMng::instance()->isIdle());
    window.iconActived(QSystemTrayIcon::Context);
    QVERIFY(quit->isEnabled());

    QTest::keyClick(&window, Qt::Key_B); // without Ctrl nothing changes
    DataMng::instance()->setIdle(false);
    QTest::keyClick(&window, Qt::Key_B);
    QVERIFY(!DataMng::instance()->isIdle());
}

void TestMainWindow::firstLauncherListens()
{
    MainWindow window(true);
    QVERIFY(!window.isRunning());
    QLocalSocket probe;
    probe.connectToServer("nodedeck");
    QVERIFY(probe.waitForConnected(1000));
}

void TestMainWindow::secondLauncherReportsRunning()
{
    // Another launcher on this computer already answers on "nodedeck".
    QLocalServer other;
    QVERIFY(other.listen("nodedeck"));
    MainWindow window(true);
    QVERIFY(window.isRunning());
    other.close();
    // This launcher created no server of its own.
    QLocalSocket probe;
    probe.connectToServer("nodedeck");
    QVERIFY(!probe.waitForConnected(200));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
