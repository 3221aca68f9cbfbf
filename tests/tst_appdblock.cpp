// Whether the local real-time database has an application's database loaded:
// the lock file taken by the loader, seen from this and other processes.

#include "platform/rdb/CAppDbLock.h"
#include "platform/rdb/CRdbMngIntereface.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QtTest>

#include <csignal>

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

private:
    TestHome *m_home = nullptr;
};

TESTCHILD_MAIN(TestAppDbLock)
#include "tst_appdblock.moc"
