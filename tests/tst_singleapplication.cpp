// The single-instance guard: the block and hello codecs, the primary's
// handling of hellos (this test program is a primary of its own), and the
// election between real processes, the launcher itself included.

#include "app/InstanceBlock.h"
#include "app/InstanceHello.h"
#include "app/SingleApplication.h"
#include "app/SingleApplicationPrivate.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHome.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSharedMemory>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Role "instance": a SingleApplication as the launcher creates it (no
// secondary instances, PerUser, 1000 ms). A primary prints "primary", then
// "started" for every refused start it hears of, and ends when its input
// closes. A refused start ends inside the constructor without a word.
int instanceRole(const QStringList &)
{
    // Static because QCoreApplication keeps argc and argv by reference for its whole life. The
    // path is read back from /proc/self/exe so argv[0] names the real executable, which matters
    // when the program runs from a copy in another directory.
    static QByteArray program = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    static char *argv[] = {program.data(), nullptr};
    static int argc = 1;
    // The arguments match the launcher's own call, so these children compete for a block the way
    // the launcher does, under whatever application name this child has, as main sets one only for
    // the test process itself.
    SingleApplication app(argc, argv, false, SingleApplication::PerUser, 1000);
    // outcome() looks only at the "primary" prefix, not at the number. The flush matters because
    // stdout is a pipe here and would otherwise keep the line in its buffer.
    std::printf("primary %u\n", app.instanceNumber());
    std::fflush(stdout);
    // One line goes out per refused start that reached this primary; waitForStarted counts them.
    QObject::connect(&app, &SingleApplication::instanceStarted, &app, []() {
        std::puts("started");
        std::fflush(stdout);
    });
    // A read of zero bytes means end of input and a negative result an error; either quits the
    // loop.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input]() {
        char buffer[64];
        // The notifier is disabled before quitting because a descriptor at end of file stays
        // readable and would keep firing while the loop winds down. Any data actually read is
        // thrown away.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    // exec returns 0 after quit, which the tests then check as the primary's exit code.
    return app.exec();
}

// Primary means a line starting with "primary" came first, Ended means the process stopped without
// one, and Hung means the deadline passed with neither.
enum class Outcome { Primary, Ended, Hung };

// Only stderr is forwarded, so stdout stays in the pipe for outcome() and waitForStarted to read.
// The role argument makes runIfChild in main run instanceRole in the child. The program defaults
// to this test binary; copyElsewhereIsPrimaryOfItsOwn passes a copy.
void launch(QProcess &process, const QString &program = QCoreApplication::applicationFilePath())
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {QString::fromLatin1(TestChild::RoleArgument), QStringLiteral("instance")});
}

// Waits until the instance says it is primary or ends.
Outcome outcome(QProcess &process, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are read before the state check, so a primary that printed its line and
        // then ended still counts as Primary. Other lines read here are discarded.
        while (process.canReadLine()) {
            if (process.readLine().startsWith("primary"))
                return Outcome::Primary;
        }
        if (process.state() == QProcess::NotRunning)
            return Outcome::Ended;
        // Waits at most 100 ms, so the state and the deadline are checked again even when nothing
        // arrives.
        process.waitForReadyRead(100);
    }
    return Outcome::Hung;
}

// Counts "started" lines until there are `count` of them or the time is up.
int waitForStarted(QProcess &process, int count, int timeoutMs = 30000)
{
    // Returns how many lines were seen, which is below count on a timeout, so callers compare it
    // with what they expect. trimmed() drops the newline that puts adds.
    int seen = 0;
    QDeadlineTimer deadline(timeoutMs);
    while (seen < count && !deadline.hasExpired()) {
        while (process.canReadLine()) {
            if (process.readLine().trimmed() == "started")
                ++seen;
        }
        // Once enough lines are counted, the loop ends without another wait.
        if (seen < count)
            process.waitForReadyRead(100);
    }
    return seen;
}

// Builds only the 8-byte big-endian length prefix of a hello, so a test can frame a body with a
// length that disagrees with it. For example, header(55) gives seven zero bytes and then 0x37.
QByteArray header(quint64 length)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << length;
    return bytes;
}

} // namespace

