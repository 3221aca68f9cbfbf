// "Another launcher runs on this computer": the mark under one fixed name, who
// is taken for a launcher, and what a start does when something else holds the name.
// Real processes and sockets: the launchers and squatters are child processes.

#include "app/LauncherPresence.h"
#include "tests/support/TestChild.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void ready()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

// A launcher's mark at the name; runs an event loop until standard input ends.
int presenceRole(const QStringList &args)
{
    int argc = 1;
    char name[] = "presence";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LauncherPresence presence(args.value(0));
    if (presence.check() != LauncherPresence::Outcome::Listening)
        return 4;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    ready();
    return app.exec();
}

// Listens on the name and never accepts: a program that is not the launcher.
int squatRole(const QStringList &args)
{
    const QByteArray path = QFile::encodeName(args.value(0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::chmod(path.constData(), 0666) != 0 || ::listen(fd, 8) != 0)
        return 4;
    ready();
    TestChild::waitForInputEnd();
    return 0;
}

// Probes the name once and prints what it found.
int probeRole(const QStringList &args)
{
    const LauncherPresence::Peer peer = LauncherPresence(args.value(0)).probe();
    ready();
    std::printf("%d\n", int(peer));
    std::fflush(stdout);
    return 0;
}

const bool rolesAdded = [] {
    TestChild::addRole(QStringLiteral("presence"), presenceRole);
    TestChild::addRole(QStringLiteral("squat"), squatRole);
    TestChild::addRole(QStringLiteral("probe"), probeRole);
    return true;
}();

// Starts program with the role and waits for its "ready" line.
bool startRole(QProcess &process, const QString &program, const QStringList &prefix, const QStringList &role)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, prefix + QStringList{QString::fromLatin1(TestChild::RoleArgument)} + role);
    if (!process.waitForStarted(10000))
        return false;
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return false;
    }
    return process.readLine().trimmed() == "ready";
}

bool startSelf(QProcess &process, const QStringList &role)
{
    return startRole(process, QCoreApplication::applicationFilePath(), {}, role);
}

struct stat entryOf(const QString &path)
{
    struct stat entry{};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        entry.st_ino = 0;
    return entry;
}

// A socket file that nobody listens on, as a launcher killed by a power cut leaves it.
bool makeStaleSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

Q_DECLARE_METATYPE(LauncherPresence::Outcome)
Q_DECLARE_METATYPE(LauncherPresence::Peer)

class TestLauncherPresence : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaultName();
    void secondLauncherIsDetected();
    void everyConnectionIsAccepted();
    void occupiedName_data();
    void occupiedName();
    void openToEveryoneUnderAnyUmask_data();
    void openToEveryoneUnderAnyUmask();
    void anotherUser();

