/*
 * Runs a database check on a worker thread and shows its results in this dialog. The constructor
 * sets up the table, connects the refresh button and the worker's finished signal, prepares the
 * worker's UDP side and starts a first check. brush() starts a run unless one is already in
 * progress. slotDbCheckFinished() then fills the connection labels, the node table, the sync state
 * and the service state from the worker's results. Closing while a check runs asks whether to
 * interrupt it, and the dialog stays open.
 */
#include "dbcheck/DbCheck.h"

#include "ui_dbcheck.h"

#include "dbcheck/DbCheckSync.h"
#include "platform/log/LogText.h"
#include "platform/log/LogMacros.h"

#include <QCloseEvent>
#include <QMessageBox>

namespace {

// Label colours used throughout: green for normal, red for a fault, black for unknown.
const char *const Green = "QLabel{color:green}";
const char *const Red = "QLabel{color:red}";
const char *const Black = "QLabel{color:black}";

} // namespace

DbCheck::DbCheck(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::DbCheck)
    , m_worker(this)
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    QTableWidget *table = m_ui->tableWidget;
    table->setColumnWidth(0, 220);
    table->setColumnWidth(1, 90);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    m_ui->pushButton->setFocusPolicy(Qt::NoFocus);

    connect(m_ui->pushButton, &QPushButton::clicked, this, &DbCheck::brush);
    // The worker object lives in the dialog's thread, so the finished slot runs on the GUI thread
    // and can touch the widgets.
    connect(&m_worker, &QThread::finished, this, &DbCheck::slotDbCheckFinished);

    // Runs before the first brush(), because a check starts inside this constructor. A binding
    // failure is reported through udpError() after each check.
    m_worker.initUdp();
    brush();
}

DbCheck::~DbCheck() = default;

// Copies the connection fields into para. Type codes 1 to 4 map to four DB_ types. Any other code
// returns false and leaves the type unset, although the name, user, password and port are already
// set. The password is not logged.
bool DbCheck::getDbPara(tarn_public::SDatabaseInfo &db, tarn_dbms::CDbPara &para)
{
    using tarn_public::logText;
    para.setDatabaseName(QString::fromStdString(db.serviceName));
    LOG_DEBUG("ServiceName:%s", logText(db.serviceName).c_str());
    para.setUserName(QString::fromStdString(db.userName));
    LOG_DEBUG("UserName:%s", logText(db.userName).c_str());
    para.setPassword(QString::fromStdString(db.password));
    para.setPort(db.port);
    LOG_DEBUG("Port:%d", db.port);
    switch (db.dbType) {
    case 1:
        para.setDbType(tarn_dbms::DB_ORACLE);
        LOG_DEBUG("DBType:DB_ORACLE");
        return true;
    case 2:
        para.setDbType(tarn_dbms::DB_MYSQL);
        LOG_DEBUG("DBType:DB_MYSQL");
        return true;
    case 3:
        para.setDbType(tarn_dbms::DB_OPENGAUSS);
        LOG_DEBUG("DBType:DB_OPENGAUSS");
        return true;
    case 4:
        para.setDbType(tarn_dbms::DB_KINGBASE);
        LOG_DEBUG("DBType:DB_KINGBASE");
        return true;
    default:
        LOG_DEBUG("DBType:EDBType_Invalid");
        return false;
    }
}

bool DbCheck::isChecking() const
{
    // m_checking stays true until slotDbCheckFinished runs. That keeps the dialog busy in the gap
    // after the thread has stopped but before its finished signal is handled.
    return m_checking || m_worker.isRunning();
}

void DbCheck::brush()
{
    // A second press during a run only changes the tip. It never starts a second thread.
    if (isChecking()) {
        m_ui->tip->setText(tr("正在刷新，无需再次提交刷新!"));
        return;
    }
    m_checking = true;
    m_worker.start();
    m_ui->tip->setText(tr("正在刷新，请稍后!"));
}

void DbCheck::askAbort()
{
    // A Yes answer only requests interruption. The dialog stays open, and the user can close it
    // once the finished slot has run.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("提示"), tr("正在查询，是否终止查询？"), QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes)
        m_worker.requestInterruption();
}

void DbCheck::closeEvent(QCloseEvent *event)
{
    if (!isChecking()) {
        QDialog::closeEvent(event);
        return;
    }
    askAbort();
    // Ignoring the event keeps the window open while a check runs.
    event->ignore();
}