// Qt Test runs these slots in declaration order inside this one process, which main has already
// made the primary of its own block. The slots that start children use the children's separate
// block.
class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void checksumIsCrc16X25();
    void blockKeepsFieldsAndDetectsDamage();
    void helloRoundTrip();
    void primaryAnswersHellos_data();
    void primaryAnswersHellos();
    void idleConnectionIsClosed();
    void secondStartEndsAndPrimaryHears();
    void copyElsewhereIsPrimaryOfItsOwn();
    void killedPrimaryDoesNotLockOut();
    void twentySimultaneousStartsElectOne();
    void blockLeftBehind_data();
    void blockLeftBehind();
    void launcherSecondStartRaisesFirst();
};

// helloRoundTrip recomputes the hello's trailer with qChecksum, so the checksum's default standard
// is pinned here first.
void TestSingleApplication::checksumIsCrc16X25()
{
    // The published check value of CRC-16/X-25 (ISO 3309).
    QCOMPARE(qChecksum("123456789", 9), quint16(0x906E));
}

void TestSingleApplication::blockKeepsFieldsAndDetectsDamage()
{
    // Filled with 0xAB first, so any byte that reset or write leaves alone keeps that value and
    // can be told apart from a written zero.
    unsigned char raw[InstanceBlock::Size];
    std::memset(raw, 0xAB, sizeof raw);
    // A freshly reset block must already pass the consistency check, so it is never taken for a
    // damaged one.
    InstanceBlock::reset(raw);
    QVERIFY(InstanceBlock::isConsistent(raw));
    QCOMPARE(InstanceBlock::read(raw).primaryPid, qint64(-1));
    QCOMPARE(raw[18], 0xAB); // bytes 18 to 23 are never written

    InstanceBlock block;
    block.primary = true;
    block.secondaryCount = 7;
    // A pid above 32 bits checks that all 64 bits survive write and read.
    block.primaryPid = 123456789012LL;
    block.write(raw);
    QVERIFY(InstanceBlock::isConsistent(raw));
    const InstanceBlock back = InstanceBlock::read(raw);
    QVERIFY(back.primary);
    QCOMPARE(back.secondaryCount, 7u);
    QCOMPARE(back.primaryPid, 123456789012LL);
    // Bytes 1 to 3 held 0xAB before write and must now read zero, so write clears them, unlike
    // bytes 18 to 23.
    QCOMPARE(raw[1] | raw[2] | raw[3], 0);

    raw[9] ^= 0x01; // a process died half-way through a change
    QVERIFY(!InstanceBlock::isConsistent(raw));
}

void TestSingleApplication::helloRoundTrip()
{
    InstanceHello hello;
    // A 44-byte name and the largest 32-bit id check that every byte of both fields survives the
    // round trip.
    hello.blockName = QByteArray(44, 'N');
    hello.connectionType = SingleApplicationPrivate::FreshStart;
    hello.instanceId = 0xFFFFFFFFu;
    const QByteArray message = hello.encode();
    quint64 length = 0;
    // The first 8 bytes carry the body length, so a reader knows how much to wait for before
    // decoding the body; 4 + 44 + 1 + 4 + 2 comes to 55 here.
    QVERIFY(InstanceHello::decodeHeader(message.left(8), &length));
    QCOMPARE(length, quint64(message.size() - 8));
    QCOMPARE(length, quint64(4 + 44 + 1 + 4 + 2));
    InstanceHello decoded;
    QVERIFY(InstanceHello::decodeBody(message.mid(8), &decoded));
    QCOMPARE(decoded.blockName, hello.blockName);
    QCOMPARE(decoded.connectionType, hello.connectionType);
    QCOMPARE(decoded.instanceId, hello.instanceId);
    // The checksum is the last two bytes, over everything before them.
    const QByteArray body = message.mid(8);
    // The sum is stored high byte first.
    const quint16 sum = qChecksum(body.constData(), uint(body.size() - 2));
    QCOMPARE(quint8(body.at(body.size() - 2)), quint8(sum >> 8));
    QCOMPARE(quint8(body.at(body.size() - 1)), quint8(sum & 0xFF));
}

