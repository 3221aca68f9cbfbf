// The operators' audit trail: whole JSON lines, rolling by size without a
// lost record, two programs appending at once, a reader that survives
// damage, the file's mode and a symlink at its name, and the users tool's
// listing.
#include "platform/log/AuditTrail.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tarn_public::AuditRecord;
using tarn_public::AuditTrail;

namespace {

// Every field is filled, so a round trip through the trail checks each one; the outcome carries
// the process name, so records stay distinct.
AuditRecord sample(const QString &process, qint64 pid = 42)
{
    AuditRecord r;
    r.source = QStringLiteral("nodedeck");
    r.operatorName = QStringLiteral("operator");
    r.permission = QStringLiteral("FUNC_NOM_SYSTEM_EXIT");
    r.action = QStringLiteral("proc.stop");
    r.node = QStringLiteral("node-a");
    r.application = QStringLiteral("scada");
    r.process = process;
    r.pid = pid;
    r.outcome = QStringLiteral("停止进程:%1成功").arg(process);
    return r;
}

// lstat reports a symbolic link's own mode rather than its target's; a missing file gives 0, which
// fails any comparison with 0640.
mode_t fileMode(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(0);
}

// An unreadable or missing file reads as empty.
QByteArray content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes straight to the file, past AuditTrail, so that tests can plant lines the trail
// itself would never produce.
bool appendRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

struct CliRun
{
    // -1 stays when the tool did not start, did not finish in time or crashed, so exit code
    // comparisons fail in those cases.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CliRun runUsersTool(const QStringList &args)
{
    CliRun r;
    QProcess p;
    // The tool is taken from the build directory and inherits this process's environment,
    // including a TestHome's NODEDECK_HOME.
    p.start(QString::fromLocal8Bit(qgetenv("NODEDECK_TEST_BINARY_DIR")) + QStringLiteral("/nodedeck-users"), args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Child role "append FILE TAG COUNT MAXBYTES": COUNT records with process
// "TAG-i", rolling at MAXBYTES, keeping every rolled file.
int appendRole(const QStringList &args)
{
    // Exit codes separate misuse (2) from a refused append (1), and both from success (0).
    if (args.size() != 4)
        return 2;
    AuditTrail trail(args.at(0));
    // The large second limit keeps every rolled file, so the reader can still find all of both
    // writers' records.
    trail.setLimits(args.at(3).toLongLong(), 100000);
    // Readiness is written and flushed before the first append.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    const int count = args.at(2).toInt();
    for (int i = 0; i < count; ++i) {
        // The pid carries the index, and the process name carries "TAG-index", so readers can
        // check both order and origin.
        if (!trail.append(sample(QStringLiteral("%1-%2").arg(args.at(1)).arg(i), i)))
            return 1;
    }
    return 0;
}

// The comma expression registers the role during static initialisation and gives the constant a
// bool value.
const bool roleAdded = (TestChild::addRole(QStringLiteral("append"), appendRole), true);

} // namespace

class TestAuditTrail : public QObject
{
    Q_OBJECT

private slots:
    void recordIsOneLineAndReadsBack();
    void rollsBySizeWithoutLosingARecord();
    void keepsOnlyTheNewestRolledFiles();
    void twoProgramsAppendingLoseAndSplitNothing();
    void readerSurvivesDamage();
    void modeUnderOpenUmask();
    void refusesSymlinkAtItsName_data();
    void refusesSymlinkAtItsName();
    void usersToolListsAndFilters();
};

void TestAuditTrail::recordIsOneLineAndReadsBack()
{
    QTemporaryDir dir;
    AuditTrail trail(dir.filePath(QStringLiteral("log/audit.log")));
    // The process name holds a newline, JSON-shaped text, a carriage return, control characters, a
    // tab and a backslash, all of which must be escaped to keep one record per line.
    AuditRecord hostile = sample(QStringLiteral("evil\n{\"action\":\"system.stop\"}\r\x1b[2J\t\\"));
    // U+2028 is included alongside a plain newline.
    hostile.outcome = QStringLiteral("line one\nline two\u2028");
    hostile.when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    QVERIFY(trail.append(hostile));
    QVERIFY(trail.append(sample(QStringLiteral("plain"))));

    const QByteArray bytes = content(trail.filePath());
    // Two records must give exactly two newlines, so none of the embedded line breaks reached the
    // file unescaped.
    QCOMPARE(bytes.count('\n'), 2);
    QVERIFY(bytes.startsWith("{\"action\":\"proc.stop\""));
    // A time that was set is written in UTC with milliseconds and a Z suffix.
    QVERIFY(bytes.contains("\"time\":\"2026-03-04T05:06:07.890Z\""));

    QVector<AuditRecord> records;
    // Starting from -1 proves that readAll writes the count itself.
    int skipped = -1;
    QVERIFY(trail.readAll(records, &skipped));
    QCOMPARE(skipped, 0);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).process, hostile.process);
    QCOMPARE(records.at(0).outcome, hostile.outcome);
    QCOMPARE(records.at(0).when, hostile.when);
    QCOMPARE(records.at(0).pid, qint64(42));
    QCOMPARE(records.at(1).process, QStringLiteral("plain"));
    // append() stamps a record that has no time with the present, in UTC.
    QCOMPARE(records.at(1).when.timeSpec(), Qt::UTC);
    QVERIFY(qAbs(records.at(1).when.secsTo(QDateTime::currentDateTimeUtc())) < 600);
}

void TestAuditTrail::rollsBySizeWithoutLosingARecord()
{
    QTemporaryDir dir;
    AuditTrail trail(dir.filePath(QStringLiteral("audit.log")));
    const qint64 limit = 1000;
    // With 1000-byte files, sixty records cannot fit in one file and must roll several times;
    // keeping 1000 rolled files loses none of them.
    trail.setLimits(limit, 1000);
    const int count = 60;
    for (int i = 0; i < count; ++i)
        QVERIFY(trail.append(sample(QStringLiteral("p%1").arg(i), i)));

    int files = 0;
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("audit.log*")}, QDir::Files)) {
        // The lock file shares the log's name prefix but is not part of the trail.
        if (name.endsWith(QLatin1String(".lock")))
            continue;
        ++files;
        const QByteArray bytes = content(dir.filePath(name));
        // Each file stays within the limit and ends on a newline, so no record is split across two
        // files.
        QVERIFY2(bytes.size() <= limit, qPrintable(name));
        QVERIFY2(bytes.endsWith('\n'), qPrintable(name));
        QCOMPARE(fileMode(dir.filePath(name)), mode_t(0640));
    }
    QVERIFY(files > 5);

    QVector<AuditRecord> records;
    int skipped = -1;
    QVERIFY(trail.readAll(records, &skipped));
    QCOMPARE(skipped, 0);
    // All sixty come back, in append order, across the rolled files.
    QCOMPARE(records.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(records.at(i).process, QStringLiteral("p%1").arg(i));

    // A record longer than the limit still goes in, into a file of its own.
    AuditRecord big = sample(QString(int(limit) * 2, QLatin1Char('x')));
    QVERIFY(trail.append(big));
    QVERIFY(trail.readAll(records, &skipped));
    QCOMPARE(records.size(), count + 1);
    QCOMPARE(records.last().process, big.process);
}

