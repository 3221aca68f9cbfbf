// The node's command lock: who holds it is written while held and named to a
// refused contender; holds of one process nest; the file is never reached
// through a symbolic link and never waited on as a FIFO; the lock goes with
// its holder.

#include "platform/util/CommandLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tarn_public::CommandLock;

class TestCommandLock : public QObject
{
    Q_OBJECT

private slots:
    void holderIsWrittenAndNamed();
    void holdsNest();
    void notARegularFile_data();
    void notARegularFile();
};

void TestCommandLock::holderIsWrittenAndNamed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("command.lock"));
    CommandLock first(path);
    first.setProgram(QStringLiteral("nodedeck"));
    first.setOperatorName(QStringLiteral("alice"));
    const mode_t old = ::umask(0);
    const bool took = first.acquire();
    ::umask(old);
    QVERIFY2(took, qPrintable(first.errorString()));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, static_cast<mode_t>(0640));

    const CommandLock::Holder written = first.readHolder();
    QCOMPARE(written.program, QStringLiteral("nodedeck"));
    QCOMPARE(written.pid, static_cast<qint64>(::getpid()));
    QCOMPARE(written.operatorName, QStringLiteral("alice"));
    QVERIFY(written.since.isValid());
    QVERIFY(!first.isHeldElsewhere()); // never for its own holder

    // A second holder (another open file, as another process has) is refused
    // at once and learns who holds the lock.
    CommandLock second(path);
    CommandLock::Holder seen;
    QVERIFY(second.isHeldElsewhere(&seen));
    QCOMPARE(seen.operatorName, QStringLiteral("alice"));
    QVERIFY(!second.acquire());
    QCOMPARE(second.holder().program, QStringLiteral("nodedeck"));
    QVERIFY2(second.errorString().contains(QStringLiteral("nodedeck (pid %1, operator alice").arg(::getpid())),
             qPrintable(second.errorString()));

    // Released: the record is gone and the next holder takes the lock.
    first.release();
    QVERIFY(!first.readHolder().isKnown());
    QVERIFY(!second.isHeldElsewhere());
    QVERIFY(second.acquire());
    QVERIFY(first.isHeldElsewhere());
    second.release();
}

void TestCommandLock::holdsNest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("command.lock"));
    CommandLock lock(path);
    CommandLock other(path);
    QVERIFY(lock.acquire());
    QVERIFY(lock.acquire());
    QCOMPARE(lock.depth(), 2);
    lock.release();
    QVERIFY(other.isHeldElsewhere()); // one hold left
    lock.release();
    QVERIFY(!other.isHeldElsewhere());
    lock.release(); // one release too many changes nothing
    QCOMPARE(lock.depth(), 0);
}

void TestCommandLock::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << QStringLiteral("link");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestCommandLock::notARegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("command.lock"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    CommandLock lock(path);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!lock.acquire());
    QVERIFY(timer.elapsed() < 5000); // no wait on a FIFO
    QVERIFY(!lock.errorString().isEmpty());
    QVERIFY(!lock.isHeldElsewhere());
    QVERIFY(!QFile::exists(target)); // nothing made through the link
}

QTEST_MAIN(TestCommandLock)
#include "tst_commandlock.moc"