void TestSingleApplication::primaryAnswersHellos_data()
{
    // This is the name the test process's own primary listens on, because main set an application
    // name before building the SingleApplication.
    const QString ownName = SingleApplicationPrivate::blockServerName(SingleApplication::PerUser);
    InstanceHello good;
    good.blockName = ownName.toLatin1();
    good.connectionType = SingleApplicationPrivate::FreshStart;
    good.instanceId = 3;
    const QByteArray goodBody = good.encodeBody();

    InstanceHello other = good;
    // Setting the first byte to A, or to B when it already is A, always gives a different name of
    // the same length.
    other.blockName[0] = other.blockName.at(0) == 'A' ? 'B' : 'A';
    QByteArray badSum = goodBody;
    // XOR with a nonzero value always changes the last checksum byte, so the sum no longer
    // matches.
    badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) ^ 0x5A);

    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("message"); // what receivedMessage carries

    // A fresh-start hello counts as a started instance, and the bytes after it reach
    // receivedMessage with the sender's id 3.
    QTest::newRow("fresh start, then a message") << good.encode() + "hi" << true << QByteArray("hi");
    InstanceHello message = good;
    message.connectionType = SingleApplicationPrivate::MessageOnly;
    // A message-only hello has its message passed on but does not count as a start, hence valid
    // false together with a message.
    QTest::newRow("message only") << message.encode() + "x" << false << QByteArray("x");
    // Invalid hellos; what follows them is never passed on.
    QTest::newRow("another block's name") << other.encode() + "hi" << false << QByteArray();
    // The length here is correct; only the checksum is damaged.
    QTest::newRow("wrong checksum") << header(quint64(badSum.size())) + badSum + "hi" << false << QByteArray();
    // The frame claims 6 bytes fewer than the body holds, so the body as framed ends early and its
    // last two bytes are not the checksum.
    QTest::newRow("length cut short") << header(quint64(goodBody.size() - 6)) + goodBody + "hi" << false
                                      << QByteArray();
    // The frame claims 2 more bytes, which would take in the "hi" that follows as part of the
    // body.
    QTest::newRow("length beyond the body") << header(quint64(goodBody.size() + 2)) + goodBody + "hi" << false
                                            << QByteArray();
    // A length of 2^40 must be refused outright. The bytes sent stop after the body, so waiting
    // for the rest could end only at the hello deadline, which the check's timeout does not reach.
    QTest::newRow("oversized") << header(quint64(1) << 40) + goodBody << false << QByteArray();
    // A zero length frames an empty body.
    QTest::newRow("zero length") << header(0) + goodBody << false << QByteArray();
}

void TestSingleApplication::primaryAnswersHellos()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QByteArray, message);
    // qApp is the SingleApplication built in main.
    auto *app = qobject_cast<SingleApplication *>(qApp);
    QVERIFY(app && app->isPrimaryInstance());
    QSignalSpy started(app, &SingleApplication::instanceStarted);
    QSignalSpy received(app, &SingleApplication::receivedMessage);

    QLocalSocket socket;
    // Connects straight to the primary's server as another start would, so the bytes go through
    // the primary's real handling.
    socket.connectToServer(SingleApplicationPrivate::blockServerName(SingleApplication::PerUser));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(bytes);
    QVERIFY(socket.waitForBytesWritten(5000));

    if (!message.isEmpty()) {
        // With valid framing the message arrives tagged with the sender's id 3, and the connection
        // stays open after it.
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
        QCOMPARE(received.at(0).at(0).toUInt(), 3u);
        QCOMPARE(received.at(0).at(1).toByteArray(), message);
        QCOMPARE(started.count(), valid ? 1 : 0);
        QCOMPARE(socket.state(), QLocalSocket::ConnectedState);
    } else {
        // The primary closes the connection (well before the hello deadline).
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState,
                                  SingleApplicationPrivate::HelloDeadlineMs - 1000);
        // A short wait lets any late signal arrive before the counts are checked to be zero.
        QTest::qWait(50);
        QCOMPARE(started.count(), 0);
        QCOMPARE(received.count(), 0);
    }
}

// Five bytes fall short of the 8-byte header, so only the hello deadline can close this
// connection; the timeout allows 10 s beyond it.
void TestSingleApplication::idleConnectionIsClosed()
{
    QLocalSocket socket;
    socket.connectToServer(SingleApplicationPrivate::blockServerName(SingleApplication::PerUser));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(QByteArray(5, '\0')); // not even a whole header
    QVERIFY(socket.waitForBytesWritten(5000));
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState,
                              SingleApplicationPrivate::HelloDeadlineMs + 10000);
}

