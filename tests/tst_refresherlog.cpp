// The run-state refresher's log when many processes of the tables cannot be
// measured: every failure is logged once, escaped and bounded, not every period.

#include "supervision/BrushDataThread.h"
#include "model/DataMng.h"
#include "platform/log/FailureLogFilter.h"
#include "platform/log/LogSystem.h"
#include "platform/rdb/CAppDbLock.h"
#include "platform/rdb/CRdbNetApi.h"
#include "platform/util/PlatformHome.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <climits>

#include <unistd.h>

class TestRefresherLog : public QObject
{
    Q_OBJECT

private slots:
    void repeatedFailuresLoggedOncePerChange();
    void filterLogsOncePerChange();
};

namespace {

// Rows of processes of this node that do not exist (pids near INT_MAX).
bool addGhosts(int count, int nameLength, const QString &host)
{
    {
        tarn_dbms::CRdbNetApi api; // makes the tables
        api.connect(1, 1);
        tarn_idlfile::RdbRet ret;
        api.queryTotal("sys_run_proc_info", {"app_id"}, ret, false, false);
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ghosts"));
        db.setDatabaseName(tarn_public::PlatformHome::runDir() + QStringLiteral("/rtdb.sqlite"));
        ok = db.open() && db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO sys_run_proc_info (app_id, node_name, proc_name, proc_param, proc_id, "
                                     "is_startup, to_quit, is_quit, is_master, is_slave) VALUES (1, ?, ?, '', ?, 1, 0, 0, 1, 0)"));
        for (int i = 0; ok && i < count; ++i) {
            // Every tenth name is long and tries to forge a line of its own.
            const QString name = i % 10 == 0
                ? QStringLiteral("p%1\n2026-12-16 11:00:00.000 ERROR forged ").arg(i) + QString(nameLength, QLatin1Char('x'))
                : QStringLiteral("p%1").arg(i);
            query.addBindValue(host);
            query.addBindValue(name);
            query.addBindValue(qlonglong(INT_MAX - i));
            ok = query.exec();
            if (!ok)
                qWarning("%s", qPrintable(query.lastError().text()));
        }
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ghosts"));
    return ok;
}

} // namespace

void TestRefresherLog::repeatedFailuresLoggedOncePerChange()
{
    TestHome home;
    QVERIFY(home.isValid());
    home.enter();
    // The run-state tables are reached only while the base database is loaded.
    tarn_dbms::CAppDbLock baseLock("base");
    QVERIFY(baseLock.lock());
    DataMng *data = DataMng::instance();
    const int rows = 3000;
    QVERIFY(addGhosts(rows, 5000, data->getHostName()));

    tarn_public::StartLogSystem("BASE", "nodedeck");
    {
        BrushDataThread refresher;
        refresher.init_rdb(data->getLocalDomainId(), 1);
        QCOMPARE(refresher.beforeExecute(), 0);
        for (int period = 0; period < 4; ++period)
            refresher.execute();
    }
    tarn_public::StopLogSystem();
    DataMng::release();

    QFile log(home.path(QStringLiteral("log/nodedeck.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    int memoryLines = 0, cpuLines = 0, forgedStarts = 0;
    qint64 longest = 0;
    for (const QByteArray &line : log.readAll().split('\n')) {
        memoryLines += line.contains("获取进程内存失败");
        cpuLines += line.contains("获取cpu失败");
        forgedStarts += line.startsWith("2026-12-16 11:00:00.000 ERROR forged");
        longest = qMax<qint64>(longest, line.size());
    }
    QCOMPARE(memoryLines, rows); // the first period only
    QCOMPARE(cpuLines, rows);
    QCOMPARE(forgedStarts, 0);
    QVERIFY2(longest < 1024, qPrintable(QString::number(longest)));
}

void TestRefresherLog::filterLogsOncePerChange()
{
    tarn_public::FailureLogFilter filter;
    QVERIFY(filter.shouldLog(7, "a", -3));
    QVERIFY(!filter.shouldLog(7, "a", -3));
    filter.newRound();
    QVERIFY(!filter.shouldLog(7, "a", -3));   // the same failure, the next period
    QVERIFY(filter.shouldLog(7, "a", -2));    // another error
    QVERIFY(filter.shouldLog(7, "b", -2));    // another process at that id
    filter.succeeded(7);
    QVERIFY(filter.shouldLog(7, "b", -2));    // fails again after it worked
    QVERIFY(filter.shouldLog(8, "c", -3));
    filter.newRound();
    QVERIFY(!filter.shouldLog(8, "c", -3));
    filter.newRound();                         // 7 not reported for a whole round: forgotten
    QCOMPARE(filter.size(), std::size_t(1));
    QVERIFY(filter.shouldLog(7, "b", -2));
}

QTEST_GUILESS_MAIN(TestRefresherLog)
#include "tst_refresherlog.moc"
