// The process page on its own: what a published process list shows in the
// state, figure and role columns, the node row's total, and which menu a
// right-click offers for states the platform does not drive on its own.

#include "model/DataMng.h"
#include "supervision/ProcMngForm.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using nodedeck::SProcess;

namespace {

// Notes the popup menu that a right-click opens and picks an entry or closes it.
struct MenuWatch : QObject
{
    // Polls every 10 ms for the active popup, because the context menu blocks sendEvent until it
    // closes. It records every action's text and enabled flag, then triggers the chosen entry with
    // Return or closes the menu. If no popup ever appears, shown stays false and the timer runs
    // until the watch is destroyed.
    explicit MenuWatch(const QString &choose = QString())
    {
        connect(&timer, &QTimer::timeout, this, [this, choose] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            shown = true;
            QAction *pick = nullptr;
            for (QAction *action : menu->actions()) {
                texts << action->text();
                enabled << action->isEnabled();
                if (action->text() == choose)
                    pick = action;
            }
            if (pick) {
                menu->setActiveAction(pick);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
            timer.stop();
        });
        timer.start(10);
    }

    QTimer timer;
    bool shown = false;
    QStringList texts;
    QList<bool> enabled;
};

// The fixed procId 4242 and parameter give each published row a pid and arguments to show.
SProcess entry(const QString &node, int appId, const char *name, int state)
{
    SProcess p;
    p.nodeName = node.toStdString();
    p.appId = appId;
    p.procName = name;
    p.procParam = "-a scada";
    p.procId = 4242;
    p.isStartup = state;
    return p;
}

} // namespace

class TestProcMngForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void columnsFollowState_data();
    void columnsFollowState();
    void nodeRowShowsPublishedTotal();
    void menuWithoutPlatformState_data();
    void menuWithoutPlatformState();
    void emptyModelOffersRefresh();

private:
    QTreeWidgetItem *row(int appId, const QString &name) const;
    MenuWatch *rightClick(QTreeWidgetItem *item, const QString &choose = QString());

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ProcMngForm> m_form;
    std::unique_ptr<MenuWatch> m_watch;
    QString m_host;
};

void TestProcMngForm::init()
{
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    m_home->enter();
    m_host = DataMng::instance()->getHostName();
}

void TestProcMngForm::cleanup()
{
    m_watch.reset();
    m_form.reset();
    DataMng::release();
    m_home.reset();
}

// Searches only the children of the first top-level item, which is this node's row. A match needs
// the app id kept in ColApp's UserRole and the name in ColProcName. Returns null when there is no
// node row or no match.
QTreeWidgetItem *TestProcMngForm::row(int appId, const QString &name) const
{
    auto *tree = m_form->findChild<QTreeWidget *>(QStringLiteral("procTreeWidget"));
    QTreeWidgetItem *node = tree->topLevelItem(0);
    for (int i = 0; node && i < node->childCount(); ++i) {
        QTreeWidgetItem *child = node->child(i);
        if (child->data(ProcMngForm::ColApp, Qt::UserRole).toInt() == appId
            && child->text(ProcMngForm::ColProcName) == name)
            return child;
    }
    return nullptr;
}

MenuWatch *TestProcMngForm::rightClick(QTreeWidgetItem *item, const QString &choose)
{
    auto *tree = m_form->findChild<QTreeWidget *>(QStringLiteral("procTreeWidget"));
    // With no item, the click lands 5 px from the viewport's bottom-left corner, on empty space
    // below the rows.
    const QPoint pos = item ? tree->visualItemRect(item).center() : QPoint(5, tree->viewport()->height() - 5);
    if (item)
        tree->setCurrentItem(item);
    // The watch must exist before sendEvent, because the menu's loop runs inside it. Assigning the
    // new watch destroys the previous one and stops its timer.
    m_watch = std::make_unique<MenuWatch>(choose);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree->viewport(), &event);
    return m_watch.get();
}

