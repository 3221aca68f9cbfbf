/*
 * Builds and refreshes the process tree of the page. initProcTree makes one node row for this host
 * with a child row per model process, and records each row in m_index by application id and
 * process name. updateProcTree then looks each published entry up there and rewrites only the
 * cells whose values differ from the row's Shown record; showState and showRole turn one entry
 * into the state, processor, memory and role columns. The context menu and the restart-column
 * click check the row, the idle flag, the command lock and the master role, ask permission for
 * stopping commands, then only emit a request.
 */
#include "supervision/ProcMngForm.h"
#include "ui_procmngform.h"

#include "model/DataMng.h"
#include "platform/util/CommandLock.h"
#include "model/SharedConstants.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"
#include "platform/log/AuditOperator.h"
#include "platform/perm/CLoginDlg.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

#include <chrono>
#include <functional>

using nodedeck::SProcess;

namespace {

// Seconds since the epoch by the system clock; the memory report's interval is counted in these.
std::int64_t nowSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Writes the role only when the stored value differs, so an unchanged cell costs one comparison
// and no write.
void setIfChanged(QTreeWidgetItem *item, int column, int role, const QVariant &value)
{
    if (item->data(column, role) != value)
        item->setData(column, role, value);
}

} // namespace

// Mixes the name's hash with the application id as hash times 31 plus the id, so one name under
// applications 1 and 2 gives different values; equal keys are then told apart by ProcKey's
// operator==.
size_t ProcMngForm::ProcKeyHash::operator()(const ProcKey &key) const
{
    return std::hash<std::string>()(key.procName) * 31u + static_cast<size_t>(key.appId);
}

ProcMngForm::ProcMngForm(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ProcMngForm)
    , lastLogTime(nowSeconds())
{
    m_ui->setupUi(this);
    // The texts, the context-menu policy and the column count are set before the signals are
    // connected and the rows are built, since showState reads the texts.
    initStyle();
    connect(m_ui->procTreeWidget, &QTreeWidget::customContextMenuRequested, this, &ProcMngForm::customContext);
    connect(m_ui->procTreeWidget, &QTreeWidget::itemClicked, this, &ProcMngForm::procItemClicked);
    initProcTree();
}

ProcMngForm::~ProcMngForm()
{
}

void ProcMngForm::initStyle()
{
    m_texts.running = tr("运行中");
    m_texts.stopped = tr("已停止");
    m_texts.unknown = tr("未知");
    m_texts.master = tr("主");
    m_texts.standby = tr("备");
    m_texts.abnormal = tr("异常");
    m_texts.dash = QStringLiteral("-");
    // Without the custom policy the tree would not emit customContextMenuRequested, and
    // customContext would never run.
    m_ui->procTreeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ui->procTreeWidget->setColumnCount(ColumnCount);
}

