/*
 * Does the work behind SingleApplication. It names the block and server after a hash of the
 * program's identity and checks whether a recorded primary process still runs. It starts the
 * primary's local server and records its pid, and connects a later process and sends its hello. On
 * the primary side, each accepted socket moves through header, body and established stages kept in
 * connectionMap. Only after that is its data passed on as receivedMessage. The destructor closes
 * the socket and server and, under the lock, clears the block's primary record.
 */
#include "app/SingleApplicationPrivate.h"

#include "app/InstanceBlock.h"
#include "app/InstanceHello.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QTimer>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <climits>
#include <signal.h>
#endif

SingleApplicationPrivate::SingleApplicationPrivate(SingleApplication *q)
    : q_ptr(q)
{
}

SingleApplicationPrivate::~SingleApplicationPrivate()
{
    if (socket) {
        socket->close();
        delete socket;
        socket = nullptr;
    }
    if (memory) {
        // Even if locking fails, the server and memory objects are still released; only the block
        // write is skipped.
        const bool locked = memory->lock();
        if (server) {
            server->close();
            delete server;
            server = nullptr;
            // The block is freed only while it still names this process; a
            // later start may have taken it over after deciding this one was gone.
            if (locked) {
                InstanceBlock block = InstanceBlock::read(memory->constData());
                // If a later start judged this process gone and wrote its own pid, that pid no
                // longer matches here, and the new primary's record stays.
                if (block.primaryPid == QCoreApplication::applicationPid()) {
                    block.primary = false;
                    block.primaryPid = -1;
                    block.write(memory->data());
                }
            }
        }
        if (locked)
            memory->unlock();
        delete memory;
        memory = nullptr;
    }
}

QByteArray SingleApplicationPrivate::currentUserName()
{
#ifdef Q_OS_WIN
    wchar_t name[257];
    DWORD length = 257;
    // On success length counts the terminating null, hence length - 1.
    if (GetUserNameW(name, &length))
        return QString::fromWCharArray(name, int(length) - 1).toUtf8();
    return qgetenv("USERNAME");
#else
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    // The effective user is looked up. If the lookup fails or the 4096-byte buffer is too small,
    // the USER variable is used instead.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QByteArray(found->pw_name);
    return qgetenv("USER");
#endif
}

QString SingleApplicationPrivate::blockServerName(SingleApplication::Options options)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Any change in the hashed fields gives a different name, so, for example, two versions
    // without IgnoreVersion do not see each other.
    hash.addData("SingleApplication", 17);
    hash.addData(QCoreApplication::applicationName().toUtf8());
    hash.addData(QCoreApplication::organizationName().toUtf8());
    hash.addData(QCoreApplication::organizationDomain().toUtf8());
    if (!options.testFlag(SingleApplication::IgnoreVersion))
        hash.addData(QCoreApplication::applicationVersion().toUtf8());
    if (!options.testFlag(SingleApplication::IgnorePath))
        hash.addData(QCoreApplication::applicationFilePath().toLower().toUtf8());
    if (options.testFlag(SingleApplication::PerUser))
        hash.addData(currentUserName());
    // SHA-256 gives 32 bytes, which is 44 Base64 characters; '/' is replaced so the name holds no
    // path separator.
    return QString::fromLatin1(hash.result().toBase64().replace('/', '_'));
}

bool SingleApplicationPrivate::primaryStillRuns(qint64 pid, SingleApplication::Options options)
{
#ifdef Q_OS_LINUX
    // A pid that is out of range, or equal to this process's own pid after reuse, counts as not
    // running.
    if (pid <= 0 || pid > INT_MAX || pid == QCoreApplication::applicationPid())
        return false;
    char target[PATH_MAX];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    // readlink does not add a terminating null, so the returned length bounds the string.
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length < 0) {
        // Gone, or a zombie (no program any more). A process of another user
        // cannot be looked at: it is taken to be the primary while it lives.
        if (errno == EACCES || errno == EPERM)
            return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
        return false;
    }
    QString program = QFile::decodeName(QByteArray(target, int(length)));
    const QString deleted = QStringLiteral(" (deleted)");
    if (program.endsWith(deleted))
        program.chop(deleted.size()); // the file was replaced while it ran
    const QString own = QCoreApplication::applicationFilePath();
    // With IgnorePath only the file names are compared, so /opt/a/launcher and /home/b/launcher
    // match.
    if (options.testFlag(SingleApplication::IgnorePath))
        return QFileInfo(program).fileName() == QFileInfo(own).fileName();
    return program.toLower() == own.toLower();
