/*
 * Shows the deployed applications of every node in a two-level tree and offers commands on this
 * node's applications. initAppTree builds node rows and AppRowItem rows from the deploy map,
 * together with m_index keyed by node name and appId. updateAppTree pushes each run-state entry
 * into its indexed row and repaints once if anything changed. The context menu and clicks on the
 * restart column turn a row into sigStartApp, sigStopApp or sigRestartApp, but only for rows that
 * commandRow accepts, while the store is idle and no other process holds the command lock. Stop
 * and restart first require a login that passes a permission check.
 */
#include "supervision/AppMngForm.h"
#include "ui_appmngform.h"

#include "model/DataMng.h"
#include "platform/util/CommandLock.h"
#include "model/SharedConstants.h"
#include "platform/log/AuditOperator.h"
#include "platform/perm/CLoginDlg.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

using nodedeck::SApp;

namespace {

constexpr int StateColumn = 1;
constexpr int RoleColumn = 2;
constexpr int RestartColumn = 3;

// The texts and colours of the states and roles.
struct StateLook
{
    // text and colour are indexed by run-state value; roleText and roleColour by the role
    // AppRowItem::show computes (0 master, 1 standby, 2 abnormal).
    QString text[3];
    QBrush colour[3];
    QString roleText[3];
    QBrush roleColour[3];
    QString none = QStringLiteral("-");
    QBrush black = QBrush(Qt::black);

    StateLook()
    {
        text[RUN_STATE_STOPPED] = AppMngForm::tr("已停止");
        colour[RUN_STATE_STOPPED] = QBrush(Qt::red);
        text[RUN_STATE_RUNNING] = AppMngForm::tr("运行中");
        colour[RUN_STATE_RUNNING] = QBrush(Qt::darkGreen);
        text[RUN_STATE_UNKNOWN] = AppMngForm::tr("未知");
        colour[RUN_STATE_UNKNOWN] = QBrush(Qt::black);
        roleText[0] = AppMngForm::tr("主");
        roleText[1] = AppMngForm::tr("备");
        roleText[2] = AppMngForm::tr("异常");
        roleColour[0] = roleColour[1] = QBrush(Qt::darkGreen);
        roleColour[2] = QBrush(Qt::red);
    }
};

// An application row. Columns 1 and 2 (state and role, their colours, and
// the state number under Qt::UserRole of column 1) are read from the state
// the row holds, so that a refresh of thousands of rows only sets numbers
// and repaints once, instead of writing each cell through the model.
class AppRowItem : public QTreeWidgetItem
{
public:
    // m_look refers to the single static returned by stateLook, which outlives every row.
    AppRowItem(QTreeWidgetItem *parent, const StateLook &look)
        : QTreeWidgetItem(parent, QTreeWidgetItem::UserType)
        , m_look(look)
    {
    }

    // Takes the application's state; false when the row shows it already or
    // the state is not one the page knows (the row stays as it was).
    bool show(const SApp &app)
    {
        // An unknown state leaves the row as it was, and show reports no change.
        if (app.isActive != RUN_STATE_RUNNING && app.isActive != RUN_STATE_STOPPED
            && app.isActive != RUN_STATE_UNKNOWN)
            return false;
        int role = -1;
        // For example, isMaster 1 with isSlave 0 gives 0, and 1 with 1 gives 2. A row that is not
        // running keeps role -1, which is shown as a dash in black.
        if (app.isActive == RUN_STATE_RUNNING) // master, standby, or abnormal for any other pair
            role = app.isMaster == 1 && app.isSlave == 0 ? 0 : app.isMaster == 0 && app.isSlave == 1 ? 1 : 2;
        // An unchanged row returns false, so updateAppTree skips the repaint when nothing changed.
        if (app.isActive == m_state && role == m_role)
            return false;
        m_state = app.isActive;
        m_role = role;
        return true;
    }

    QVariant data(int column, int role) const override
    {
        // m_state stays -1 until show accepts a state; until then the stored item data is
        // returned.
        if (m_state >= 0 && column == StateColumn) {
            if (role == Qt::DisplayRole)
                return m_look.text[m_state];
            if (role == Qt::ForegroundRole)
                return m_look.colour[m_state];
            // The menu and click handlers read the state number here to decide which commands to
            // offer.
            if (role == Qt::UserRole)
                return m_state;
        } else if (m_state >= 0 && column == RoleColumn) {
            if (role == Qt::DisplayRole)
                return m_role < 0 ? m_look.none : m_look.roleText[m_role];
            if (role == Qt::ForegroundRole)
                return m_role < 0 ? m_look.black : m_look.roleColour[m_role];
        }
        return QTreeWidgetItem::data(column, role);
    }

private:
    const StateLook &m_look;
    int m_state = -1;
    int m_role = -1;
};

const StateLook &stateLook()
{
    // A function-local static, built on the first call, so its tr calls run then rather than at
    // static initialisation.
    static const StateLook look;
    return look;
}

} // namespace