void ProcMngForm::initProcTree()
{
    QTreeWidget *tree = m_ui->procTreeWidget;
    // Both the index and the tree are emptied together, so no index entry keeps a pointer to a row
    // that the clear deletes.
    m_index.clear();
    tree->clear();
    tree->setColumnWidth(ColName, 150);
    tree->setColumnWidth(ColProcName, 130);
    tree->setColumnWidth(ColApp, 80);
    tree->setColumnWidth(ColState, 80);
    tree->setColumnWidth(ColCpu, 90);
    tree->setColumnWidth(ColMemory, 90);
    tree->setColumnWidth(ColRole, 90);

    const DataMng *data = DataMng::instance();
    const std::vector<SProcess> procs = data->getModelProcs();
    // With no model process no node row is made and the index stays empty, so later refreshes find
    // nothing to change.
    if (procs.empty())
        return;

    const QString host = data->getHostName();
    auto *nodeRow = new QTreeWidgetItem;
    nodeRow->setText(ColName, host);
    nodeRow->setData(ColName, RowKindRole, NodeRow);
    // The node row's memory column holds the node's total memory; it shows 0 until a refresh
    // writes the published total.
    nodeRow->setText(ColMemory, QStringLiteral("0"));

    // Keyed by this host's name, which updateProcTree matches against each entry's nodeName;
    // entries of any other node find no index.
    NodeIndex &index = m_index[host.toStdString()];
    if (!index.row)
        index.row = nodeRow;
    const QIcon restartIcon(QStringLiteral(":/res/restart.png"));
    QList<QTreeWidgetItem *> children;
    // The rows are gathered and added with one addChildren call rather than one insert each.
    children.reserve(static_cast<int>(procs.size()));
    for (const SProcess &proc : procs) {
        auto *row = new QTreeWidgetItem;
        row->setText(ColName, QString::fromStdString(proc.description));
        row->setData(ColName, RowKindRole, ProcessRow);
        row->setText(ColProcName, QString::fromStdString(proc.procName));
        // The parameter and the application id are kept in UserRole of their columns, so the menu
        // and click handlers read them back from the row itself.
        row->setData(ColProcName, Qt::UserRole, QString::fromStdString(proc.procParam));
        row->setText(ColApp, QString::fromStdString(proc.appDescription));
        row->setData(ColApp, Qt::UserRole, proc.appId);
        Shown shown;
        // Fills columns 3 to 6 and marks shown valid; an entry in a state the page does not know
        // leaves those cells empty and shown invalid, so the next refresh tries again.
        showState(row, proc, shown);
        // Set here because showState never touches procParam; updateProcTree rewrites the
        // parameter only when the published one differs.
        shown.procParam = proc.procParam;
        // The base application's processes and the daemon get no restart icon, matching
        // offersCommands, which refuses commands on those rows.
        if (proc.appId != BASE_APP_ID && proc.procName != DaemonName)
            row->setIcon(ColRestart, restartIcon);
        children.append(row);
        // emplace keeps an existing key, so of two model entries with the same application and
        // name the index holds the first row.
        index.children.emplace(ProcKey{proc.appId, proc.procName}, ProcRow{row, shown});
    }
    nodeRow->addChildren(children);
    tree->addTopLevelItem(nodeRow);
    tree->expandAll();
}

void ProcMngForm::showRole(QTreeWidgetItem *item, const SProcess &proc)
{
    // Defaults to the abnormal text in red; only isMaster 1 with isSlave 0 gives master, and
    // isMaster 0 with isSlave 1 gives standby, both in dark green, so both 1 or both 0 shows
    // abnormal.
    const QString *role = &m_texts.abnormal;
    bool normal = false;
    if (proc.isMaster == 1 && proc.isSlave == 0) {
        role = &m_texts.master;
        normal = true;
    } else if (proc.isMaster == 0 && proc.isSlave == 1) {
        role = &m_texts.standby;
        normal = true;
    }
    setIfChanged(item, ColRole, Qt::DisplayRole, *role);
    setIfChanged(item, ColRole, Qt::ForegroundRole, QBrush(normal ? Qt::darkGreen : Qt::red));
}