void DbCheck::reject()
{
    // Covers Escape and other rejects the same way as closing, so neither ends the dialog
    // mid-check.
    if (!isChecking()) {
        QDialog::reject();
        return;
    }
    askAbort();
}

void DbCheck::slotDbCheckFinished()
{
    m_checking = false;
    const QString error = m_worker.errorText();
    // On an error only the tip changes, and the other panels keep the previous run's results.
    if (!error.isEmpty()) {
        m_ui->tip->setText(tr("%1").arg(error));
        return;
    }
    // A keep-alive socket that could not be bound stays reported.
    const QString udpError = m_worker.udpError();
    m_ui->tip->setText(udpError.isEmpty() ? tr("查询成功!") : tr("查询成功!") + QLatin1Char(' ') + udpError);
    showConnStates();
    showNodeTable();
    showSyncState();
    showServiceState();
}

void DbCheck::showConnStates()
{
    const std::array<int, 4> states = m_worker.connStates();
    QLabel *const labels[4] = {m_ui->modelread, m_ui->modelwrite, m_ui->hisread, m_ui->label};
    for (int i = 0; i < 4; ++i) {
        // State 1 means normal and -1 means fault. Any other value shows as unknown, in the label
        // order given above.
        if (states[i] == 1) {
            labels[i]->setText(tr("正常"));
            labels[i]->setStyleSheet(QLatin1String(Green));
        } else if (states[i] == -1) {
            labels[i]->setText(tr("异常"));
            labels[i]->setStyleSheet(QLatin1String(Red));
        } else {
            labels[i]->setText(tr("未知"));
            labels[i]->setStyleSheet(QLatin1String(Black));
        }
    }
}

void DbCheck::showNodeTable()
{
    QTableWidget *table = m_ui->tableWidget;
    // The table is rebuilt from empty on every run, with rows in the result map's iteration order.
    table->setRowCount(0);
    for (const auto &entry : m_worker.resultMap()) {
        const SDbCheckInfo &record = entry.second;
        const int row = table->rowCount();
        table->insertRow(row);
        QString label = record.hostLabel;
        if (record.firstLink)
            label += tr("(首链接)");
        auto *name = new QTableWidgetItem(label);
        auto *state = new QTableWidgetItem(record.connected ? tr("正常") : tr("异常"));
        state->setForeground(record.connected ? QColor(Qt::darkGreen) : QColor(Qt::red));
        name->setTextAlignment(Qt::AlignCenter);
        state->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, 0, name);
        table->setItem(row, 1, state);
    }
}

void DbCheck::showSyncState()
{
    // The same style sheet colours both the highest sync ID and the sync status text.
    const DbCheckSync::Judgement judgement = DbCheckSync::judge(m_worker.resultMap(), m_worker.syncEnabled());
    m_ui->maxSyncID->setText(judgement.maxText);
    m_ui->syncStatus->setText(judgement.stateText);
    m_ui->syncStatus->setStyleSheet(judgement.styleSheet);
    m_ui->maxSyncID->setStyleSheet(judgement.styleSheet);
}

void DbCheck::showServiceState()
{
    // Reset first, so a run without sync does not keep the previous run's node name.
    m_ui->virtualNode->setText(tr("无"));
    m_ui->serverStatus->setText(tr("未知"));
    QString pending;
    QString holder = tr("无");
    for (const auto &entry : m_worker.resultMap()) {
        const SDbCheckInfo &record = entry.second;
        // Each node whose service is off overwrites pending, so only the last such node in map
        // order is named. Likewise, holder ends as the last node with ipDrift set.
        if (record.serviceOn == 0)
            pending = tr("服务未开启：%1").arg(record.nodeName);
        if (record.ipDrift)
            holder = record.nodeName;
    }
    if (m_worker.syncEnabled()) {
        if (pending.isEmpty()) {
            m_ui->serverStatus->setText(tr("正常"));
            m_ui->serverStatus->setStyleSheet(QLatin1String(Green));
        } else {
            m_ui->serverStatus->setText(pending);
            m_ui->serverStatus->setStyleSheet(QLatin1String(Red));
        }
        m_ui->virtualNode->setStyleSheet(QLatin1String(Green));
        m_ui->virtualNode->setText(holder);
    } else {
        // With sync disabled, the virtual-node label is cleared whatever the records hold.
        m_ui->serverStatus->setText(tr("未启用"));
        m_ui->virtualNode->setText(QString());
        m_ui->virtualNode->setStyleSheet(QLatin1String(Green));
    }
}