#else
    // Outside Linux a recorded primary is always taken to be running.
    Q_UNUSED(pid)
    Q_UNUSED(options)
    return true;
#endif
}

void SingleApplicationPrivate::startPrimary()
{
    // This removes a leftover server name, such as one from a primary that crashed, so that listen
    // can take the name.
    QLocalServer::removeServer(blockName);
    server = new QLocalServer;
    server->setSocketOptions(options.testFlag(SingleApplication::PerUser) ? QLocalServer::UserAccessOption
                                                                          : QLocalServer::WorldAccessOption);
    // A failed listen is only logged; the block still records this process as primary below.
    if (!server->listen(blockName))
        qWarning("SingleApplication: the primary's server could not listen: %s",
                 qPrintable(server->errorString()));
    connect(server, &QLocalServer::newConnection, this, &SingleApplicationPrivate::slotConnectionEstablished);

    InstanceBlock block = InstanceBlock::read(memory->constData());
    block.primary = true;
    block.primaryPid = QCoreApplication::applicationPid();
    block.write(memory->data());
    instanceNumber = 0;
}

void SingleApplicationPrivate::connectToPrimary(int timeout, ConnectionType type)
{
    // The socket is created once and kept across calls, so several sends share one connection.
    if (!socket)
        socket = new QLocalSocket;
    if (socket->state() == QLocalSocket::ConnectedState)
        return;
    if (socket->state() == QLocalSocket::UnconnectedState || socket->state() == QLocalSocket::ClosingState)
        socket->connectToServer(blockName, QIODevice::ReadWrite);
    if (socket->state() == QLocalSocket::ConnectingState)
        socket->waitForConnected(timeout);
    // Without a connection no hello is sent; callers check the socket state themselves.
    if (socket->state() != QLocalSocket::ConnectedState)
        return;

    InstanceHello hello;
    // The primary compares this name with its own and refuses the connection when they differ.
    hello.blockName = blockName.toLatin1();
    hello.connectionType = type;
    hello.instanceId = instanceNumber;
    socket->write(hello.encode());
    socket->flush();
    socket->waitForBytesWritten(timeout);
}

qint64 SingleApplicationPrivate::primaryPid()
{
    if (!memory->lock())
        return -1;
    const qint64 pid = InstanceBlock::read(memory->constData()).primaryPid;
    memory->unlock();
    return pid;
}