void ProcMngForm::showState(QTreeWidgetItem *item, const SProcess &proc, Shown &shown)
{
    if (proc.isStartup != RUN_STATE_RUNNING && proc.isStartup != RUN_STATE_STOPPED
        && proc.isStartup != RUN_STATE_UNKNOWN)
        return; // a state the page does not know leaves the row as it was

    // With the same state already shown, only changed figures of a running process are rewritten;
    // a stopped or unknown row keeps its cells untouched.
    if (shown.valid && shown.isStartup == proc.isStartup) {
        // Same state: only the figures and the role of a running process move.
        if (proc.isStartup == RUN_STATE_RUNNING) {
            if (shown.cpu != proc.cpu)
                item->setText(ColCpu, QString::number(double(proc.cpu) * 100, 'f', 1) + QLatin1Char('%'));
            if (shown.memory != proc.memory)
                item->setText(ColMemory, QString::number(double(proc.memory), 'f', 2));
            if (shown.isMaster != proc.isMaster || shown.isSlave != proc.isSlave)
                showRole(item, proc);
        }
    } else if (proc.isStartup == RUN_STATE_RUNNING) {
        // A change to running rewrites processor, memory and role unconditionally, since the
        // earlier state showed dashes there.
        setIfChanged(item, ColState, Qt::DisplayRole, m_texts.running);
        setIfChanged(item, ColState, Qt::ForegroundRole, QBrush(Qt::darkGreen));
        setIfChanged(item, ColState, Qt::UserRole, RUN_STATE_RUNNING);
        item->setText(ColCpu, QString::number(double(proc.cpu) * 100, 'f', 1) + QLatin1Char('%'));
        item->setText(ColMemory, QString::number(double(proc.memory), 'f', 2));
        showRole(item, proc);
    } else {
        // Stopped shows in red and unknown in black; the state number goes to UserRole, which
        // customContext and procItemClicked read back to choose the commands.
        const bool stopped = proc.isStartup == RUN_STATE_STOPPED;
        setIfChanged(item, ColState, Qt::DisplayRole, stopped ? m_texts.stopped : m_texts.unknown);
        setIfChanged(item, ColState, Qt::ForegroundRole, QBrush(stopped ? Qt::red : Qt::black));
        setIfChanged(item, ColState, Qt::UserRole, proc.isStartup);
        setIfChanged(item, ColCpu, Qt::DisplayRole, m_texts.dash);
        setIfChanged(item, ColMemory, Qt::DisplayRole, m_texts.dash);
        setIfChanged(item, ColRole, Qt::DisplayRole, m_texts.dash);
        setIfChanged(item, ColRole, Qt::ForegroundRole, QBrush(Qt::black));
    }
    // Recorded after every accepted state so the next refresh can compare; the early return above
    // leaves shown as it was.
    shown.valid = true;
    shown.isStartup = proc.isStartup;
    shown.isMaster = proc.isMaster;
    shown.isSlave = proc.isSlave;
    shown.cpu = proc.cpu;
    shown.memory = proc.memory;
}

void ProcMngForm::updateProcTree()
{
    std::vector<SProcess> procs;
    float totalMemory = 0;
    // Returns the entries of every node together with the summed memory, which is formatted once
    // and shared by all node rows.
    DataMng::instance()->getRunProcs(procs, totalMemory);
    const QString total = QString::number(double(totalMemory), 'f', 2);

    // The rows change quietly and the view repaints once at the end: item
    // by item, the tree view would look for every changed row among all rows.
    QTreeWidget *tree = m_ui->procTreeWidget;
    QAbstractItemModel *model = tree->model();
    // blockSignals returns the earlier setting, restored below, so a call made while signals were
    // already blocked leaves them blocked.
    const bool wasBlocked = model->blockSignals(true);
    bool changed = false;
    for (const SProcess &proc : procs) {
        const auto node = m_index.find(proc.nodeName);
        // Entries of nodes that have no row are skipped; only this host has one.
        if (node == m_index.end())
            continue;
        // The same total is compared for each entry, so it is written on the first entry after a
        // change and skipped for the rest.
        if (node->second.shownTotal != total) {
            node->second.row->setText(ColMemory, total);
            node->second.shownTotal = total;
            changed = true;
        }
        const auto child = node->second.children.find(ProcKey{proc.appId, proc.procName});
        if (child == node->second.children.end())
            continue;
        ProcRow &row = child->second;
        Shown &shown = row.shown;
        if (shown.procParam != proc.procParam) {
            row.item->setData(ColProcName, Qt::UserRole, QString::fromStdString(proc.procParam));
            shown.procParam = proc.procParam;
            changed = true;
        }
        // An entry equal in every shown figure is skipped without calling showState; a state the
        // page does not know still reaches showState, which ignores it.
        if (shown.valid && shown.isStartup == proc.isStartup && shown.isMaster == proc.isMaster
            && shown.isSlave == proc.isSlave && shown.cpu == proc.cpu && shown.memory == proc.memory)
            continue;
        showState(row.item, proc, shown);
        changed = true;
    }
    // With the model's signals blocked the view learned nothing of the changes, so one viewport
    // repaint shows them all; with nothing changed no repaint is asked for.
    model->blockSignals(wasBlocked);
    if (changed)
        tree->viewport()->update();

    // Expands again only when some top-level row is collapsed, stopping at the first one found.
    bool allExpanded = true;
    for (int i = 0; i < tree->topLevelItemCount() && allExpanded; ++i)
        allExpanded = tree->topLevelItem(i)->isExpanded();
    if (!allExpanded)
        tree->expandAll();
    // The report gets the list just read, so the log lines match what the tree now shows.
    outLog(procs);
}