void TestSingleApplication::secondStartEndsAndPrimaryHears()
{
    TestChild::Process first;
    // The first start must become primary before the second is launched, so the two do not race.
    launch(first);
    QCOMPARE(outcome(first), Outcome::Primary);

    TestChild::Process second;
    launch(second);
    // The refused start ends by itself, with a normal exit and code 0.
    QCOMPARE(outcome(second), Outcome::Ended);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The primary hears exactly that one start and keeps running.
    QCOMPARE(waitForStarted(first, 1), 1);
    QCOMPARE(first.state(), QProcess::Running);

    // The primary ends normally and frees the block: the next start is primary.
    TestChild::stop(first);
    // The primary must end with code 0, and the third start then shows that the block was freed.
    QCOMPARE(first.exitCode(), 0);
    TestChild::Process third;
    launch(third);
    QCOMPARE(outcome(third), Outcome::Primary);
    TestChild::stop(third);
}

void TestSingleApplication::copyElsewhereIsPrimaryOfItsOwn()
{
    TestChild::Process first;
    launch(first);
    QCOMPARE(outcome(first), Outcome::Primary);

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // The copy keeps the file name but lives in another directory, yet still becomes primary while
    // the first runs. So the block depends on more than the program's file name.
    const QString copy = elsewhere.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    // Owner read, write and execute are set so the copy can be started.
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TestChild::Process other;
    launch(other, copy);
    QCOMPARE(outcome(other), Outcome::Primary);
    TestChild::stop(other);
    TestChild::stop(first);
}

void TestSingleApplication::killedPrimaryDoesNotLockOut()
{
    TestChild::Process first;
    launch(first);
    QCOMPARE(outcome(first), Outcome::Primary);
    ::kill(pid_t(first.processId()), SIGKILL);
    // SIGKILL gives the primary no chance to clean up, so its block stays behind. Waiting for the
    // end ensures the next start finds a dead pid, not a live one.
    QVERIFY(first.waitForFinished(10000));

    // The block still names the dead primary; the next start takes over at once.
    TestChild::Process next;
    launch(next);
    QCOMPARE(outcome(next), Outcome::Primary);

    // A further start is refused, which shows that the takeover really holds the block.
    TestChild::Process refused;
    launch(refused);
    QCOMPARE(outcome(refused), Outcome::Ended);
    QCOMPARE(refused.exitCode(), 0);
    TestChild::stop(next);
}

void TestSingleApplication::twentySimultaneousStartsElectOne()
{
    // All twenty are launched before any result is read, so their elections overlap.
    constexpr int Starts = 20;
    std::vector<std::unique_ptr<TestChild::Process>> processes;
    for (int i = 0; i < Starts; ++i) {
        processes.push_back(std::make_unique<TestChild::Process>());
        launch(*processes.back());
    }
    TestChild::Process *primary = nullptr;
    int primaries = 0;
    int refused = 0;
    for (auto &process : processes) {
        // Each process gets 60 s, since twenty start at once.
        const Outcome result = outcome(*process, 60000);
        if (result == Outcome::Primary) {
            ++primaries;
            primary = process.get();
        } else if (result == Outcome::Ended && process->exitStatus() == QProcess::NormalExit
                   && process->exitCode() == 0) {
            // Only a normal exit with code 0 counts as refused; a crash or a hang counts as
            // neither.
            ++refused;
        }
    }
    QCOMPARE(primaries, 1);
    QCOMPARE(refused, Starts - 1);
    // The single primary must hear each of the 19 refused starts.
    QCOMPARE(waitForStarted(*primary, Starts - 1, 60000), Starts - 1);
    for (auto &process : processes)
        TestChild::stop(*process);
}

void TestSingleApplication::blockLeftBehind_data()
{
    QTest::addColumn<QString>("recorded"); // the process the block names as primary
    QTest::addColumn<bool>("consistent");
    QTest::addColumn<bool>("becomesPrimary");
    // The third row names this test process but damages the block, so the child becomes primary
    // only after resetting it, no sooner than 5 s.
    QTest::newRow("a process of another program") << "other" << true << true;
    QTest::newRow("a live process of this program") << "self" << true << false;
    QTest::newRow("damaged block, reset after 5 s") << "self" << false << true;
}

