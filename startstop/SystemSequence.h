#pragma once

#include "model/SProcess.h"
#include "platform/log/AuditTrail.h"

#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ControlRun;
class QTimer;

// The start and the stop of the whole platform on this node through the
// control program node_conductor: without arguments to start, with "-s" to
// stop. While a sequence runs the refresh is blocked, the store's idle flag
// is false and a one-second timer shows on the start/stop panel the share of
// this node's processes that the run-state refresher reports started (or
// stopped). A start first makes sure that no database of an earlier run is
// still loaded: if one is, the control program's stop runs first on a second
// process object of its own.
//
// A sequence ends on the first tick after the control program ended with 0
// or 1. One that ends any other way (the program cannot be started, crashes,
// or ends with another code) is ended too, with a status text: the idle flag
// and the refresh come back and the panel shows the page that the periodic
// check would pick, so that the operator can try again.
class SystemSequence : public QObject
{
    Q_OBJECT

public:
    enum Phase { AtRest, Clearing, Starting, Stopping };

    // run: the control program's runs (shared with the application commands);
    // the two timers (1000 ms, no connections needed) drive the percentages.
    SystemSequence(ControlRun *run, QTimer *startTimer, QTimer *stopTimer, QObject *parent = nullptr);
    ~SystemSequence() override;

    Phase phase() const { return m_phase; }

    // count × 100 / procCount of this node's entries (nodeName equal to host)
    // whose isStartup equals state, in integer arithmetic and not limited to
    // 100. A model without processes gives 100 (nothing is left to stop).
    static int percent(const std::vector<nodedeck::SProcess> &procs, const std::string &host, int procCount,
                       int state);

    // Asks the operator (title, text) whether to open the modelling tool when
    // the model lists no process for this node; true opens it. The window
    // asks with a message box; without a question the answer is no.
    using Question = std::function<bool(const QString &title, const QString &text)>;
    void setModelQuestion(Question question) { m_modelQuestion = std::move(question); }

    // The second process object of the shared-memory stop; null until first used.
    QProcess *cleanProcess() const { return m_cleanProcess.get(); }

signals:
    void changeTab(int index);
    void startValue(int value);
    void stopValue(int value);
    void refreshBlocked(bool block);
    // Reload the node model and rebuild the pages' trees, now.
    void reloadRequested();
    // Write the network flag into the control program's configuration, now.
    void networkFlagRequested();
    void logText(const QString &text);
    void warning(const QString &text);
    // A start or stop requested through the slots is over: ok when the
    // control program ended with 0 or 1, false when it was refused (another
    // command holds the node's command lock, the control program is busy,
    // the database stays loaded, no process in the model) or ended badly.
    void ended(bool ok);

public slots:
    void slotStartSystem();
    void startSystem();
    void slotStopSystem();
    void startPercent();
    void stopPercent();

private:
    void tick(bool starting);
    void endBadly(bool starting, const QString &text);
    // Records the operator's system stop with its outcome.
    void auditStop(const QString &outcome);
    // The node's command lock, held from the request to the end of the sequence.
    bool takeLock();
    void giveUp(const QString &text);

    ControlRun *m_run;
    QTimer *m_startTimer;
    QTimer *m_stopTimer;
    std::unique_ptr<QProcess> m_cleanProcess;
    Phase m_phase = AtRest;
    tarn_public::AuditRecord m_stopAudit;
    bool m_holdsLock = false;
    Question m_modelQuestion;
};
