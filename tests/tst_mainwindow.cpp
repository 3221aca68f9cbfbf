// The main window shell: title, tray menu, close to tray, the running check.

#include "model/DataMng.h"
#include "app/LauncherPresence.h"
#include "app/MainWindow.h"
#include "tests/support/TestHome.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

#include <mutex>
#include <set>
#include <thread>

// Qt's object hooks (as debugging tools use them): every QObject made and
// destroyed on the GUI thread is seen, so a test can tell which objects a
// destructor really released, before any event loop could run a deleteLater.
extern Q_CORE_EXPORT quintptr qtHookData[];

namespace {

class ObjectCensus
{
public:
    ObjectCensus()
    {
        s_live.clear();
        s_guiThread = std::this_thread::get_id();
        m_previousAdd = qtHookData[AddQObject];
        m_previousRemove = qtHookData[RemoveQObject];
        qtHookData[AddQObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(&removed);
    }
    ~ObjectCensus()
    {
        qtHookData[AddQObject] = m_previousAdd;
        qtHookData[RemoveQObject] = m_previousRemove;
    }

    // Timers made on the GUI thread, without a parent, and still alive.
    QList<QTimer *> liveTimers() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        QList<QTimer *> timers;
        for (QObject *object : s_live)
            if (auto *timer = qobject_cast<QTimer *>(object); timer && !timer->parent())
                timers << timer;
        return timers;
    }
    bool isAlive(QObject *object) const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_live.count(object) != 0;
    }

private:
    enum { AddQObject = 3, RemoveQObject = 4 };

    static void added(QObject *object)
    {
        if (std::this_thread::get_id() != s_guiThread)
            return;
        std::lock_guard<std::mutex> lock(s_mutex);
        s_live.insert(object);
    }
    static void removed(QObject *object)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_live.erase(object);
    }

    static inline std::mutex s_mutex;
    static inline std::set<QObject *> s_live;
    static inline std::thread::id s_guiThread;
    quintptr m_previousAdd = 0;
    quintptr m_previousRemove = 0;
};

} // namespace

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
    void dialogClosedWhileHiddenDoesNotQuit();
    void destructorReleasesItsTimers();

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
    QVERIFY(window.isRefreshPaused()); // timers stopped and the run-state thread suspended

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
    auto *presence = window.findChild<LauncherPresence *>();
    QVERIFY(presence);
    QVERIFY(presence->isListening());
    QCOMPARE(LauncherPresence(LauncherPresence::defaultSocketPath()).probe(), LauncherPresence::Peer::Launcher);
}

void TestMainWindow::secondLauncherReportsRunning()
{
    // Another launcher on this computer already holds the name.
    LauncherPresence other(LauncherPresence::defaultSocketPath());
    QCOMPARE(other.check(), LauncherPresence::Outcome::Listening);
    MainWindow window(true);
    QVERIFY(window.isRunning());
    // This launcher created no server of its own.
    const QList<LauncherPresence *> own = window.findChildren<LauncherPresence *>();
    for (const LauncherPresence *presence : own)
        QVERIFY(!presence->isListening());
}

// The start sequence's warnings may come up while the window is hidden in the
// tray: closing one must not end the launcher (only the tray's Quit does).
void TestMainWindow::dialogClosedWhileHiddenDoesNotQuit()
{
    QApplication::setQuitOnLastWindowClosed(true); // Qt's default, before any window
    MainWindow window(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.close();
    QVERIFY(window.isHidden());

    bool warned = false;
    QTimer::singleShot(0, &window, [&] {
        window.showWarning(QStringLiteral("warning while hidden"));
        warned = true;
    });
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, [&closer] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box->close();
            closer.stop();
            // Still running half a second after the dialog went.
            QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(7); });
        }
    });
    closer.start();
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(8); }); // bound
    const int result = QCoreApplication::exec();
    QVERIFY(warned);
    QCOMPARE(result, 7);
}

// Every timer the window made is gone when its destructor returns, without an
// event loop to deliver a deleteLater (none runs after main's loop has ended).
void TestMainWindow::destructorReleasesItsTimers()
{
    ObjectCensus census;
    auto *window = new MainWindow(true);
    const QList<QTimer *> timers = census.liveTimers();
    QVERIFY2(timers.size() >= 7, qPrintable(QString::number(timers.size())));
    delete window;
    for (QTimer *timer : timers)
        QVERIFY2(!census.isAlive(timer), "a timer outlived the window");
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