// Each case first publishes the row as running master with cpu 0.5 and memory 3, then publishes
// the case's state. cpu 0.125 shows as "12.5%", so the fraction is scaled by 100 and shown with
// one decimal; memory 20.25 shows with two decimals. Master only and slave only give the two role
// texts, while both flags or neither give the red third text. Stopped and unknown show "-" in all
// three columns.
void TestProcMngForm::columnsFollowState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("master");
    QTest::addColumn<int>("slave");
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QColor>("stateColour");
    QTest::addColumn<int>("stateValue");
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<QString>("memory");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QColor>("roleColour");

    const QColor green(Qt::darkGreen), red(Qt::red), black(Qt::black);
    // Every case follows a running master at 50 % and 3 MB.
    QTest::newRow("running master") << 1 << 1 << 0 << "运行中" << green << 1 << "12.5%" << "20.25" << "主" << green;
    QTest::newRow("running standby") << 1 << 0 << 1 << "运行中" << green << 1 << "12.5%" << "20.25" << "备" << green;
    QTest::newRow("running, both flags") << 1 << 1 << 1 << "运行中" << green << 1 << "12.5%" << "20.25" << "异常" << red;
    QTest::newRow("running, no flag") << 1 << 0 << 0 << "运行中" << green << 1 << "12.5%" << "20.25" << "异常" << red;
    QTest::newRow("stopped") << 0 << 1 << 0 << "已停止" << red << 0 << "-" << "-" << "-" << black;
    QTest::newRow("unknown") << 2 << 1 << 0 << "未知" << black << 2 << "-" << "-" << "-" << black;
    // States other than 0, 1 and 2 leave every column as the first publish set it: 0.5 shown as
    // "50.0%", 3.0 shown as "3.00", and the master role, even though the new flags differ.
    QTest::newRow("other value: unchanged") << 7 << 0 << 1 << "运行中" << green << 1 << "50.0%" << "3.00" << "主" << green;
    QTest::newRow("negative value: unchanged") << -1 << 0 << 0 << "运行中" << green << 1 << "50.0%" << "3.00" << "主"
                                               << green;
}

void TestProcMngForm::columnsFollowState()
{
    QFETCH(int, state);
    QFETCH(int, master);
    QFETCH(int, slave);
    m_form = std::make_unique<ProcMngForm>();
    DataMng *data = DataMng::instance();
    QTreeWidgetItem *calc = row(2, QStringLiteral("scada_calc"));
    QVERIFY(calc);
    // Before anything is published, the model's row already shows the stopped text.
    QCOMPARE(calc->text(ProcMngForm::ColState), QStringLiteral("已停止")); // the model's rows start stopped

    SProcess before = entry(m_host, 2, "scada_calc", 1);
    before.isMaster = 1;
    before.cpu = 0.5f;
    before.memory = 3.0f;
    data->setRunProcs({before}, 3.0f);
    // The test calls updateProcTree itself after each setRunProcs, so the tree reads the published
    // list at that point.
    m_form->updateProcTree();

    SProcess now = entry(m_host, 2, "scada_calc", state);
    now.isMaster = master;
    now.isSlave = slave;
    now.cpu = 0.125f;
    now.memory = 20.25f;
    now.procParam = "-a scada -n x";
    data->setRunProcs({now}, 20.25f);
    m_form->updateProcTree();

    QTEST(calc->text(ProcMngForm::ColState), "stateText");
    QTEST(calc->foreground(ProcMngForm::ColState).color(), "stateColour");
    QTEST(calc->data(ProcMngForm::ColState, Qt::UserRole).toInt(), "stateValue");
    QTEST(calc->text(ProcMngForm::ColCpu), "cpu");
    QTEST(calc->text(ProcMngForm::ColMemory), "memory");
    QTEST(calc->text(ProcMngForm::ColRole), "role");
    QTEST(calc->foreground(ProcMngForm::ColRole).color(), "roleColour");
    // The parameter kept in the name column's UserRole is taken from the latest row in every case,
    // including the states that leave the visible columns unchanged.
    QCOMPARE(calc->data(ProcMngForm::ColProcName, Qt::UserRole).toString(), QStringLiteral("-a scada -n x"));
}

