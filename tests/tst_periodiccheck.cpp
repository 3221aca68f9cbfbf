// test-labels: threads
// The periodic check in its thread: the start/stop panel follows the lock of
// the base application's database within about a second, not while the window
// is hidden, not while the refresh is blocked; and the status strip.

#include "platform/rdb/CAppDbLock.h"
#include "model/DataMng.h"
#include "app/MainWindow.h"
#include "supervision/OnTimeCheckThread.h"
#include "startstop/StartUpForm.h"
#include "supervision/StatusForm.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

// Finds the QStackedWidget named "stackedWidget" anywhere below root and returns its current page,
// or -1 when there is none. This lets the same check read a bare StartUpForm and a whole
// MainWindow.
int panelPage(QObject *root)
{
    auto *stack = root->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    return stack ? stack->currentIndex() : -1;
}

} // namespace

class TestPeriodicCheck : public QObject
{
    Q_OBJECT

private slots:
    // init and cleanup run around each test function, so each test works in its own TestHome.
    void init()
    {
        m_home = new TestHome;
        QVERIFY(m_home->isValid());
        m_home->enter();
    }
    void cleanup()
    {
        delete m_home;
        m_home = nullptr;
    }

    void panelFollowsTheBaseDatabase();
    void windowDrivesTheCheck();
    void blockedRefreshSwitchesNothing();
    void statusStrip();

private:
    // Owned by the test object and null outside a running test function.
    TestHome *m_home = nullptr;
};

void TestPeriodicCheck::panelFollowsTheBaseDatabase()
{
    // The singleton is obtained here, on the test's thread, before the worker starts. It is
    // released with DataMng::release() only after that thread has stopped.
    DataMng::instance();
    StartUpForm panel;
    // Created without a parent because Qt refuses to move an object that has a parent to another
    // thread. The connection below deletes it once the thread has finished.
    auto *check = new OnTimeCheckThread;
    QThread thread;
    check->moveToThread(&thread);
    connect(&thread, &QThread::finished, check, &QObject::deleteLater);
    QTimer timer;
    timer.setInterval(1000);
    // Queued, so each tick runs brush in the worker thread's event loop rather than on the thread
    // that owns the timer.
    connect(&timer, &QTimer::timeout, check, &OnTimeCheckThread::brush, Qt::QueuedConnection);
    // changeTab is emitted from the worker, so the panel receives it queued, on the GUI thread.
    connect(check, &OnTimeCheckThread::changeTab, &panel, &StartUpForm::changeIndex, Qt::QueuedConnection);
    thread.start();
    timer.start();

    // 1200 ms lets at least one 1000 ms tick pass. With no lock held, that tick must leave the
    // panel on page 0 and the base database unloaded.
    QTest::qWait(1200);
    QCOMPARE(panelPage(&panel), 0);
    QVERIFY(!DataMng::instance()->isBaseDbLoaded());

    // Two rounds show that taking and releasing the lock switches the panel 0 → 2 → 0 again and
    // again, not just once.
    for (int round = 0; round < 2; ++round) {
        tarn_dbms::CAppDbLock lock("base");
        QVERIFY(lock.lock());
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(panelPage(&panel), 2, 1600);
        QVERIFY(DataMng::instance()->isBaseDbLoaded());
        // The 1600 ms wait would let a slow switch through, so elapsed time is checked separately:
        // under 1500 ms means the next tick of the 1000 ms timer caught the change.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));

        lock.unlock();
        clock.restart();
        QTRY_COMPARE_WITH_TIMEOUT(panelPage(&panel), 0, 1600);
        QVERIFY(!DataMng::instance()->isBaseDbLoaded());
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }

    // Stopping the timer first means no brush is queued after quit(). wait() then returns only
    // after the worker's event loop has ended, and the finished signal hands the check object to
    // deleteLater.
    timer.stop();
    thread.quit();
    thread.wait();
    DataMng::release();
}

