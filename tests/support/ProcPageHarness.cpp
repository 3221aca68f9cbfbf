/*
 * Drives the process page of the real main window from a test. The constructor enters a temporary
 * home. openWindow() polls until the base application is loaded and its rtdb_daemon row shows
 * state 1, and row() finds process rows by the application id stored under Qt::UserRole and by the
 * name text. contextMenu() and clickIcon() send mouse input while a local Operator polls every 20
 * ms for the popup menu and the login dialog and answers them. tableRow() reads sys_run_proc_info
 * through the real-time database API, and endPrograms() SIGKILLs whatever runs from the home's
 * bin/x64 folder.
 */
#include "tests/support/ProcPageHarness.h"

#include "sim/SimRunTables.h"

#include "app/MainWindow.h"
#include "model/DataMng.h"
#include "platform/perm/CLoginDlg.h"
#include "platform/rdb/CRdbNetApi.h"
#include "sim/SimProcInfo.h"
#include "supervision/ProcCommands.h"
#include "supervision/ProcMngForm.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <boost/asio/ip/host_name.hpp>

#include <csignal>
#include <functional>

using namespace tarn_idlfile;

namespace {

// Plays the operator while a click runs: handles the popup menu and the
// permission dialog as they appear, each once.
class Operator : public QObject
{
public:
    // The timer starts here, so the Operator must exist before the event that opens the menu or
    // dialog; any nested event loop run while that event is handled keeps delivering the timeouts.
    Operator(const QString &choose, ProcPageHarness::Permission permission, const QString &password)
        : m_choose(choose)
        , m_permission(permission)
        , m_password(password)
    {
        connect(&m_timer, &QTimer::timeout, this, &Operator::look);
        m_timer.start(20);
    }

    // Filled in as the timer fires and read by the caller after the click has returned.
    ProcPageHarness::MenuSeen seen;

private:
    void look()
    {
        // The menu is handled only on its first appearance, and the early return leaves the dialog
        // check for a later tick.
        if (!seen.shown) {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                seen.shown = true;
                QAction *pick = nullptr;
                for (QAction *action : menu->actions()) {
                    seen.texts << action->text();
                    seen.enabled << action->isEnabled();
                    // Disabled matches are skipped, so choosing a disabled entry closes the menu
                    // as choosing none does; with duplicate enabled texts the last one wins.
                    if (action->text() == m_choose && action->isEnabled())
                        pick = action;
                }
                if (pick) {
                    menu->setActiveAction(pick);
                    // Return on the active action triggers it the way a keyboard user would.
                    QTest::keyClick(menu, Qt::Key_Return);
                } else {
                    menu->close();
                }
                return;
            }
        }
        // The timer stops only once a dialog has been handled; if none ever comes, it keeps
        // polling until the Operator is destroyed when the calling method returns.
        if (!seen.dialogShown) {
            if (auto *dialog = qobject_cast<CLoginDlg *>(QApplication::activeModalWidget())) {
                seen.dialogShown = true;
                if (m_permission == ProcPageHarness::Permission::Accept) {
                    // The dialog must have children named userEdit, passwordEdit and buttonBox,
                    // because the lookups are used without checks.
                    dialog->findChild<QLineEdit *>(QStringLiteral("userEdit"))->setText(QStringLiteral("operator"));
                    dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(m_password);
                    dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
                        ->button(QDialogButtonBox::Ok)
                        ->click();
                }
                // On Refuse nothing is filled in and the dialog is rejected; on Accept, a dialog
                // still open after Ok is also rejected so that the click can return.
                if (dialog->isVisible())
                    dialog->reject();
                m_timer.stop();
            }
        }
    }

    QTimer m_timer;
    QString m_choose;
    ProcPageHarness::Permission m_permission;
    QString m_password;
};

// True when boost reported no error; host() turns a failure into an empty string.
bool hostNameOk(std::string &name)
{
    boost::system::error_code ec;
    name = boost::asio::ip::host_name(ec);
    return !ec;
}

} // namespace

// indexOf takes the first entry with that text, so with duplicate texts only the first one's state
// counts; an unknown text gives false.
bool ProcPageHarness::MenuSeen::isEnabled(const QString &text) const
{
    const int i = texts.indexOf(text);
    return i >= 0 && enabled.at(i);
}

