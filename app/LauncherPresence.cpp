/*
 * Decides at start-up whether another launcher already runs and otherwise publishes this
 * launcher's own listening socket. probe inspects whatever holds the name without changing it.
 * check calls probe and then claim, which builds the socket privately and links it to the name
 * through linkInto. While listening, acceptPending drains connections, and release, run from the
 * destructor, removes the name only if it is still the recorded file. m_listenFd and m_notifier
 * are set by a successful claim and cleared by release, and m_device and m_inode identify the
 * linked file.
 */
#include "app/LauncherPresence.h"

#include "platform/log/LogMacros.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int ListenBacklog = 64;

// The memset and the strict less-than leave at least one zero byte after the name, so an empty or
// too-long path is refused rather than cut.
bool makeAddress(const QByteArray &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LauncherPresence::LauncherPresence(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_path(socketPath)
{
}

LauncherPresence::~LauncherPresence()
{
    release();
}

// Only an absolute value is taken; an unset, empty or relative variable falls back to DefaultPath.
QString LauncherPresence::defaultSocketPath()
{
    const QByteArray configured = qgetenv(EnvVar);
    if (configured.startsWith('/'))
        return QFile::decodeName(configured);
    return QString::fromLatin1(DefaultPath);
}

// Classifies the name in steps that can each end early: lstat for existence and type, a
// nonblocking connect, the kernel's peer credentials, then a comparison of the listener's program
// file with this one's.
LauncherPresence::Peer LauncherPresence::probe(int timeoutMs, QString *detail) const
{
    QString scratch;
    QString &what = detail ? *detail : scratch;
    const QByteArray path = QFile::encodeName(m_path);
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        what = QStringLiteral("name too long");
        return Peer::NotLauncher;
    }

    struct stat entry;
    if (::lstat(path.constData(), &entry) != 0) {
        const int error = errno;
        what = errnoText(error);
        // Only a missing name means Nobody; any other lstat error, such as no permission on a
        // folder, counts as NotLauncher.
        return error == ENOENT ? Peer::Nobody : Peer::NotLauncher;
    }
    if (!S_ISSOCK(entry.st_mode)) {
        what = QStringLiteral("not a socket (mode %1, owner %2)").arg(entry.st_mode, 0, 8).arg(entry.st_uid);
        return Peer::NotLauncher;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        what = errnoText(errno);
        return Peer::NotLauncher;
    }
    QElapsedTimer waited;
    waited.start();
    int error = 0;
    for (;;) {
        // The socket is nonblocking, so a full listen queue gives EAGAIN at once. With timeoutMs
        // at 500 that allows at most about a hundred tries 5 ms apart.
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error == EINTR)
            continue;
        // A full queue: the listener may be a launcher that is busy; try again
        // for a moment.
        if (error == EAGAIN && waited.elapsed() < timeoutMs) {
            QThread::msleep(5);
            continue;
        }
        break;
    }
    if (error != 0) {
        ::close(fd);
        what = errnoText(error);
        if (error == ECONNREFUSED || error == ENOENT)
            return Peer::Nobody; // a socket file that nobody listens on
        return Peer::NotLauncher;
    }

    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the credentials the listener had when it called listen, so the connection
    // is no longer needed and is closed at once.
    const bool credentials = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    ::close(fd);
    if (!credentials || peer.pid <= 0) {
        what = QStringLiteral("no credentials of the listener");
        return Peer::NotLauncher;
    }
    what = QStringLiteral("pid %1, uid %2").arg(peer.pid).arg(peer.uid);

    struct stat self;
    struct stat program;
    // Comparing device and inode of both exe targets identifies the same program file even when it
    // was reached by different paths or links.
    if (::stat("/proc/self/exe", &self) != 0) {
        what += QStringLiteral(": own program file unknown");
        return Peer::NotLauncher;
    }
    const QByteArray peerExe = "/proc/" + QByteArray::number(peer.pid) + "/exe";
    if (::stat(peerExe.constData(), &program) != 0) {
        error = errno;
        what += QStringLiteral(": program file not readable (%1)").arg(errnoText(error));
        // A permission error means the listener cannot be judged. Other errors, such as a listener
        // that has exited, count as NotLauncher.
        return (error == EACCES || error == EPERM) ? Peer::Unverified : Peer::NotLauncher;
    }
    if (program.st_dev != self.st_dev || program.st_ino != self.st_ino) {
        what += QStringLiteral(": runs another program");
        return Peer::NotLauncher;
    }
    return Peer::Launcher;
}

// Only a launcher that answers ends the start. NotLauncher, Unverified and Nobody all go on to
// claim, which takes the name only when it is free or holds a stale socket of this user; otherwise
// the result is NoMark.
LauncherPresence::Outcome LauncherPresence::check()
{
    if (isListening())
        return Outcome::Listening;
    const QByteArray name = QFile::encodeName(m_path);
    QString detail;
    switch (probe(500, &detail)) {
    case Peer::Launcher:
        LOG_INFO("LauncherPresence::check(): 本机已有启动器在运行,[%s] %s", name.constData(),
                 detail.toUtf8().constData());
        return Outcome::OtherLauncherRuns;
    case Peer::NotLauncher:
        LOG_ERROR("LauncherPresence::check(): [%s]被非启动器占用: %s", name.constData(), detail.toUtf8().constData());
        break;
    case Peer::Unverified:
        LOG_ERROR("LauncherPresence::check(): [%s]的监听进程无法确认为启动器: %s", name.constData(),
                  detail.toUtf8().constData());
        break;
    case Peer::Nobody:
        break;
    }
    if (claim()) {
        LOG_INFO("LauncherPresence::check(): 在[%s]上监听", name.constData());
        return Outcome::Listening;
    }
    return Outcome::NoMark;
}