void TestPeriodicCheck::windowDrivesTheCheck()
{
    // Here the window runs the periodic check itself. The test only shows or hides it and changes
    // the lock.
    MainWindow window(true);
    window.show();
    tarn_dbms::CAppDbLock lock("base");
    QVERIFY(lock.lock());
    QTRY_COMPARE_WITH_TIMEOUT(panelPage(&window), 2, 1600);
    QVERIFY(DataMng::instance()->isBaseDbLoaded());

    // Hidden in the tray: no check, the flag and the page keep their values.
    window.close();
    QVERIFY(!window.isVisible());
    lock.unlock();
    // 2500 ms spans two ticks, so a running check would have seen the released lock and switched
    // back to page 0.
    QTest::qWait(2500);
    QCOMPARE(panelPage(&window), 2);
    QVERIFY(DataMng::instance()->isBaseDbLoaded());

    // Brought back from the tray: checks again.
    window.iconActived(QSystemTrayIcon::DoubleClick);
    // Once restored, the next tick sees the lock already gone and returns the panel to page 0.
    QTRY_COMPARE_WITH_TIMEOUT(panelPage(&window), 0, 1600);
    QVERIFY(!DataMng::instance()->isBaseDbLoaded());
}

void TestPeriodicCheck::blockedRefreshSwitchesNothing()
{
    MainWindow window(true);
    window.show();
    tarn_dbms::CAppDbLock lock("base");
    QVERIFY(lock.lock());
    QTRY_COMPARE_WITH_TIMEOUT(panelPage(&window), 2, 1600);

    // As a system stop does: block, then show the stopping page.
    window.blockRefresh(true);
    // Compared straight after the emit with no wait, so the window must switch to page 3
    // synchronously.
    emit window.changeTab(3);
    QCOMPARE(panelPage(&window), 3);
    lock.unlock();
    QTest::qWait(2500);
    QCOMPARE(panelPage(&window), 3);
    QVERIFY(DataMng::instance()->isBaseDbLoaded()); // no check ran

    // Unblocking lets the next tick run, and it finds the lock that was released while the refresh
    // was blocked.
    window.blockRefresh(false);
    QTRY_COMPARE_WITH_TIMEOUT(panelPage(&window), 0, 1600);
    QVERIFY(!DataMng::instance()->isBaseDbLoaded());
}

void TestPeriodicCheck::statusStrip()
{
    // Labels are looked up by object name, and the QVERIFY stops the test before any missing one
    // would be dereferenced.
    StatusForm form;
    auto *statusText = form.findChild<QLabel *>(QStringLiteral("statusText"));
    auto *netText = form.findChild<QLabel *>(QStringLiteral("netText"));
    auto *label = form.findChild<QLabel *>(QStringLiteral("label_2"));
    QVERIFY(statusText && netText && label);
    QCOMPARE(form.objectName(), QStringLiteral("StatusForm"));
    QCOMPARE(label->text(), QStringLiteral("本地网络状态:"));
    // Before the first network check: "normal" in the default colour.
    QCOMPARE(netText->text(), QStringLiteral("正常"));
    // An empty style sheet means the label keeps the default colour until the first network check.
    QCOMPARE(netText->styleSheet(), QString());
    QCOMPARE(statusText->text(), QString());

    // slotLogText puts the given line into statusText unchanged.
    form.slotLogText(QStringLiteral("开始启动进程:fep"));
    QCOMPARE(statusText->text(), QStringLiteral("开始启动进程:fep"));
    form.setNetOffline();
    QCOMPARE(netText->text(), QStringLiteral("异常"));
    QCOMPARE(netText->styleSheet(), QStringLiteral("QLabel{color:red}"));
    // Going online sets an explicit green style sheet; it does not return to the empty default
    // seen before the first check.
    form.setNetOnline();
    QCOMPARE(netText->text(), QStringLiteral("正常"));
    QCOMPARE(netText->styleSheet(), QStringLiteral("QLabel{color:green}"));
}

QTEST_MAIN(TestPeriodicCheck)
#include "tst_periodiccheck.moc"
