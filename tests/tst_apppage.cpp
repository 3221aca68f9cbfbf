// The application page end to end: the real main window, offscreen, on the
// simulated platform with this node as master and the second node as
// standby. This node's applications are stopped, started and restarted
// through the page's menu and restart icon (with the permission dialog
// accepted and refused); the base application and the other node's
// applications accept no command, nor does an application in state 2; the
// empty area offers the refresh only while the base database is not loaded.

#include "app/MainWindow.h"
#include "model/DataMng.h"
#include "model/SharedConstants.h"
#include "platform/log/AuditTrail.h"
#include "supervision/AppMngForm.h"
#include "tests/support/LauncherOnSim.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <set>

namespace {

const QString SecondNode = QStringLiteral("scada-b");
const QString Running = QStringLiteral("运行中/主");
const QString Standby = QStringLiteral("运行中/备");
const QString Stopped = QStringLiteral("已停止/-");
constexpr int CommandTimeoutMs = 90000;

// Pids of this node's processes of an application, as the refresher publishes them.
std::set<qint64> runningPids(int appId)
{
    std::vector<nodedeck::SProcess> procs;
    float memory = 0;
    DataMng::instance()->getRunProcs(procs, memory);
    std::set<qint64> pids;
    const std::string host = LauncherOnSim::host().toStdString();
    for (const nodedeck::SProcess &p : procs) {
        if (p.nodeName == host && p.appId == appId && p.isStartup == RUN_STATE_RUNNING)
            pids.insert(p.procId);
    }
    return pids;
}

QVector<tarn_public::AuditRecord> audited()
{
    QVector<tarn_public::AuditRecord> records;
    tarn_public::AuditTrail().readAll(records);
    return records;
}

} // namespace

class TestAppPage : public QObject
{
    Q_OBJECT

private slots:
    void commandsThroughThePage();

private:
    // Right-click on a row (null: the empty area below the rows).
    void rightClick(QTreeWidgetItem *row);
    // Left click on the restart icon of a row.
    void clickIcon(QTreeWidgetItem *row);

    QTreeWidget *m_tree = nullptr;
};

