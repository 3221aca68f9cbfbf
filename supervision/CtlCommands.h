#pragma once

#include <QObject>
#include <QString>

#include <functional>

class BrushDataThread;
class QTimer;

// The commands of nodedeck-ctl that change the running system, built on the
// launcher's own command classes: the system start and stop (SystemSequence
// on a ControlRun of node_conductor), the application commands (AppCommands)
// and the process commands (ProcCommands), with the run-state refresher
// publishing into the data store meanwhile. Every command but the system
// start first passes the permission check of the users file with
// "FUNC_NOM_SYSTEM_EXIT" (operator and password asked on the terminal or
// given by the caller), holds the node's command lock for its whole run and
// is written to the audit trail.
//
// Runs on the thread of a QCoreApplication; each command runs its own
// bounded event loop and returns the program's exit code.
class CtlCommands : public QObject
{
    Q_OBJECT

public:
    // Exit codes beyond those of the status command.
    static constexpr int Ok = 0;
    static constexpr int Failed = 1;
    static constexpr int Usage = 2;
    static constexpr int Refused = 5;     // permission refused or not asked
    static constexpr int LockHeld = 6;    // another command holds the node's command lock

    struct Options
    {
        QString operatorName;      // empty: asked on the terminal
        bool passwordStdin = false;
        bool progressLine = false; // a progress line that redraws itself (a terminal)
        int timeoutSec = 900;      // bound of one whole command
    };

    explicit CtlCommands(const Options &options, QObject *parent = nullptr);
    ~CtlCommands() override;

    int systemStart();
    int systemStop();
    // action: "start", "stop", "restart"
    int app(const QString &action, const QString &tag);
    // action: "start", "stop", "restart", "kill"
    int proc(const QString &action, int appId, const QString &name);

private:
    // Asks for operator and password and checks the permission; on refusal
    // the audit trail gets "permission.refused" with what was to be done.
    int authorise(const QString &action, const QString &application, const QString &process, qint64 pid);
    // Refuses at once (and says who holds it) when another holds the lock;
    // else takes it for this command.
    int takeLock();
    int lockPrecheck();
    int system(bool start);
    void audit(const QString &action, const QString &application, const QString &process, qint64 pid,
               const QString &outcome);
    void startRefresher();
    // Runs the event loop until done() or the time bound; the loop's exit code.
    int runLoop();
    void done(int code);
    void say(const QString &line);
    void complain(const QString &line);
    void progress(const QString &what, int value);
    QString controlProgram() const;

    Options m_options;
    QString m_operator;
    BrushDataThread *m_refresher = nullptr;
    QTimer *m_loadedTimer = nullptr;
    class QEventLoop *m_loop = nullptr;
    int m_lastProgress = -1;
    bool m_progressShown = false;
    QString m_progressText;
    bool m_holdsLock = false;
    std::function<void()> m_onTimeout;
};