void TestAuditTrail::keepsOnlyTheNewestRolledFiles()
{
    QTemporaryDir dir;
    AuditTrail trail(dir.filePath(QStringLiteral("audit.log")));
    // 600-byte files with two kept: forty records roll far more than twice, so .2 must exist and
    // .3 must have been removed.
    trail.setLimits(600, 2);
    for (int i = 0; i < 40; ++i)
        QVERIFY(trail.append(sample(QStringLiteral("p%1").arg(i), i)));
    QVERIFY(QFile::exists(trail.filePath() + QStringLiteral(".2")));
    QVERIFY(!QFile::exists(trail.filePath() + QStringLiteral(".3")));

    QVector<AuditRecord> records;
    QVERIFY(trail.readAll(records));
    QVERIFY(!records.isEmpty());
    // The newest records, in order, up to the last one.
    QCOMPARE(records.last().process, QStringLiteral("p39"));
    // Dropped records come only from the oldest end: the pids that remain run on without a gap up
    // to the last one.
    const qint64 first = records.first().pid;
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(records.at(i).pid, qint64(first + i));
}

void TestAuditTrail::twoProgramsAppendingLoseAndSplitNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log/audit.log"));
    const int count = 300;
    TestChild::Process a;
    TestChild::Process b;
    // A small limit: the two roll the file again and again under each other.
    QVERIFY(TestChild::start(a, {QStringLiteral("append"), path, QStringLiteral("a"), QString::number(count),
                                 QStringLiteral("2000")}));
    QVERIFY(TestChild::start(b, {QStringLiteral("append"), path, QStringLiteral("b"), QString::number(count),
                                 QStringLiteral("2000")}));
    QVERIFY(a.waitForFinished(240000));
    QVERIFY(b.waitForFinished(240000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    AuditTrail trail(path);
    trail.setLimits(2000, 100000);
    QVector<AuditRecord> records;
    int skipped = -1;
    QVERIFY(trail.readAll(records, &skipped));
    QCOMPARE(skipped, 0);
    // No record is lost or torn: all 600 read back and none is skipped.
    QCOMPARE(records.size(), 2 * count);
    int nextA = 0;
    int nextB = 0;
    // The two writers' records may interleave, but each writer's records must appear in its own
    // order, without gaps.
    for (const AuditRecord &r : records) {
        if (r.process.startsWith(QLatin1String("a-")))
            QCOMPARE(r.process, QStringLiteral("a-%1").arg(nextA++));
        else
            QCOMPARE(r.process, QStringLiteral("b-%1").arg(nextB++));
    }
    QCOMPARE(nextA, count);
    QCOMPARE(nextB, count);
}

void TestAuditTrail::readerSurvivesDamage()
{
    QTemporaryDir dir;
    AuditTrail trail(dir.filePath(QStringLiteral("audit.log")));
    // Large limits keep everything in one file, so skipped lines and records can be counted
    // exactly.
    trail.setLimits(100000, 3);
    QVERIFY(trail.append(sample(QStringLiteral("first"))));
    // Garbage in the middle, an over-long line, a line of another shape.
    QVERIFY(appendRaw(trail.filePath(), "not json at all \x01\x02\n"));
    // This line is longer than MaxLineBytes.
    QVERIFY(appendRaw(trail.filePath(), "{\"time\":\"" + QByteArray(AuditTrail::MaxLineBytes, 'x') + "\"}\n"));
    // A JSON array and an object whose time cannot be parsed are both lines of the wrong shape.
    QVERIFY(appendRaw(trail.filePath(), "[1,2,3]\n{\"action\":\"x\",\"time\":\"yesterday\"}\n"));
    QVERIFY(trail.append(sample(QStringLiteral("second"))));
    // A crash in the middle of a write: the last line is torn.
    const QByteArray whole = AuditTrail::toLine(sample(QStringLiteral("torn")));
    // Half a line with no newline, as a write cut short would leave.
    QVERIFY(appendRaw(trail.filePath(), whole.left(whole.size() / 2)));

    QVector<AuditRecord> records;
    int skipped = -1;
    QVERIFY(trail.readAll(records, &skipped));
    // Five skipped: the garbage, the over-long line, the array, the bad time and the torn tail.
    QCOMPARE(skipped, 5);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).process, QStringLiteral("first"));
    QCOMPARE(records.at(1).process, QStringLiteral("second"));

    // The next record is not swallowed by the torn line.
    QVERIFY(trail.append(sample(QStringLiteral("after"))));
    QVERIFY(trail.readAll(records, &skipped));
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.last().process, QStringLiteral("after"));
    // The torn half is still counted once, and the new record adds none.
    QCOMPARE(skipped, 5);

    // A trail that does not exist yet reads as empty.
    AuditTrail none(dir.filePath(QStringLiteral("nothing/audit.log")));
    QVERIFY(none.readAll(records));
    QVERIFY(records.isEmpty());
}