void TestProcMngForm::nodeRowShowsPublishedTotal()
{
    m_form = std::make_unique<ProcMngForm>();
    auto *tree = m_form->findChild<QTreeWidget *>(QStringLiteral("procTreeWidget"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *node = tree->topLevelItem(0);
    QCOMPARE(node->text(ProcMngForm::ColName), m_host);
    // Before any publish, the node row's memory total reads "0".
    QCOMPARE(node->text(ProcMngForm::ColMemory), QStringLiteral("0"));

    // Rows of another node change nothing, but the total is the published one.
    SProcess theirs = entry(QStringLiteral("scada-b"), 2, "scada_calc", 1);
    theirs.memory = 99;
    SProcess ours = entry(m_host, 2, "scada_calc", 0);
    DataMng::instance()->setRunProcs({theirs, ours}, 123.456f);
    m_form->updateProcTree();
    // The second argument of setRunProcs is what the node row shows, rounded to two decimals
    // (123.456 shows as "123.46"). The other node's memory of 99 plays no part.
    QCOMPARE(node->text(ProcMngForm::ColMemory), QStringLiteral("123.46"));
    QCOMPARE(row(2, QStringLiteral("scada_calc"))->text(ProcMngForm::ColState), QStringLiteral("已停止"));

    // Without a row of this node the total is not shown anew.
    DataMng::instance()->setRunProcs({theirs}, 5.0f);
    m_form->updateProcTree();
    // A list with only another node's rows leaves the earlier total of 123.46 in place, not the
    // newly published 5.
    QCOMPARE(node->text(ProcMngForm::ColMemory), QStringLiteral("123.46"));
}

// In the unknown state there is no menu at all when this node is base master, and a fully disabled
// menu when it is not. In the running state the menu is always shown, but entries are enabled only
// when base master.
void TestProcMngForm::menuWithoutPlatformState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("baseMaster");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("anyEnabled");
    QTest::newRow("unknown") << 2 << true << false << false;
    QTest::newRow("unknown, not master") << 2 << false << true << false;
    QTest::newRow("running, not master") << 1 << false << true << false;
    QTest::newRow("running, master") << 1 << true << true << true;
}

void TestProcMngForm::menuWithoutPlatformState()
{
    QFETCH(int, state);
    QFETCH(bool, baseMaster);
    m_form = std::make_unique<ProcMngForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    DataMng *data = DataMng::instance();
    data->setBaseMaster(baseMaster);
    // The application's rtdb_daemon row is published as running alongside calc in every case.
    data->setRunProcs({entry(m_host, 2, "rtdb_daemon", 1), entry(m_host, 2, "scada_calc", state)}, 0);
    m_form->updateProcTree();

    QSignalSpy stops(m_form.get(), &ProcMngForm::sigStopProc);
    const MenuWatch *watch = rightClick(row(2, QStringLiteral("scada_calc")));
    QTEST(watch->shown, "shown");
    QTEST(watch->enabled.contains(true), "anyEnabled");
    // The watch closes the menu without choosing an entry, so no stop signal may be emitted.
    QCOMPARE(stops.count(), 0);

    // Not idle: no menu at all.
    data->setIdle(false);
    // With the model not idle, a right-click opens no menu whatever the state.
    QVERIFY(!rightClick(row(2, QStringLiteral("scada_calc")))->shown);
    data->setIdle(true);
}

void TestProcMngForm::emptyModelOffersRefresh()
{
    // The singleton is released first, so the next instance reads the empty process model just
    // written. That leaves the tree with no node row.
    DataMng::release();
    QVERIFY(m_home->writeModel(QStringLiteral("SYS_MODEL_PROCESS_INFO.xml"), QByteArray()));
    m_form = std::make_unique<ProcMngForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto *tree = m_form->findChild<QTreeWidget *>(QStringLiteral("procTreeWidget"));
    QCOMPARE(tree->topLevelItemCount(), 0);

    QSignalSpy reload(m_form.get(), &ProcMngForm::sigReloadAppAndProc);
    // A right-click on empty space offers refresh as the only entry, and choosing it emits
    // sigReloadAppAndProc once.
    MenuWatch *watch = rightClick(nullptr, QStringLiteral("刷新"));
    QVERIFY(watch->shown);
    QCOMPARE(watch->texts, QStringList{QStringLiteral("刷新")});
    QCOMPARE(reload.count(), 1);

    DataMng::instance()->setBaseDbLoaded(true);
    // Once the base database counts as loaded, the right-click on empty space offers no menu.
    QVERIFY(!rightClick(nullptr)->shown);
}

QTEST_MAIN(TestProcMngForm)
#include "tst_procmngform.moc"