void TestSingleApplication::blockLeftBehind()
{
    QFETCH(QString, recorded);
    QFETCH(bool, consistent);
    QFETCH(bool, becomesPrimary);

    // The children's block: this program's name without the test's own application name.
    const QString ownName = QCoreApplication::applicationName();
    // Clearing the name makes blockServerName give the children's block name. The test's own name
    // is restored at once, so later slots still reach the test's primary.
    QCoreApplication::setApplicationName(QString());
    const QString name = SingleApplicationPrivate::blockServerName(SingleApplication::PerUser);
    QCoreApplication::setApplicationName(ownName);

    TestChild::Process other; // a process that is not this program
    // sleep provides a live pid that belongs to another program.
    other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(other.waitForStarted(10000));

    QSharedMemory memory(name);
    // The block may already exist from earlier slots or children, hence create or else attach.
    QVERIFY(memory.create(InstanceBlock::Size) || memory.attach());
    QVERIFY(memory.lock());
    InstanceBlock block;
    block.primary = true;
    // The recorded pid is either the sleep process or this test process, which runs the same
    // program as the children.
    block.primaryPid = recorded == QLatin1String("other") ? other.processId() : QCoreApplication::applicationPid();
    block.write(memory.data());
    // One flipped bit in byte 4 makes the block fail its consistency check.
    if (!consistent)
        static_cast<char *>(memory.data())[4] ^= 0x10;
    QVERIFY(memory.unlock());

    QElapsedTimer elapsed;
    elapsed.start();
    TestChild::Process next;
    launch(next);
    // 60 s covers the 5 s delay of the damaged row.
    QCOMPARE(outcome(next, 60000), becomesPrimary ? Outcome::Primary : Outcome::Ended);
    if (!becomesPrimary)
        QCOMPARE(next.exitCode(), 0);
    // A damaged block is not reset at once: the child takes at least 5 s to become primary.
    if (!consistent)
        QVERIFY(elapsed.elapsed() >= 5000);
    TestChild::stop(next);
}

void TestSingleApplication::launcherSecondStartRaisesFirst()
{
    // The launcher comes from the build directory named in the environment; when it is absent, the
    // slot is skipped.
    const QString built = QString::fromLocal8Bit(qgetenv("NODEDECK_TEST_BINARY_DIR")) + QStringLiteral("/nodedeck");
    if (!QFileInfo::exists(built))
        QSKIP("the launcher is not built");
    TestHome home;
    QVERIFY(home.isValid());
    const QString launcher = home.path(QStringLiteral("bin/x64/nodedeck"));
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(launcher);
    QVERIFY(QFile::copy(built, launcher));
    QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString log = home.path(QStringLiteral("log/nodedeck.log"));

    TestChild::Process first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Standard output goes to the null device, since nothing reads it.
    first.setStandardOutputFile(QProcess::nullDevice());
    first.start(launcher, {QStringLiteral("-hide")});
    QVERIFY(first.waitForStarted(10000));
    // Its log exists once the window is built, long after the election.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, 60000);

    // Started only after the first launcher has written its log. It must end by itself within 30
    // s, with a normal exit and code 0.
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(launcher, QStringList());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // Reads the whole log on each call, or returns an empty string while the file cannot be
    // opened.
    auto logText = [&log]() {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Retried for up to 30 s until the first launcher has logged this line.
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QString::fromUtf8("收到另一次启动，显示主窗口")), 30000);
    // The first launcher must still be running; terminate then ends it.
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(10000);
}

int main(int argc, char *argv[])
{
    // Roles must be registered before runIfChild. It runs the named role, returning the role's
    // result, when the process was started with the role argument, and returns a negative value
    // otherwise.
    TestChild::addRole(QStringLiteral("instance"), instanceRole);
    const int childResult = TestChild::runIfChild(argc, argv);
    if (childResult >= 0)
        return childResult;
    // The test program is a primary of a block of its own, apart from its children's.
    QCoreApplication::setApplicationName(QStringLiteral("tst_singleapplication-main"));
    // Built before qExec so that primaryAnswersHellos and idleConnectionIsClosed have a primary to
    // talk to, with the same 1000 that the children use.
    SingleApplication app(argc, argv, false, SingleApplication::PerUser, 1000);
    TestSingleApplication tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_singleapplication.moc"