void TestAuditTrail::modeUnderOpenUmask()
{
    QTemporaryDir dir;
    // With umask 0, any group-write or other bits the trail left open would show in the modes; the
    // 300-byte limit makes the second append roll.
    const mode_t old = ::umask(0);
    AuditTrail trail(dir.filePath(QStringLiteral("log/audit.log")));
    trail.setLimits(300, 3);
    bool ok = trail.append(sample(QStringLiteral("one")));
    ok = trail.append(sample(QStringLiteral("two"))) && ok; // rolls
    ::umask(old);
    QVERIFY(ok);
    QCOMPARE(fileMode(trail.filePath()), mode_t(0640));
    QCOMPARE(fileMode(trail.filePath() + QStringLiteral(".1")), mode_t(0640));
    QCOMPARE(fileMode(trail.filePath() + QStringLiteral(".lock")), mode_t(0640));
    // The current file, the rolled file and the lock file are 0640; the directory the trail made
    // is 0750.
    QCOMPARE(fileMode(dir.filePath(QStringLiteral("log"))), mode_t(0750));
}

void TestAuditTrail::refusesSymlinkAtItsName_data()
{
    QTest::addColumn<QString>("linkSuffix");
    // The link is planted once at the log's own name and once at its lock file's name.
    QTest::newRow("file") << QString();
    QTest::newRow("lock file") << QStringLiteral(".lock");
}

