#pragma once

#include <QHash>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class AppMngForm;
}

// The application page of the first tab: every used node with the
// applications deployed on it, their live state and redundancy role, and the
// commands start, stop and restart on the applications of this node other
// than the base application. The page only asks for the commands through its
// signals; stop and restart pass the permission dialog first.
class AppMngForm : public QWidget
{
    Q_OBJECT

public:
    // Item data roles of the rows (column 0 unless said).
    static constexpr int AppIdRole = Qt::UserRole;        // application row: appId; column 1: state number
    static constexpr int TagNameRole = Qt::UserRole + 1;  // application row: tag name
    static constexpr int RowKindRole = Qt::UserRole + 5;  // 0 node row, 1 application row
    static constexpr int NodeNameRole = Qt::UserRole + 6; // application row: its node

    explicit AppMngForm(QWidget *parent = nullptr);
    ~AppMngForm() override;

    // Rebuilds the tree from the node model; every application starts stopped.
    void initAppTree();
    void blockTreeSignals(bool block);
    QTreeWidget *tree() const;

    // 3 when a process of this node of the application runs, else 0.
    static int appProcState(int appId);

signals:
    void sigReloadAppAndProc();
    void sigStartApp(const QString &appName);
    void sigStopApp(const QString &appName);
    void sigRestartApp(const QString &appName);

public slots:
    void updateAppTree();
    void customContext(const QPoint &pos);
    void appItemClicked(QTreeWidgetItem *item, int column);

private:
    // The application row of this node that accepts commands, else null.
    QTreeWidgetItem *commandRow(QTreeWidgetItem *item) const;
    // Asks the permission dialog; on success m_operator names who passed.
    bool permitted();

    std::unique_ptr<Ui::AppMngForm> m_ui;
    // First node row of each node name, and under it the first application
    // row of each application id: the rows are fixed between two rebuilds.
    struct NodeRows
    {
        QTreeWidgetItem *node = nullptr;
        QHash<int, QTreeWidgetItem *> apps;
    };
    QHash<QString, NodeRows> m_index;
    QString m_operator;
};