AppMngForm::AppMngForm(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::AppMngForm)
{
    m_ui->setupUi(this);
    connect(m_ui->appTreeWidget, &QTreeWidget::customContextMenuRequested, this, &AppMngForm::customContext);
    connect(m_ui->appTreeWidget, &QTreeWidget::itemClicked, this, &AppMngForm::appItemClicked);
    initAppTree();
}

AppMngForm::~AppMngForm() = default;

QTreeWidget *AppMngForm::tree() const
{
    return m_ui->appTreeWidget;
}

void AppMngForm::blockTreeSignals(bool block)
{
    m_ui->appTreeWidget->blockSignals(block);
}

void AppMngForm::initAppTree()
{
    QTreeWidget *tree = m_ui->appTreeWidget;
    tree->clear();
    // The index is cleared along with the tree because clear deletes the rows it points to.
    m_index.clear();
    tree->setColumnWidth(0, 150);
    tree->setColumnCount(4);

    const DataMng *data = DataMng::instance();
    const std::string host = data->getHostName().toStdString();
    const QIcon restartIcon(QStringLiteral(":/res/restart.png"));
    const QMap<QString, QMap<int, SApp>> deployMap = data->getDeployMap();
    for (auto node = deployMap.cbegin(); node != deployMap.cend(); ++node) {
        auto *nodeRow = new QTreeWidgetItem(tree);
        nodeRow->setText(0, node.key());
        // RowKindRole is 0 for node rows and 1 for application rows; commandRow accepts only 1.
        nodeRow->setData(0, RowKindRole, 0);
        NodeRows &rows = m_index[node.key()];
        // Only the first row per node name is indexed.
        if (!rows.node)
            rows.node = nodeRow;
        for (const SApp &app : node.value()) { // ascending appId
            auto *appRow = new AppRowItem(nodeRow, stateLook());
            appRow->setText(0, QString::fromStdString(app.description));
            appRow->setData(0, AppIdRole, app.appId);
            appRow->setData(0, TagNameRole, QString::fromStdString(app.tagName));
            appRow->setData(0, RowKindRole, 1);
            appRow->setData(0, NodeNameRole, node.key());
            // Sets the initial state; a freshly built tree needs no extra repaint.
            appRow->show(app);
            // The restart icon appears only on this node's applications other than the base
            // application, which are the same rows commandRow accepts.
            if (app.appId != BASE_APP_ID && node.key().toStdString() == host)
                appRow->setIcon(RestartColumn, restartIcon);
            // If an appId repeats, the first row keeps the index entry.
            if (rows.node == nodeRow && !rows.apps.contains(app.appId))
                rows.apps.insert(app.appId, appRow);
        }
    }
    tree->expandAll();
}

void AppMngForm::updateAppTree()
{
    QTreeWidget *tree = m_ui->appTreeWidget;
    const std::vector<SApp> apps = DataMng::instance()->getRunApps();
    bool changed = false;
    for (const SApp &app : apps) {
        const auto node = m_index.constFind(QString::fromStdString(app.nodeName));
        // Entries for nodes or applications not in the tree are skipped until initAppTree runs
        // again.
        if (node == m_index.cend())
            continue;
        // The index holds only AppRowItem rows, so the cast matches.
        AppRowItem *row = static_cast<AppRowItem *>(node->apps.value(app.appId, nullptr));
        if (row && row->show(app))
            changed = true;
    }
    // Columns 1 and 2 are read through data(), so a single viewport update shows every change.
    if (changed)
        tree->viewport()->update();
    // Expand all: only rows that were collapsed, without laying out the
    // whole tree again every second.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *nodeRow = tree->topLevelItem(i);
        if (!nodeRow->isExpanded())
            nodeRow->setExpanded(true);
    }
}

int AppMngForm::appProcState(int appId)
{
    const DataMng *data = DataMng::instance();
    const std::string host = data->getHostName().toStdString();
    std::vector<nodedeck::SProcess> procs;
    float totalMemory = 0;
    data->getRunProcs(procs, totalMemory);
    for (const nodedeck::SProcess &proc : procs) {
        // Returns 3 as soon as one of this node's processes of the application runs, otherwise 0.
        // The handlers use it to offer a stop for an application shown as stopped that still has a
        // running process.
        if (proc.nodeName == host && proc.appId == appId && proc.isStartup == RUN_STATE_RUNNING)
            return 3;
    }
    return 0;
}

