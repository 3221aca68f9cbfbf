// test-labels: threads
// Whether the local real-time database has an application's database loaded:
// the lock file taken by the loader, seen from this and other processes, and
// what lies at the lock file's path when it is not a plain lock file.

#include "platform/rdb/CAppDbLock.h"
#include "platform/rdb/CRdbMngIntereface.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tarn_dbms::CAppDbLock;
using tarn_dbms::CRdbMngIntereface;

namespace {

// Child role: holds the lock of an application until its input closes.
int holderRole(const QStringList &args)
{
    CAppDbLock lock(args.value(0).toStdString());
    if (!lock.lock())
        return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    TestChild::waitForInputEnd();
    return 0;
}

const bool s_holderRole = (TestChild::addRole(QStringLiteral("holder"), holderRole), true);

} // namespace

class TestAppDbLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_home = new TestHome;
        QVERIFY(m_home->isValid());
    }
    void cleanupTestCase() { delete m_home; }

    void lockShowsWhileHeld()
    {
        QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
        {
            CAppDbLock lock("base");
            QVERIFY2(lock.lock(), qPrintable(lock.errorString()));
            QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
            QVERIFY(!CRdbMngIntereface::isLoadAppDb("scada"));
            QVERIFY(!CRdbMngIntereface::isLoadAppDb("BASE"));

            CAppDbLock second("base");
            QVERIFY(!second.lock());
            QVERIFY(!second.errorString().isEmpty());
            // Asking takes nothing: the holder's lock stays and asking again agrees.
            QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
            lock.unlock();
            QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
            QVERIFY(second.lock());
            QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
        }
        QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
    }

    void lockGoesWithADeadHolder()
    {
        TestChild::Process holder;
        QVERIFY(TestChild::start(holder, {QStringLiteral("holder"), QStringLiteral("base")}));
        QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
        CAppDbLock mine("base");
        QVERIFY(!mine.lock());

        ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(5000));
        QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
        QVERIFY(mine.lock());
    }

    void childrenOfTheHolderDoNotKeepIt()
    {
        CAppDbLock lock("base");
        QVERIFY(lock.lock());
        TestChild::Process child; // started while the lock is held
        QVERIFY(TestChild::start(child, {QStringLiteral("idle")}));
        lock.unlock();
        QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
        TestChild::stop(child);
    }

    void namesOutsideTheRunFolderAreRefused()
    {
        for (const std::string name : {"", "../base", "a/b", ".", "base.lock", "x y"}) {
            CAppDbLock lock(name);
            QVERIFY2(!lock.lock(), name.c_str());
            QVERIFY(!CRdbMngIntereface::isLoadAppDb(name));
        }
        // Only the lock files of the earlier tests are there.
        const QStringList files = QDir(m_home->path(QStringLiteral("run"))).entryList(QDir::Files);
        QVERIFY2(files.isEmpty() || files == QStringList{QStringLiteral("rtdb_base.lock")}, qPrintable(files.join(',')));
    }

    // Whatever lies at the lock file's path that is not a regular file is
    // refused at once: nothing waits on a FIFO, nothing follows a link.
    void strangeFilesAtTheLockPath()
    {
        const QString path = CAppDbLock::lockFilePath("base");
        const QByteArray name = QFile::encodeName(path);
        const QString target = m_home->path(QStringLiteral("elsewhere.lock"));
        auto cleanup = qScopeGuard([&] {
            QFile::remove(path);
            QFile::remove(target);
        });

        // A FIFO: the periodic check's open must not wait for a writer.
        QFile::remove(path);
        QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        std::atomic<int> answers{0};
        bool held = true;
        bool locked = true;
        std::thread asker([&] {
            held = CRdbMngIntereface::isLoadAppDb("base");
            ++answers;
            CAppDbLock lock("base");
            locked = lock.lock();
            ++answers;
        });
        QElapsedTimer waited;
        waited.start();
        while (answers < 2 && waited.elapsed() < 20000)
            QThread::msleep(20);
        if (answers < 2) {
            // Lets a blocked open return before the thread is joined.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            const int fd2 = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
            asker.join();
            ::close(fd);
            ::close(fd2);
            QFAIL("the lock file's FIFO blocked the check");
        }
        asker.join();
        QVERIFY(!held);
        QVERIFY(!locked);

        // A symbolic link, to a file that a holder has locked, and to none.
        QFile::remove(path);
        QVERIFY(QFile::link(target, path));
        CAppDbLock viaLink("base");
        QVERIFY(!viaLink.lock());
        QVERIFY2(viaLink.errorString().contains(QLatin1String("symbolic link")), qPrintable(viaLink.errorString()));
        QVERIFY2(!QFile::exists(target), "the lock followed the link and made its target");
        QVERIFY(m_home->writeFile(QStringLiteral("elsewhere.lock"), QByteArray()));
        const int targetFd = ::open(QFile::encodeName(target).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(targetFd >= 0);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        QVERIFY(::fcntl(targetFd, F_OFD_SETLK, &whole) == 0);
        QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
        ::close(targetFd);
    }

    // A lock file is made for its owner alone, whatever the umask.
    void lockFileIsMadeForItsOwner()
    {
        const QString path = CAppDbLock::lockFilePath("base");
        QFile::remove(path);
        const mode_t previous = ::umask(0);
        CAppDbLock lock("base");
        const bool locked = lock.lock();
        ::umask(previous);
        QVERIFY2(locked, qPrintable(lock.errorString()));
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }

    // A shared lock on the file stands in the way of the loader's lock, so
    // the database counts as loaded while one is held.
    void sharedHolderCounts()
    {
        const QString path = CAppDbLock::lockFilePath("base");
        QVERIFY(m_home->writeFile(QStringLiteral("run/rtdb_base.lock"), QByteArray()));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        struct flock shared {};
        shared.l_type = F_RDLCK;
        shared.l_whence = SEEK_SET;
        QVERIFY(::fcntl(fd, F_OFD_SETLK, &shared) == 0);
        CAppDbLock loader("base");
        QVERIFY(!loader.lock());
        QVERIFY(CRdbMngIntereface::isLoadAppDb("base"));
        ::close(fd);
        QVERIFY(!CRdbMngIntereface::isLoadAppDb("base"));
        QVERIFY(loader.lock());
    }

private:
    TestHome *m_home = nullptr;
};

TESTCHILD_MAIN(TestAppDbLock)
#include "tst_appdblock.moc"
