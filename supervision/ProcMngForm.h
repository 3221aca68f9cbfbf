#pragma once

#include "model/SProcess.h"
#include "model/SharedConstants.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QTreeWidgetItem;

namespace Ui {
class ProcMngForm;
}

// The process tab: a tree of this node's processes from the model with their
// live state, processor and memory use and redundancy role, and the commands
// start, stop, restart and force stop. The page never acts itself: it emits a
// request that the main window serves. It reads everything from DataMng,
// which the run-state refresher keeps current, and logs a memory report once
// a minute while the base database is loaded.
class ProcMngForm : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        ColName = 0,     // description; node row: host name
        ColProcName = 1, // process name; UserRole: parameter
        ColApp = 2,      // application; UserRole: application id
        ColState = 3,    // state text; UserRole: state number
        ColCpu = 4,
        ColMemory = 5,   // node row: total memory
        ColRole = 6,
        ColRestart = 7,  // restart icon
        ColumnCount = 8
    };
    // Item data of column 0 telling the row's kind.
    static constexpr int RowKindRole = Qt::UserRole + 5;
    static constexpr int NodeRow = 0;
    static constexpr int ProcessRow = 2;
    static constexpr const char *DaemonName = PROC_RTDB_DAEMON;
    static constexpr std::int64_t ReportIntervalSeconds = 60;

    explicit ProcMngForm(QWidget *parent = nullptr);
    ~ProcMngForm() override;

    // Rebuilds the tree from the model.
    void initProcTree();
    // Blocks or unblocks the tree's clicks and context-menu requests.
    void blockTreeSignals(bool block);
    // The memory report: one log line per process, at most once a minute,
    // only while the base database is loaded.
    void outLog(const std::vector<nodedeck::SProcess> &procs);

signals:
    void sigReloadAppAndProc();
    void sigStartProc(int appId, QString procName);
    void sigStopProc(int appId, QString procName);
    void sigRestartProc(int appId, QString procName);
    void sigForceStopProc(int appId, QString procName);

public slots:
    void updateProcTree();
    void customContext(QPoint pos);
    void procItemClicked(QTreeWidgetItem *item, int column);

private:
    struct ProcKey
    {
        int appId;
        std::string procName;
        bool operator==(const ProcKey &other) const { return appId == other.appId && procName == other.procName; }
    };
    struct ProcKeyHash
    {
        size_t operator()(const ProcKey &key) const;
    };
    // What a process row shows now, so that an unchanged entry costs nothing.
    struct Shown
    {
        bool valid = false;
        int isStartup = 0;
        int isMaster = 0;
        int isSlave = 0;
        float cpu = 0;
        float memory = 0;
        std::string procParam;
    };
    struct ProcRow
    {
        QTreeWidgetItem *item = nullptr;
        Shown shown;
    };
    // A node row with its process rows, by application and name (the first
    // row of each, as a search from the top finds it).
    struct NodeIndex
    {
        QTreeWidgetItem *row = nullptr;
        QString shownTotal; // the total memory the node row shows
        std::unordered_map<ProcKey, ProcRow, ProcKeyHash> children;
    };
    // The translated texts, made once.
    struct Texts
    {
        QString running, stopped, unknown, master, standby, abnormal, dash;
    };

    void initStyle();
    // Columns 3 to 6 after the process's state; shown is what the row shows
    // now and becomes what it shows then.
    void showState(QTreeWidgetItem *item, const nodedeck::SProcess &proc, Shown &shown);
    void showRole(QTreeWidgetItem *item, const nodedeck::SProcess &proc);
    int daemonState(int appId) const;
    // The permission dialog; true when it was accepted.
    // Asks the permission dialog; on success m_operator names who passed.
    bool askPermission();
    static bool offersCommands(const QTreeWidgetItem *item);

    std::unique_ptr<Ui::ProcMngForm> m_ui;
    std::int64_t lastLogTime = 0;
    std::unordered_map<std::string, NodeIndex> m_index;
    Texts m_texts;
    QString m_operator;
};