// Nothing is created until the name length and the folder have been checked. On any later failure
// the descriptor is closed and device and inode go back to 0.
bool LauncherPresence::claim()
{
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    // The private folder (".nodedeck-XXXXXX/s" beside the name) must fit as well.
    sockaddr_un address;
    // The second call only checks that the longest temporary path fits; address is filled again
    // with the real temporary path below.
    if (!makeAddress(path, address) || !makeAddress(folder + "/.nodedeck-XXXXXX/s", address)) {
        LOG_ERROR("LauncherPresence::claim(): 名称过长,不监听: [%s]", path.constData());
        return false;
    }

    // The folder must not let another user remove or replace the name: owned
    // by root or this user, and, where others may write, sticky.
    struct stat dir;
    // For example /tmp, owned by root with mode 1777, passes. A folder writable by its group but
    // not sticky, or one owned by another user, fails.
    if (::lstat(folder.constData(), &dir) != 0 || !S_ISDIR(dir.st_mode)
        || (dir.st_uid != 0 && dir.st_uid != ::geteuid())
        || ((dir.st_mode & (S_IWGRP | S_IWOTH)) && !(dir.st_mode & S_ISVTX))) {
        LOG_ERROR("LauncherPresence::claim(): 目录[%s]不安全或不存在,不监听", folder.constData());
        return false;
    }

    // Bind in a private folder beside the name, open the socket to everyone,
    // then link it into place: the name appears complete or not at all.
    QByteArray tempDir = folder + "/.nodedeck-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700, so nobody else
    // can reach the socket before the chmod.
    if (!::mkdtemp(tempDir.data())) {
        LOG_ERROR("LauncherPresence::claim(): 创建临时目录失败: %s", std::strerror(errno));
        return false;
    }
    const QByteArray tempSocket = tempDir + "/s";
    makeAddress(tempSocket, address);

    bool ok = false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(tempSocket.constData(), 0666) != 0 || ::listen(fd, ListenBacklog) != 0) {
        LOG_ERROR("LauncherPresence::claim(): 创建监听套接字失败: %s", std::strerror(errno));
    } else {
        struct stat own;
        if (::lstat(tempSocket.constData(), &own) == 0) {
            // Device and inode are recorded before linking so that release can later tell this
            // socket file from one that someone else put at the name.
            m_device = own.st_dev;
            m_inode = own.st_ino;
            ok = linkInto(tempSocket);
        }
    }
    ::unlink(tempSocket.constData());
    ::rmdir(tempDir.constData());

    // By now the temporary name and folder are gone either way. After a successful link the socket
    // file lives on under m_path alone.
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        m_device = 0;
        m_inode = 0;
        return false;
    }
    m_listenFd = fd;
    // The notifier fires while connections are pending and runs acceptPending in this object's
    // thread.
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LauncherPresence::acceptPending);
    return true;
}

bool LauncherPresence::linkInto(const QByteArray &tempSocket)
{
    const QByteArray path = QFile::encodeName(m_path);
    // link fails with EEXIST instead of overwriting, so an existing name is replaced only through
    // the check below.
    if (::link(tempSocket.constData(), path.constData()) == 0)
        return true;
    if (errno != EEXIST) {
        LOG_ERROR("LauncherPresence::claim(): 无法建立[%s]: %s", path.constData(), std::strerror(errno));
        return false;
    }
    // Something holds the name. Only a socket of this user that nobody
    // listens on is taken away; anything else is left alone.
    struct stat entry;
    QString detail;
    // probe runs against the name itself, so a socket of this user on which a live launcher
    // listens reports Launcher and is kept.
    if (::lstat(path.constData(), &entry) == 0 && S_ISSOCK(entry.st_mode) && entry.st_uid == ::geteuid()
        && probe(500, &detail) == Peer::Nobody) {
        LOG_INFO("LauncherPresence::claim(): 删除无人监听的旧套接字[%s]", path.constData());
        // If another process links the name between this unlink and this link, link fails and this
        // launcher runs without a mark.
        if (::unlink(path.constData()) == 0 && ::link(tempSocket.constData(), path.constData()) == 0)
            return true;
        LOG_ERROR("LauncherPresence::claim(): 无法替换[%s]: %s", path.constData(), std::strerror(errno));
        return false;
    }
    LOG_ERROR("LauncherPresence::claim(): [%s]已被占用,本启动器不监听", path.constData());
    return false;
}

void LauncherPresence::acceptPending()
{
    // Nothing is read or written: a connection only shows that a launcher is here.
    for (;;) {
        // The listening socket is nonblocking, so the loop ends with EAGAIN once the queue is
        // empty.
        const int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection >= 0) {
            ::close(connection);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE) {
            // Out of descriptors: look again in a second rather than spin.
            m_notifier->setEnabled(false);
            // m_notifier is the singleShot's context, so if release deletes the notifier first,
            // the lambda never runs.
            QTimer::singleShot(1000, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
        }
        break;
    }
}

// A second call returns at once because m_listenFd is -1. The notifier goes before the descriptor
// is closed, so it never watches a closed descriptor.
void LauncherPresence::release()
{
    if (m_listenFd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    // The name goes only while it is still this launcher's socket file.
    const QByteArray path = QFile::encodeName(m_path);
    struct stat entry;
    // A name replaced by another process since claim has a different device or inode and is left
    // in place.
    if (::lstat(path.constData(), &entry) == 0 && entry.st_dev == m_device && entry.st_ino == m_inode)
        ::unlink(path.constData());
    ::close(m_listenFd);
    m_listenFd = -1;
}
