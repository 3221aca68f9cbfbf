#pragma once

#include "app/ConnectionInfo.h"
#include "app/SingleApplication.h"

#include <QMap>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QSharedMemory;

// The inner part of SingleApplication: the election through the shared-memory
// block, the primary's local server with its accepted connections, and the
// client socket of a later start.
class SingleApplicationPrivate : public QObject
{
    Q_OBJECT

public:
    enum ConnectionType : quint8 {
        InvalidConnection = 0,
        FreshStart = 1,     // a start that is refused and ends
        SecondaryStart = 2, // a secondary instance that keeps running
        MessageOnly = 3,    // a connection opened to send a message
    };

    // An accepted connection that has not completed its hello within this
    // time is closed.
    static constexpr int HelloDeadlineMs = 5000;

    explicit SingleApplicationPrivate(SingleApplication *q);
    ~SingleApplicationPrivate() override;

    // The name of the block and of the server: the Base64 SHA-256 digest of
    // "SingleApplication", the application name, organisation name and
    // domain, the version (unless IgnoreVersion), the lower-cased program
    // path (unless IgnorePath) and, with PerUser, the user's login name;
    // every "/" replaced by "_".
    static QString blockServerName(SingleApplication::Options options);
    static QByteArray currentUserName();

    // Whether the process recorded as primary still runs this program. Where
    // the operating system keeps the block after its last holder died
    // (Linux), a primary killed without cleaning up would otherwise lock
    // every later start out.
    static bool primaryStillRuns(qint64 pid, SingleApplication::Options options);

    void startPrimary();
    void connectToPrimary(int timeout, ConnectionType type);
    qint64 primaryPid();

    SingleApplication *q_ptr = nullptr;
    QSharedMemory *memory = nullptr;
    QLocalSocket *socket = nullptr;
    QLocalServer *server = nullptr;
    quint32 instanceNumber = quint32(-1);
    QString blockName;
    SingleApplication::Options options;
    QMap<QLocalSocket *, ConnectionInfo> connectionMap;

public slots:
    void slotConnectionEstablished();
    void slotDataAvailable(QLocalSocket *dataSocket, quint32 instanceId);
    void slotClientConnectionClosed(QLocalSocket *closedSocket, quint32 instanceId);

private:
    void readInitMessageHeader(QLocalSocket *sock);
    void readInitMessageBody(QLocalSocket *sock);
    void refuseConnection(QLocalSocket *sock);
};