void TestAppPage::rightClick(QTreeWidgetItem *row)
{
    const QPoint pos = row ? m_tree->visualItemRect(row).center() : QPoint(10, m_tree->viewport()->height() - 3);
    QTest::mouseClick(m_tree->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, m_tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(m_tree->viewport(), &event);
}

void TestAppPage::clickIcon(QTreeWidgetItem *row)
{
    const QRect rect = m_tree->visualItemRect(row);
    const QPoint pos(m_tree->header()->sectionViewportPosition(3) + 8, rect.center().y());
    QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
}

void TestAppPage::commandsThroughThePage()
{
    LauncherOnSim sim;
    QVERIFY(sim.isValid());
    QCOMPARE(sim.conductor({}), 0);
    QCOMPARE(sim.conductor({QStringLiteral("--node"), SecondNode}), 0);
    MainWindow *window = sim.openWindow();
    window->resize(900, 600);
    auto *page = window->findChild<AppMngForm *>();
    m_tree = sim.appTree();
    QVERIFY(page && m_tree);
    const QString host = LauncherOnSim::host();
    const QString password = sim.home().operatorPassword();

    // States and roles of both nodes.
    QTRY_COMPARE_WITH_TIMEOUT(sim.appState(host, QStringLiteral("scada")), Running, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.appState(SecondNode, QStringLiteral("scada")), Standby, 15000);
    QCOMPARE(sim.appState(host, QStringLiteral("base")), Running);
    QTRY_VERIFY_WITH_TIMEOUT(DataMng::instance()->isBaseMaster() && DataMng::instance()->isBaseDbLoaded(), 15000);
    QTreeWidgetItem *scada = sim.appRow(host, QStringLiteral("scada"));
    QTreeWidgetItem *base = sim.appRow(host, QStringLiteral("base"));
    QTreeWidgetItem *otherScada = sim.appRow(SecondNode, QStringLiteral("scada"));
    QVERIFY(!scada->icon(3).isNull());
    QVERIFY(base->icon(3).isNull());
    QVERIFY(otherScada->icon(3).isNull());

    QSignalSpy starts(page, &AppMngForm::sigStartApp);
    QSignalSpy stops(page, &AppMngForm::sigStopApp);
    QSignalSpy restarts(page, &AppMngForm::sigRestartApp);
    auto noCommand = [&] { return starts.isEmpty() && stops.isEmpty() && restarts.isEmpty(); };

    {
        // Application 1, the other node's application and, with the base
        // database loaded, the empty area: no menu, no dialog, no command.
        ModalAnswerer answerer([](QWidget *) {});
        for (QTreeWidgetItem *row : {base, otherScada, static_cast<QTreeWidgetItem *>(nullptr)}) {
            rightClick(row);
            if (row)
                clickIcon(row);
        }
        QTest::qWait(200);
        QCOMPARE(answerer.count(), 0);
        QVERIFY(noCommand());
    }

    // Stop: the menu, then the permission dialog, refused and accepted.
    const std::set<qint64> before = runningPids(2);
    QVERIFY(!before.empty());
    for (const bool accept : {false, true}) {
        ModalAnswerer answerer([&](QWidget *widget) {
            if (widget->inherits("QMenu"))
                ModalAnswerer::choose(widget, QStringLiteral("停止"));
            else if (accept)
                ModalAnswerer::login(widget, QStringLiteral("operator"), password);
        });
        rightClick(scada);
        QCOMPARE(answerer.menuEntries, QStringList({QStringLiteral("启动 (off)"), QStringLiteral("停止"),
                                                    QStringLiteral("重启"), QStringLiteral("升主 (off)"),
                                                    QStringLiteral("降备 (off)")}));
        QCOMPARE(answerer.titles, QStringList{QStringLiteral("权限验证")});
        QCOMPARE(stops.size(), accept ? 1 : 0);
    }
    QCOMPARE(stops.at(0).at(0).toString(), QStringLiteral("scada"));
    QTRY_COMPARE_WITH_TIMEOUT(sim.appState(host, QStringLiteral("scada")), Stopped, CommandTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(runningPids(2).empty() && DataMng::instance()->isIdle(), CommandTimeoutMs);
    QCOMPARE(sim.appState(SecondNode, QStringLiteral("scada")), Standby);
    // The accepted stop is on the audit trail, the refused dialog (cancelled) is not.
    QTRY_COMPARE_WITH_TIMEOUT(audited().size(), 1, CommandTimeoutMs);
    QCOMPARE(audited().first().action, QStringLiteral("app.stop"));
    QCOMPARE(audited().first().operatorName, QStringLiteral("operator"));
    QCOMPARE(audited().first().application, QStringLiteral("scada"));
    QCOMPARE(audited().first().node, host);
    QCOMPARE(audited().first().outcome, QStringLiteral("control program ended with exit code 0"));

    {
        // Start: at once, no dialog.
        ModalAnswerer answerer([](QWidget *menu) { ModalAnswerer::choose(menu, QStringLiteral("启动")); });
        rightClick(scada);
        QCOMPARE(answerer.menuEntries.mid(0, 3),
                 QStringList({QStringLiteral("启动"), QStringLiteral("停止 (off)"), QStringLiteral("重启 (off)")}));
        QVERIFY(answerer.titles.isEmpty());
        QCOMPARE(starts.size(), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(sim.appState(host, QStringLiteral("scada")), Running, CommandTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(runningPids(2).size() == before.size() && DataMng::instance()->isIdle(),
                             CommandTimeoutMs);

    // Restart through the icon: refused, then accepted; the processes come
    // back with new pids.
    const std::set<qint64> started = runningPids(2);
    for (const bool accept : {false, true}) {
        ModalAnswerer answerer([&](QWidget *dialog) {
            if (accept)
                ModalAnswerer::login(dialog, QStringLiteral("operator"), password);
        });
        clickIcon(scada);
        QCOMPARE(answerer.titles, QStringList{QStringLiteral("权限验证")});
        QCOMPARE(restarts.size(), accept ? 1 : 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const std::set<qint64> now = runningPids(2);
            if (now.size() != started.size())
                return false;
            for (qint64 pid : now) {
                if (started.count(pid))
                    return false;
            }
            return DataMng::instance()->isIdle();
        }(),
        CommandTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(sim.appState(host, QStringLiteral("scada")), Running, CommandTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(audited().size(), 2, CommandTimeoutMs); // the start is not recorded
    QCOMPARE(audited().last().action, QStringLiteral("app.restart"));
    QCOMPARE(audited().last().operatorName, QStringLiteral("operator"));
    QCOMPARE(audited().last().outcome, QStringLiteral("control program ended with exit code 0"));

    {
        // State 2 offers no enabled command, and its icon does nothing; nor
        // does anything while another command runs.
        window->pauseRefresh();
        std::vector<nodedeck::SApp> apps = DataMng::instance()->getRunApps();
        for (nodedeck::SApp &app : apps) {
            if (app.nodeName == host.toStdString() && app.appId == 2)
                app.isActive = RUN_STATE_UNKNOWN;
        }
        DataMng::instance()->setRunApps(apps);
        page->updateAppTree();
        QCOMPARE(sim.appState(host, QStringLiteral("scada")), QStringLiteral("未知/-"));
        ModalAnswerer answerer([](QWidget *) {});
        rightClick(scada);
        QCOMPARE(answerer.menuEntries.mid(0, 3), QStringList({QStringLiteral("启动 (off)"), QStringLiteral("停止 (off)"),
                                                              QStringLiteral("重启 (off)")}));
        clickIcon(scada);
        DataMng::instance()->setIdle(false);
        rightClick(scada);
        DataMng::instance()->setIdle(true);
        QTest::qWait(200);
        QCOMPARE(answerer.count(), 1);
        QVERIFY(answerer.titles.isEmpty());
        QCOMPARE(starts.size() + stops.size() + restarts.size(), 3);

        // Only the visible tree is refreshed: not on the toolbox tab, again
        // on the first tab.
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("workbox_mng")));
        window->resumeRefresh();
        QTest::qWait(3000);
        QCOMPARE(sim.appState(host, QStringLiteral("scada")), QStringLiteral("未知/-"));
        tabs->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("app_mng")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.appState(host, QStringLiteral("scada")), Running, 10000);
    }

    // With this node stopped the empty area offers the refresh.
    QCOMPARE(sim.conductor({QStringLiteral("-s")}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!DataMng::instance()->isBaseDbLoaded(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.appState(host, QStringLiteral("scada")), Stopped, 15000);
    QSignalSpy reloads(page, &AppMngForm::sigReloadAppAndProc);
    ModalAnswerer answerer([](QWidget *menu) { ModalAnswerer::choose(menu, QStringLiteral("刷新")); });
    rightClick(nullptr);
    QCOMPARE(answerer.menuEntries, QStringList{QStringLiteral("刷新")});
    QCOMPARE(reloads.size(), 1);
}

QTEST_MAIN(TestAppPage)
#include "tst_apppage.moc"