void SingleApplicationPrivate::slotConnectionEstablished()
{
    // The loop drains every pending connection, because one newConnection signal may cover
    // several.
    while (server && server->hasPendingConnections()) {
        QLocalSocket *sock = server->nextPendingConnection();
        if (!sock)
            return;
        connectionMap.insert(sock, ConnectionInfo());

        // aboutToClose hands on data still buffered from an established client before the socket
        // closes.
        connect(sock, &QLocalSocket::aboutToClose, this, [this, sock]() {
            const auto it = connectionMap.constFind(sock);
            if (it != connectionMap.constEnd())
                slotClientConnectionClosed(sock, it->instanceId);
        });
        // Removing the socket from the map here makes later handlers for it do nothing.
        connect(sock, &QLocalSocket::disconnected, this, [this, sock]() {
            connectionMap.remove(sock);
            sock->deleteLater();
        });
        // Each readyRead resumes where the previous one stopped; the stage is kept per socket in
        // connectionMap.
        connect(sock, &QLocalSocket::readyRead, this, [this, sock]() {
            const auto it = connectionMap.constFind(sock);
            if (it == connectionMap.constEnd())
                return;
            switch (it->stage) {
            case ConnectionInfo::AwaitHeader:
                readInitMessageHeader(sock);
                break;
            case ConnectionInfo::AwaitBody:
                readInitMessageBody(sock);
                break;
            case ConnectionInfo::Established:
                slotDataAvailable(sock, it->instanceId);
                break;
            default:
                break;
            }
        });
        // A stranger that connects and says nothing does not keep its
        // connection for ever.
        QTimer::singleShot(HelloDeadlineMs, sock, [this, sock]() {
            const auto it = connectionMap.constFind(sock);
            if (it != connectionMap.constEnd() && it->stage != ConnectionInfo::Established)
                refuseConnection(sock);
        });
        // Bytes that came with the connection.
        if (sock->bytesAvailable() > 0)
            readInitMessageHeader(sock);
    }
}

void SingleApplicationPrivate::readInitMessageHeader(QLocalSocket *sock)
{
    const auto it = connectionMap.find(sock);
    if (it == connectionMap.end())
        return;
    // A partial header stays buffered until the next readyRead.
    if (sock->bytesAvailable() < InstanceHello::HeaderSize)
        return;
    quint64 length = 0;
    if (!InstanceHello::decodeHeader(sock->read(InstanceHello::HeaderSize), &length)) {
        refuseConnection(sock);
        return;
    }
    it->stage = ConnectionInfo::AwaitBody;
    it->msgLen = qint64(length);
    // The body may already have arrived together with the header.
    if (sock->bytesAvailable() >= it->msgLen)
        readInitMessageBody(sock);
}

void SingleApplicationPrivate::readInitMessageBody(QLocalSocket *sock)
{
    auto it = connectionMap.find(sock);
    if (it == connectionMap.end())
        return;
    if (sock->bytesAvailable() < it->msgLen)
        return;
    const QByteArray body = sock->read(it->msgLen);
    InstanceHello hello;
    if (!InstanceHello::decodeBody(body, &hello) || QString::fromLatin1(hello.blockName) != blockName) {
        refuseConnection(sock);
        return;
    }
    it->instanceId = hello.instanceId;
    it->stage = ConnectionInfo::Established;

    const quint8 type = hello.connectionType;
    // FreshStart always emits, SecondaryStart emits only with NotifySecondary, and MessageOnly
    // never emits.
    if (type == FreshStart
        || (type == SecondaryStart && options.testFlag(SingleApplication::NotifySecondary)))
        emit q_ptr->instanceStarted();

    // The signal's receivers may have closed the connection.
    if (connectionMap.contains(sock) && sock->bytesAvailable() > 0)
        slotDataAvailable(sock, hello.instanceId);
}

void SingleApplicationPrivate::refuseConnection(QLocalSocket *sock)
{
    // Out of the table first: what is still buffered never reaches receivedMessage.
    connectionMap.remove(sock);
    // close raises aboutToClose, but with the entry already gone from the map that handler does
    // nothing.
    sock->close();
    sock->deleteLater();
}

void SingleApplicationPrivate::slotDataAvailable(QLocalSocket *dataSocket, quint32 instanceId)
{
    // readAll keeps no message boundaries, so everything buffered is delivered as one message.
    emit q_ptr->receivedMessage(instanceId, dataSocket->readAll());
}

void SingleApplicationPrivate::slotClientConnectionClosed(QLocalSocket *closedSocket, quint32 instanceId)
{
    const auto it = connectionMap.constFind(closedSocket);
    // A socket that closes before finishing its hello delivers nothing.
    if (it == connectionMap.constEnd() || it->stage != ConnectionInfo::Established)
        return;
    if (closedSocket->bytesAvailable() > 0)
        slotDataAvailable(closedSocket, instanceId);
}
