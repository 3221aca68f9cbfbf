#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;

// Whether another launcher already runs on this computer, and this launcher's
// own mark for later starts to find: a local stream socket under one fixed
// absolute name that every local user reaches ("/tmp/nodedeck", or the path in
// NODEDECK_LAUNCHER_SOCKET).
//
// A process that answers on the name counts as a launcher only when the
// kernel's credentials of the listener name a process whose program file
// (/proc/<pid>/exe) is this program's file (same device and inode). Anything
// else that holds the name (another program, a stale socket file, a file that
// is no socket) never stops a start: this launcher then runs without a mark of
// its own, or, for a stale socket of its own user, removes it and takes the name.
//
// The listening socket is created in a private folder, made connectable by
// everyone (mode 0666) and then linked into place, so the name never exists
// with other modes and an existing name is never replaced. Every connection
// is accepted and closed at once, so the queue never fills up.
class LauncherPresence : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *EnvVar = "NODEDECK_LAUNCHER_SOCKET";
    static constexpr const char *DefaultPath = "/tmp/nodedeck";

    // Who answers on the name.
    enum class Peer {
        Nobody,      // no such name, or a socket file nobody listens on
        Launcher,    // a launcher of this program file
        NotLauncher, // a listener that runs another program, or something else at the name
        Unverified,  // a listener whose program file cannot be read (another user's process)
    };

    // The start-up check.
    enum class Outcome {
        OtherLauncherRuns, // another launcher answers: this one ends
        Listening,         // this launcher holds the name now
        NoMark,            // the name is taken by something else: runs without a mark
    };

    explicit LauncherPresence(const QString &socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~LauncherPresence() override;

    // NODEDECK_LAUNCHER_SOCKET when it names an absolute path, else DefaultPath.
    // A name longer than a socket address holds is never listened on.
    static QString defaultSocketPath();

    QString socketPath() const { return m_path; }

    // Connects to the name and checks the listener. Waits at most timeoutMs
    // while the listener's queue is full. detail, when given, says what was found.
    Peer probe(int timeoutMs = 500, QString *detail = nullptr) const;

    // Probes the name; when no launcher answers, takes the name if that can be
    // done soundly. Every decision is logged.
    Outcome check();

    bool isListening() const { return m_listenFd >= 0; }

private:
    bool claim();
    bool linkInto(const QByteArray &tempSocket);
    void acceptPending();
    void release();

    QString m_path;
    int m_listenFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    dev_t m_device = 0; // the socket file this launcher linked at the name
    ino_t m_inode = 0;
};
