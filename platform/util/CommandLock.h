#pragma once

#include <QDateTime>
#include <QString>

namespace tarn_public {

// One command at a time on this node: an exclusive flock on the file
// "<home>/run/command.lock", taken for the whole of a command that changes
// the running system (system start and stop, application and process
// commands), by the launcher and by nodedeck-ctl alike. While it holds the
// lock the holder keeps one JSON line in the file that says who it is
// (program, pid, operator, OS user, since), so that a refused contender can
// name it. The lock goes with its holder when that process dies.
//
// A process has one lock (instance()); the commands of one process share it
// and count their holds: the file is locked on the first hold and unlocked on
// the last release. The file is made with mode 0640; a symbolic link, a FIFO
// or anything else than a regular file at its path is refused.
class CommandLock
{
public:
    struct Holder
    {
        QString program;
        qint64 pid = -1;
        QString operatorName;
        QString user;
        QDateTime since;
        bool isKnown() const { return pid > 0; }
        // "nodedeck-ctl (pid 1234, operator alice, since 2026-12-16T14:00:00Z)"
        QString text() const;
    };

    // The lock of this process, on the file of the active platform home.
    static CommandLock &instance();

    explicit CommandLock(const QString &filePath = QString());
    ~CommandLock();
    CommandLock(const CommandLock &) = delete;
    CommandLock &operator=(const CommandLock &) = delete;

    static QString defaultFilePath();
    // The file in use: the one given, else that of the active platform home
    // (looked up again whenever the lock is not held).
    QString filePath() const;

    // Who this process says it is while it holds the lock. The program
    // defaults to the running executable's file name.
    void setProgram(const QString &program) { m_program = program; }
    void setOperatorName(const QString &name) { m_operator = name; }

    // One more hold; the first takes the file lock without waiting. False
    // when another process holds it (holder() names it; errorString() says
    // so) or the file cannot be used.
    bool acquire();
    // One hold fewer; the last gives the file lock back.
    void release();
    bool isHeld() const { return m_depth > 0; }
    int depth() const { return m_depth; }

    // After a refused acquire(): who holds the lock (pid -1 when not known).
    Holder holder() const { return m_holder; }
    QString errorString() const { return m_error; }

    // True while another process holds the lock (never for this process's
    // own holds). holder, when given, receives who holds it.
    bool isHeldElsewhere(Holder *holder = nullptr) const;
    static bool heldElsewhere() { return instance().isHeldElsewhere(); }

    // The holder written in the file now (pid -1 when none can be read).
    Holder readHolder() const;

private:
    int openFile(bool forWriting, QString *error) const;

    QString m_fixedPath;
    QString m_heldPath;
    QString m_program;
    QString m_operator;
    int m_fd = -1;
    int m_depth = 0;
    Holder m_holder;
    QString m_error;
};

} // namespace tarn_public