void TestAuditTrail::refusesSymlinkAtItsName()
{
    QFETCH(QString, linkSuffix);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(appendRaw(target, "untouched\n"));
    AuditTrail trail(dir.filePath(QStringLiteral("audit.log")));
    QVERIFY(QFile::link(target, trail.filePath() + linkSuffix));

    QVERIFY(!trail.append(sample(QStringLiteral("x"))));
    // The refused append must leave the link's target unchanged.
    QCOMPARE(content(target), QByteArray("untouched\n"));
    // Nor is it read through.
    QVector<AuditRecord> records;
    QString error;
    QVERIFY(!trail.readAll(records, nullptr, &error));
    QVERIFY(!error.isEmpty());
}

void TestAuditTrail::usersToolListsAndFilters()
{
    // The TestHome must outlive the tool runs below, which find the trail through its environment.
    TestHome home; // NODEDECK_HOME, inherited by the tool
    AuditTrail trail; // the home's trail
    AuditRecord early = sample(QStringLiteral("early"), 7);
    early.when = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    // The late record has control characters and a newline in its process name, pid -1 and an
    // empty outcome, testing how the listing escapes and fills fields.
    AuditRecord late = sample(QStringLiteral("late\x1b[31m\nfake line"), -1);
    late.when = QDateTime(QDate(2026, 2, 1), QTime(9, 30), Qt::UTC);
    late.operatorName = QStringLiteral("alice");
    late.action = QStringLiteral("permission.refused");
    late.outcome = QString();
    QVERIFY(trail.append(early));
    QVERIFY(trail.append(late));
    // An unfinished fragment at the end, reported by the tool as one damaged line.
    QVERIFY(appendRaw(trail.filePath(), "{\"torn"));

    // Each listed line is the time, the source, the action, then key=value fields; the outcome is
    // written in UTF-8.
    const QByteArray earlyLine = "2026-01-01T08:00:00.000Z nodedeck proc.stop operator=operator "
                                 "permission=FUNC_NOM_SYSTEM_EXIT node=node-a application=scada process=early "
                                 "pid=7 outcome=" + QStringLiteral("停止进程:early成功").toUtf8() + "\n";
    // Control characters appear as escapes such as \x1B and \n, a pid of -1 shows as "-", and an
    // empty outcome shows as "-".
    const QByteArray lateLine = "2026-02-01T09:30:00.000Z nodedeck permission.refused operator=alice "
                                "permission=FUNC_NOM_SYSTEM_EXIT node=node-a application=scada "
                                "process=late\\x1B[31m\\nfake line pid=- outcome=-\n";

    CliRun all = runUsersTool({QStringLiteral("audit")});
    QCOMPARE(all.exitCode, 0);
    QCOMPARE(all.out, earlyLine + lateLine);
    QVERIFY(all.err.contains("1 damaged line(s)"));

    QCOMPARE(runUsersTool({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("2026-01-15")}).out,
             lateLine);
    // A --since equal to the late record's time still includes it.
    QCOMPARE(runUsersTool({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("2026-02-01T09:30:00Z")})
                 .out,
             lateLine);
    // Ten thirty at +02:00 is 08:30 UTC: an hour before the late record and long after the early
    // one, so only the late record is listed.
    QCOMPARE(runUsersTool({QStringLiteral("audit"), QStringLiteral("--since"),
                           QStringLiteral("2026-02-01T10:30:00+02:00")})
                 .out,
             lateLine);
    QCOMPARE(runUsersTool({QStringLiteral("audit"), QStringLiteral("--operator"), QStringLiteral("operator")}).out,
             earlyLine);
    QCOMPARE(runUsersTool({QStringLiteral("audit"), QStringLiteral("--operator"), QStringLiteral("nobody")}).out,
             QByteArray());
    // An unparsable --since and a --since given to "list" both end with exit code 2.
    QCOMPARE(runUsersTool({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("soon")}).exitCode, 2);
    QCOMPARE(runUsersTool({QStringLiteral("list"), QStringLiteral("--since"), QStringLiteral("2026-01-01")}).exitCode,
             2);

    // Another trail named on the command line.
    QTemporaryDir dir;
    AuditTrail other(dir.filePath(QStringLiteral("copy.log")));
    QVERIFY(other.append(early));
    // --audit-file, given before the command, makes the tool read that file instead of the home's
    // trail.
    QCOMPARE(runUsersTool({QStringLiteral("--audit-file"), other.filePath(), QStringLiteral("audit")}).out, earlyLine);
}

TESTCHILD_MAIN(TestAuditTrail)
#include "tst_audittrail.moc"