bool ProcPageHarness::MenuSeen::anyEnabled() const
{
    return enabled.contains(true);
}

ProcPageHarness::ProcPageHarness()
    : m_home(std::make_unique<TestHome>())
{
    // The home is entered only when valid; tests check isValid() themselves.
    if (m_home->isValid())
        m_home->enter();
}

ProcPageHarness::~ProcPageHarness()
{
    // The window goes first, then the programs, and the home is deleted last, once nothing runs
    // from its folder.
    closeWindow();
    endPrograms();
    m_home.reset();
}

bool ProcPageHarness::isValid() const
{
    return m_home->isValid() && QFileInfo(programFolder() + QStringLiteral("/node_conductor")).isExecutable();
}

QString ProcPageHarness::host() const
{
    std::string name;
    return hostNameOk(name) ? QString::fromStdString(name) : QString();
}

QString ProcPageHarness::programFolder() const
{
    return m_home->path(QStringLiteral("bin/x64"));
}

void ProcPageHarness::endPrograms()
{
    // The pid > 1 guard keeps kill() away from 0 (the process group), 1 and negative values (which
    // address many processes).
    const std::vector<qint64> pids = SimProcInfo::runningFrom(programFolder());
    for (qint64 pid : pids) {
        if (pid > 1)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // Waits at most 5 s for the killed processes to disappear.
    SimProcInfo::waitForEnd(pids, 5000);
}

int ProcPageHarness::conductor(const QStringList &arguments)
{
    QProcess process;
    process.start(programFolder() + QStringLiteral("/node_conductor"), arguments);
    // A conductor still running after 120 s is killed and reaped and reported as -1; a crash
    // (CrashExit) also gives -1, which no real exit code can equal.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool ProcPageHarness::openWindow(int passes, int passMs)
{
    m_window = std::make_unique<MainWindow>(true);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return false;
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    tabs->setCurrentWidget(m_window->findChild<QWidget *>(QStringLiteral("proc_mng")));
    // commands() is used without a null check, so the window must hold a ProcCommands named
    // procCommands.
    commands()->setWaitPasses(passes, passMs);
    QElapsedTimer timer;
    timer.start();
    // Polls every 100 ms for up to 30 s; ready means DataMng reports base master with its database
    // loaded and application 1's rtdb_daemon row holds 1 in the state column's Qt::UserRole.
    while (timer.elapsed() < 30000) {
        if (DataMng::instance()->isBaseMaster() && DataMng::instance()->isBaseDbLoaded()) {
            const QTreeWidgetItem *base = row(1, QStringLiteral("rtdb_daemon"));
            if (base && base->data(ProcMngForm::ColState, Qt::UserRole).toInt() == 1)
                return true;
        }
        QTest::qWait(100);
    }
    return false;
}

void ProcPageHarness::closeWindow()
{
    m_window.reset();
}

ProcCommands *ProcPageHarness::commands() const
{
    return m_window ? m_window->findChild<ProcCommands *>(QStringLiteral("procCommands")) : nullptr;
}

QTreeWidget *ProcPageHarness::tree() const
{
    return m_window ? m_window->findChild<QTreeWidget *>(QStringLiteral("procTreeWidget")) : nullptr;
}

QTreeWidgetItem *ProcPageHarness::row(int appId, const QString &procName) const
{
    QTreeWidget *t = tree();
    // Searches only two levels, top-level nodes and their direct children; without a window or
    // tree the result is null.
    for (int i = 0; t && i < t->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = t->topLevelItem(i);
        for (int c = 0; c < node->childCount(); ++c) {
            QTreeWidgetItem *child = node->child(c);
            if (child->data(ProcMngForm::ColApp, Qt::UserRole).toInt() == appId
                && child->text(ProcMngForm::ColProcName) == procName)
                return child;
        }
    }
    return nullptr;
}

QString ProcPageHarness::statusText() const
{
    const QLabel *label = m_window ? m_window->findChild<QLabel *>(QStringLiteral("statusText")) : nullptr;
    return label ? label->text() : QString();
}

bool ProcPageHarness::waitShown(int appId, const QString &procName, int state, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The row is checked before the deadline test, so even timeoutMs 0 gives one check; with 30000
    // that is about 600 checks, 50 ms apart.
    for (;;) {
        const QTreeWidgetItem *item = row(appId, procName);
        if (item && item->data(ProcMngForm::ColState, Qt::UserRole).toInt() == state)
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
}

ProcPageHarness::MenuSeen ProcPageHarness::contextMenu(int appId, const QString &procName, const QString &choose,
                                                       Permission permission)
{
    QTreeWidget *t = tree();
    QTreeWidgetItem *item = row(appId, procName);
    if (!t || !item)
        return MenuSeen();
    t->scrollToItem(item);
    // Centre of the row's rectangle in viewport coordinates, also used as the context-menu point.
    const QPoint pos = t->visualItemRect(item).center();
    // A right press makes the row current, as the mouse does.
    QTest::mousePress(t->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    QTest::mouseRelease(t->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    Operator op(choose, permission, m_home->operatorPassword());
    // The menu is requested with an explicit context-menu event at the same point; op.seen is
    // copied out before op is destroyed.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, t->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(t->viewport(), &event);
    return op.seen;
}

bool ProcPageHarness::clickIcon(int appId, const QString &procName, Permission permission)
{
    QTreeWidget *t = tree();
    QTreeWidgetItem *item = row(appId, procName);
    if (!t || !item)
        return false;
    t->scrollToItem(item);
    const QHeaderView *header = t->header();
    // 8 pixels into the restart column's section at the row's vertical centre; the result reports
    // only whether a login dialog appeared, not whether a restart ran.
    const QPoint pos(header->sectionViewportPosition(ProcMngForm::ColRestart) + 8,
                     t->visualItemRect(item).center().y());
    Operator op(QString(), permission, m_home->operatorPassword());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    return op.seen.dialogShown;
}

ProcPageHarness::TableRow ProcPageHarness::tableRow(const QString &node, int appId, const QString &procName)
{
    tarn_dbms::CRdbNetApi api;
    // The column list below fixes the indices 0–9 that each record is read with.
    api.connect(1, 1);
    RdbRet ret;
    TableRow found;
    if (!api.queryTotal("sys_run_proc_info",
                        {"app_id", "node_name", "proc_name", "proc_param", "proc_id", "is_startup", "to_quit",
                         "is_quit", "is_master", "is_slave"},
                        ret, false, false))
        return found;
    // The first record matching app_id, node_name and proc_name wins; a failed query or no match
    // leaves found false.
    for (int i = 0; i < ret.msgrecord_size(); ++i) {
        const RdbRecord &r = ret.msgrecord(i);
        if (r.msgvaluearray(0).nvalue() != appId || QString::fromStdString(r.msgvaluearray(1).strvalue()) != node
            || QString::fromStdString(r.msgvaluearray(2).strvalue()) != procName)
            continue;
        found.found = true;
        found.param = QString::fromStdString(r.msgvaluearray(3).strvalue());
        // proc_id is read as lvalue and the flags as nvalue.
        found.pid = r.msgvaluearray(4).lvalue();
        found.isStartup = r.msgvaluearray(5).nvalue();
        found.toQuit = r.msgvaluearray(6).nvalue();
        found.isQuit = r.msgvaluearray(7).nvalue();
        found.isMaster = r.msgvaluearray(8).nvalue();
        found.isSlave = r.msgvaluearray(9).nvalue();
        break;
    }
    return found;
}

bool ProcPageHarness::setProcId(const QString &node, int appId, const QString &procName, qint64 pid)
{
    SimRunTables tables;
    return tables.setProcId(node.toStdString(), appId, procName.toStdString(), pid);
}

std::vector<qint64> ProcPageHarness::running(const QString &programName) const
{
    std::vector<qint64> found;
    // Keeps only the processes whose command name equals programName exactly.
    for (qint64 pid : SimProcInfo::runningFrom(programFolder())) {
        if (SimProcInfo::commandName(pid) == programName)
            found.push_back(pid);
    }
    return found;
}