bool ProcMngForm::offersCommands(const QTreeWidgetItem *item)
{
    // Only process rows of an application other than the base one and not named as the daemon take
    // commands; a null item and the node row return false.
    return item && item->data(ColName, RowKindRole).toInt() == ProcessRow
        && item->data(ColApp, Qt::UserRole).toInt() != BASE_APP_ID && item->text(ColProcName) != DaemonName;
}

void ProcMngForm::customContext(QPoint pos)
{
    QTreeWidget *tree = m_ui->procTreeWidget;
    const DataMng *data = DataMng::instance();
    // A click on empty space clears the selection and, only while the base database is not loaded,
    // offers a refresh that requests a reload of applications and processes.
    if (!tree->itemAt(pos)) {
        tree->clearSelection();
        if (!data->isBaseDbLoaded()) {
            QMenu menu;
            QAction *refresh = menu.addAction(tr("刷新"));
            if (menu.exec(QCursor::pos()) == refresh)
                emit sigReloadAppAndProc();
        }
        return;
    }

    // The current item is used, not the one at pos; no menu opens while the data store is busy or
    // another program holds the command lock.
    QTreeWidgetItem *item = tree->currentItem();
    if (!offersCommands(item) || !data->isIdle() || tarn_public::CommandLock::heldElsewhere())
        return;
    const int appId = item->data(ColApp, Qt::UserRole).toInt();
    const QString procName = item->text(ColProcName);
    const int state = item->data(ColState, Qt::UserRole).toInt();

    bool start = false, stop = false, restart = false, forceStop = false;
    // Off the base master every action stays disabled but the menu still opens. As master, a
    // running row enables stop, restart and force stop, a stopped row enables start only while
    // this application's daemon runs, and any other state opens no menu.
    if (data->isBaseMaster()) {
        if (state == RUN_STATE_RUNNING) {
            stop = restart = forceStop = true;
        } else if (state == RUN_STATE_STOPPED) {
            start = daemonState(appId) == RUN_STATE_RUNNING;
        } else {
            return;
        }
    }

    // No parent: the menu must not go with the page while it is open.
    QMenu menu;
    QAction *startAction = menu.addAction(tr("启动"));
    QAction *stopAction = menu.addAction(tr("停止"));
    QAction *restartAction = menu.addAction(tr("重启"));
    QAction *promoteAction = menu.addAction(tr("升主"));
    QAction *demoteAction = menu.addAction(tr("降备"));
    QAction *forceAction = menu.addAction(tr("强制停止"));
    startAction->setEnabled(start);
    stopAction->setEnabled(stop);
    restartAction->setEnabled(restart);
    // Promote and demote are always shown disabled.
    promoteAction->setEnabled(false);
    demoteAction->setEnabled(false);
    forceAction->setEnabled(forceStop);

    // exec runs its own event loop until the user chooses or dismisses; a dismissal returns null
    // and nothing is sent.
    const QAction *chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return;
    // Each request is the last thing done here: the main window may be gone
    // when it returns.
    if (chosen == startAction) {
        // Start asks no permission; the other three ask first and send nothing when the dialog is
        // refused.
        emit sigStartProc(appId, procName);
    } else if (chosen == stopAction) {
        if (askPermission()) {
            // The operator object is made before the request and destroyed when the block ends, so
            // it spans the emit and whatever the emit runs directly.
            const tarn_public::AuditOperator who(m_operator, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
            emit sigStopProc(appId, procName);
        }
    } else if (chosen == restartAction) {
        if (askPermission()) {
            const tarn_public::AuditOperator who(m_operator, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
            emit sigRestartProc(appId, procName);
        }
    } else if (chosen == forceAction) {
        if (askPermission()) {
            const tarn_public::AuditOperator who(m_operator, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
            emit sigForceStopProc(appId, procName);
        }
    }
}

void ProcMngForm::procItemClicked(QTreeWidgetItem *item, int column)
{
    // Only a click in the restart column of a row that offers commands counts.
    if (column != ColRestart || !offersCommands(item))
        return;
    const DataMng *data = DataMng::instance();
    // Unlike the menu, the icon does nothing at all when this node's base application is not
    // master.
    if (!data->isIdle() || !data->isBaseMaster() || tarn_public::CommandLock::heldElsewhere())
        return;
    const int appId = item->data(ColApp, Qt::UserRole).toInt();
    const QString procName = item->text(ColProcName);
    const int state = item->data(ColState, Qt::UserRole).toInt();
    const int daemon = daemonState(appId);
    // Running with the daemon in any state but stopped asks permission and restarts; for example a
    // running row with an unknown daemon still restarts. Stopped with the daemon running starts
    // without permission; every other case does nothing.
    if (state == RUN_STATE_RUNNING && daemon != RUN_STATE_STOPPED) {
        if (askPermission()) {
            const tarn_public::AuditOperator who(m_operator, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
            emit sigRestartProc(appId, procName);
        }
    } else if (state == RUN_STATE_STOPPED && daemon == RUN_STATE_RUNNING) {
        emit sigStartProc(appId, procName);
    }
}

// Reads the published list afresh on each call and looks for this host's daemon of that
// application; with no such entry the daemon counts as stopped, which rules out a start.
int ProcMngForm::daemonState(int appId) const
{
    const DataMng *data = DataMng::instance();
    const std::string host = data->getHostName().toStdString();
    std::vector<SProcess> procs;
    float total = 0;
    data->getRunProcs(procs, total);
    for (const SProcess &proc : procs) {
        if (proc.nodeName == host && proc.appId == appId && proc.procName == DaemonName)
            return proc.isStartup;
    }
    return RUN_STATE_STOPPED;
}

bool ProcMngForm::askPermission()
{
    // Checks the stop permission in a dialog without a parent; on refusal m_operator keeps the
    // name it held before.
    CLoginDlg dialog(nullptr);
    dialog.setCheckPerm(QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
    dialog.setOkButtonText(tr("验证"));
    dialog.setTitle(tr("权限验证"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_operator = dialog.userName();
    return true;
}

void ProcMngForm::blockTreeSignals(bool block)
{
    // Blocks the tree widget's own signals, so itemClicked and customContextMenuRequested stop
    // reaching this page; the model's signals that drive the view are separate.
    m_ui->procTreeWidget->blockSignals(block);
}

void ProcMngForm::outLog(const std::vector<SProcess> &procs)
{
    // Nothing is logged while the base database is not loaded, and the clock is not moved then.
    if (!DataMng::instance()->isBaseDbLoaded())
        return;
    const std::int64_t now = nowSeconds();
    // Logs only when more than the interval has passed: with the last report at 1000 and an
    // interval of 60, 1060 is skipped and 1061 logs.
    if (now - lastLogTime <= ReportIntervalSeconds)
        return;
    for (const SProcess &proc : procs) {
        LOG_DEBUG("进程名:%s,进程应用id:%d,进程pid:%lld,内存:%f", tarn_public::logText(proc.procName).c_str(), proc.appId,
                  static_cast<long long>(proc.procId), double(proc.memory));
    }
    lastLogTime = now;
}