private:
    QString socketPath() const { return m_dir->path() + QStringLiteral("/launcher.sock"); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLauncherPresence::init()
{
    // Short paths: a socket name holds at most 107 bytes.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/ndtest-XXXXXX"));
    QVERIFY(m_dir->isValid());
}

// One fixed absolute name that every local user reaches; a test may redirect it.
void TestLauncherPresence::defaultName()
{
    const QByteArray saved = qgetenv(LauncherPresence::EnvVar);
    qunsetenv(LauncherPresence::EnvVar);
    QCOMPARE(LauncherPresence::defaultSocketPath(), QStringLiteral("/tmp/nodedeck"));
    qputenv(LauncherPresence::EnvVar, "relative/name");
    QCOMPARE(LauncherPresence::defaultSocketPath(), QStringLiteral("/tmp/nodedeck"));
    qputenv(LauncherPresence::EnvVar, QFile::encodeName(socketPath()));
    QCOMPARE(LauncherPresence::defaultSocketPath(), socketPath());
    qputenv(LauncherPresence::EnvVar, saved);
}

// A launcher in another process is found; once it has ended, its name is gone
// and the next start takes it.
void TestLauncherPresence::secondLauncherIsDetected()
{
    {
        TestChild::Process other;
        QVERIFY(startSelf(other, {"presence", socketPath()}));

        LauncherPresence second(socketPath());
        QCOMPARE(second.probe(), LauncherPresence::Peer::Launcher);
        QCOMPARE(second.check(), LauncherPresence::Outcome::OtherLauncherRuns);
        QVERIFY(!second.isListening());

        TestChild::stop(other);
        QCOMPARE(other.exitCode(), 0);
    }
    QVERIFY(!QFileInfo::exists(socketPath()));

    LauncherPresence third(socketPath());
    QCOMPARE(third.check(), LauncherPresence::Outcome::Listening);
    QVERIFY(third.isListening());
}

// Refused starts do not fill the launcher's queue: every one of 200 starts in
// a row still finds the launcher.
void TestLauncherPresence::everyConnectionIsAccepted()
{
    TestChild::Process launcher;
    QVERIFY(startSelf(launcher, {"presence", socketPath()}));
    LauncherPresence start(socketPath());
    for (int i = 0; i < 200; ++i) {
        QString detail;
        const LauncherPresence::Peer peer = start.probe(500, &detail);
        QVERIFY2(peer == LauncherPresence::Peer::Launcher,
                 qPrintable(QStringLiteral("start %1: %2 %3").arg(i).arg(int(peer)).arg(detail)));
    }
}

enum class Occupant { StaleOwnSocket, Squatter, RegularFile, SymbolicLink };
Q_DECLARE_METATYPE(Occupant)

void TestLauncherPresence::occupiedName_data()
{
    QTest::addColumn<Occupant>("occupant");
    QTest::addColumn<LauncherPresence::Peer>("peer");
    QTest::addColumn<LauncherPresence::Outcome>("outcome");

    QTest::newRow("stale socket of this user is replaced")
        << Occupant::StaleOwnSocket << LauncherPresence::Peer::Nobody << LauncherPresence::Outcome::Listening;
    QTest::newRow("another program listening is no launcher")
        << Occupant::Squatter << LauncherPresence::Peer::NotLauncher << LauncherPresence::Outcome::NoMark;
    QTest::newRow("regular file is left alone")
        << Occupant::RegularFile << LauncherPresence::Peer::NotLauncher << LauncherPresence::Outcome::NoMark;
    QTest::newRow("symbolic link is left alone")
        << Occupant::SymbolicLink << LauncherPresence::Peer::NotLauncher << LauncherPresence::Outcome::NoMark;
}

// Whatever holds the name, the start goes on: it is never taken for a
// launcher, and only a stale socket of this user is removed.
void TestLauncherPresence::occupiedName()
{
    QFETCH(Occupant, occupant);
    QFETCH(LauncherPresence::Peer, peer);
    QFETCH(LauncherPresence::Outcome, outcome);

    TestChild::Process squatter;
    switch (occupant) {
    case Occupant::StaleOwnSocket:
        QVERIFY(makeStaleSocket(socketPath()));
        break;
    case Occupant::Squatter: {
        // The same code from another program file: only the file tells them apart.
        const QString copy = m_dir->path() + QStringLiteral("/squatter");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(startRole(squatter, copy, {}, {"squat", socketPath()}));
        break;
    }
    case Occupant::RegularFile: {
        QFile file(socketPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        break;
    }
    case Occupant::SymbolicLink:
        QVERIFY(QFile::link(m_dir->path(), socketPath()));
        break;
    }
    const struct stat before = entryOf(socketPath());

    LauncherPresence start(socketPath());
    QCOMPARE(start.probe(), peer);
    QCOMPARE(start.check(), outcome);
    QCOMPARE(start.isListening(), outcome == LauncherPresence::Outcome::Listening);

    const struct stat after = entryOf(socketPath());
    if (outcome == LauncherPresence::Outcome::Listening) {
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(LauncherPresence(socketPath()).probe(), LauncherPresence::Peer::Launcher);
    } else {
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    }
    if (occupant == Occupant::RegularFile) {
        QFile file(socketPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }
}

void TestLauncherPresence::openToEveryoneUnderAnyUmask_data()
{
    QTest::addColumn<int>("umaskBits");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("listens");

    QTest::newRow("umask 077, private folder") << 0077 << 0700 << true;
    QTest::newRow("umask 000, private folder") << 0000 << 0700 << true;
    QTest::newRow("sticky folder open to all") << 0022 << 01777 << true;
    QTest::newRow("folder where anyone may replace the name") << 0022 << 0777 << false;
    QTest::newRow("group may replace the name") << 0022 << 0770 << false;
}

// The name is connectable by every user whatever the umask, and is only made
// in a folder where no other user can replace it.
void TestLauncherPresence::openToEveryoneUnderAnyUmask()
{
    QFETCH(int, umaskBits);
    QFETCH(int, folderMode);
    QFETCH(bool, listens);

    const QString folder = m_dir->path() + QStringLiteral("/folder");
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const QString name = folder + QStringLiteral("/launcher.sock");

    const mode_t previous = ::umask(mode_t(umaskBits));
    LauncherPresence presence(name);
    const LauncherPresence::Outcome outcome = presence.check();
    ::umask(previous);

    QCOMPARE(outcome, listens ? LauncherPresence::Outcome::Listening : LauncherPresence::Outcome::NoMark);
    if (!listens) {
        QVERIFY(!QFileInfo::exists(name));
        return;
    }
    const struct stat entry = entryOf(name);
    QVERIFY(S_ISSOCK(entry.st_mode));
    QCOMPARE(int(entry.st_mode & 07777), 0666);
    QCOMPARE(entry.st_uid, ::geteuid());
    // Nothing but the name is left in the folder (the private folder is gone).
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("launcher.sock")});
}

// Launchers of two users: run as root, with "nobody" as the other user.
void TestLauncherPresence::anotherUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || !nobody || setpriv.isEmpty())
        QSKIP("needs root, the user nobody and setpriv");
    const QStringList asNobody{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                               QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                               QCoreApplication::applicationFilePath()};

    // A shared folder like /tmp: open to all, sticky.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    const QString shared = m_dir->path() + QStringLiteral("/shared");
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString name = shared + QStringLiteral("/nodedeck");

    {
        // The other user's launcher is found.
        TestChild::Process other;
        QVERIFY(startRole(other, setpriv, asNobody, {"presence", name}));
        QCOMPARE(entryOf(name).st_uid, nobody->pw_uid);
        LauncherPresence mine(name);
        QCOMPARE(mine.check(), LauncherPresence::Outcome::OtherLauncherRuns);

        // Killed, it leaves its socket behind: not this user's to remove, so
        // this launcher runs without a mark and leaves the file alone.
        ::kill(pid_t(other.processId()), SIGKILL);
        QVERIFY(other.waitForFinished(5000));
        const ino_t stale = entryOf(name).st_ino;
        QVERIFY(stale != 0);
        LauncherPresence next(name);
        QCOMPARE(next.probe(), LauncherPresence::Peer::Nobody);
        QCOMPARE(next.check(), LauncherPresence::Outcome::NoMark);
        QCOMPARE(entryOf(name).st_ino, stale);
        QCOMPARE(entryOf(name).st_uid, nobody->pw_uid);
    }

    // This user's mark is connectable by the other user, who cannot read this
    // user's program file and so cannot take the listener for a launcher.
    QVERIFY(QFile::remove(name));
    LauncherPresence mine(name);
    QCOMPARE(mine.check(), LauncherPresence::Outcome::Listening);
    TestChild::Process prober;
    QVERIFY(startRole(prober, setpriv, asNobody, {"probe", name}));
    QVERIFY(prober.waitForFinished(10000));
    QCOMPARE(prober.readAll().trimmed().toInt(), int(LauncherPresence::Peer::Unverified));
}

TESTCHILD_MAIN(TestLauncherPresence)
#include "tst_launcherpresence.moc"