QTreeWidgetItem *AppMngForm::commandRow(QTreeWidgetItem *item) const
{
    if (!item || item->data(0, RowKindRole).toInt() != 1)
        return nullptr;
    // The base application and other nodes' rows never get commands.
    if (item->data(0, AppIdRole).toInt() == BASE_APP_ID)
        return nullptr;
    if (item->data(0, NodeNameRole).toString() != DataMng::instance()->getHostName())
        return nullptr;
    return item;
}

bool AppMngForm::permitted()
{
    CLoginDlg dialog;
    dialog.setCheckPerm(QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
    dialog.setOkButtonText(tr("验证"));
    dialog.setTitle(tr("权限验证"));
    // Only an exec result of 1 counts as passed; the user name is kept for the AuditOperator in
    // the handlers.
    if (dialog.exec() != 1)
        return false;
    m_operator = dialog.userName();
    return true;
}

void AppMngForm::customContext(const QPoint &pos)
{
    QTreeWidget *tree = m_ui->appTreeWidget;
    const DataMng *data = DataMng::instance();
    // On an empty area, a refresh is offered only while the base database is not loaded.
    if (!tree->itemAt(pos)) {
        tree->clearSelection();
        if (data->isBaseDbLoaded())
            return;
        QMenu menu;
        QAction *refresh = menu.addAction(tr("刷新"));
        if (menu.exec(QCursor::pos()) == refresh)
            emit sigReloadAppAndProc();
        return;
    }

    // The row is taken from currentItem, not from the item under the cursor.
    QTreeWidgetItem *row = commandRow(tree->currentItem());
    // Outside these conditions no menu is shown at all.
    if (!row || !data->isIdle() || tarn_public::CommandLock::heldElsewhere())
        return;
    const int state = row->data(StateColumn, Qt::UserRole).toInt();
    const int appId = row->data(0, AppIdRole).toInt();
    const QString tag = row->data(0, TagNameRole).toString();

    QMenu menu;
    QAction *start = menu.addAction(tr("启动"));
    QAction *stop = menu.addAction(tr("停止"));
    QAction *restart = menu.addAction(tr("重启"));
    QAction *promote = menu.addAction(tr("升主"));
    QAction *demote = menu.addAction(tr("降备"));
    bool canStart = false;
    bool canStop = false;
    // When this node is not base master, the menu appears with every command disabled.
    if (data->isBaseMaster()) {
        if (state == RUN_STATE_RUNNING) {
            canStop = true;
        } else if (state == RUN_STATE_STOPPED) {
            if (appProcState(appId) == 3)
                canStop = true;
            else
                canStart = true;
        }
    }
    start->setEnabled(canStart);
    stop->setEnabled(canStop);
    // Restart follows the same rule as stop, and promote and demote are always disabled.
    restart->setEnabled(canStop);
    promote->setEnabled(false);
    demote->setEnabled(false);

    QAction *chosen = menu.exec(QCursor::pos());
    if (!chosen)
        return;
    if (chosen == start) {
        emit sigStartApp(tag);
    } else if (chosen == stop) {
        if (permitted()) {
            // who exists only for the duration of the emit.
            const tarn_public::AuditOperator who(m_operator, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
            emit sigStopApp(tag);
        }
    } else if (chosen == restart) {
        if (permitted()) {
            const tarn_public::AuditOperator who(m_operator, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
            emit sigRestartApp(tag);
        }
    }
}

void AppMngForm::appItemClicked(QTreeWidgetItem *item, int column)
{
    // Only clicks on the restart column act.
    if (column != RestartColumn)
        return;
    QTreeWidgetItem *row = commandRow(item);
    const DataMng *data = DataMng::instance();
    // Unlike the menu, a click does nothing at all unless this node is base master.
    if (!row || !data->isIdle() || !data->isBaseMaster() || tarn_public::CommandLock::heldElsewhere())
        return;
    const int state = row->data(StateColumn, Qt::UserRole).toInt();
    const QString tag = row->data(0, TagNameRole).toString();
    // Same rule as the menu: a running application, or a stopped one with a running process, gets
    // a restart after the permission check. Any other stopped application gets a start without
    // one, and an unknown state gets nothing.
    if (state == RUN_STATE_RUNNING || (state == RUN_STATE_STOPPED && appProcState(row->data(0, AppIdRole).toInt()) == 3)) {
        if (permitted()) {
            const tarn_public::AuditOperator who(m_operator, QStringLiteral("FUNC_NOM_SYSTEM_EXIT"));
            emit sigRestartApp(tag);
        }
    } else if (state == RUN_STATE_STOPPED) {
        emit sigStartApp(tag);
    }
}
