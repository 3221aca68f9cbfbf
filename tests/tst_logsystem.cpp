// test-labels: threads
// The logging service: early lines, the file, several threads, the macros.

#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

// Each test makes its own TestHome and starts and stops the log system itself; the log file is
// log/nodedeck.log under that home.
class TestLogSystem : public QObject
{
    Q_OBJECT

private slots:
    void linesBeforeStartReachTheFile();
    void severalThreads();
    void modesWhateverTheUmask();
    void symlinkAtLogFileNotFollowed();
    void descriptorClosedOnExec();
    void forgedLinesStayOneLine_data();
    void forgedLinesStayOneLine();
    void logTextEscapes_data();
    void logTextEscapes();
};

static mode_t modeOf(const QString &path)
{
    struct stat st {};
    // lstat returns the mode of a link itself, not of its target. Masking with 07777 drops the
    // file type and keeps the permission and special bits. A missing path gives 0, which no
    // expected mode equals.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

static QByteArray readLog(const TestHome &home)
{
    QFile f(home.path("log/nodedeck.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestLogSystem::linesBeforeStartReachTheFile()
{
    TestHome home;
    // Logged before StartLogSystem. The test expects this line to reach the file ahead of the
    // later one, so lines from before the start are kept and written once the file opens.
    LOG_INFO("本机一共需要启动%d个进程.", 7);
    tarn_public::StartLogSystem("BASE", "nodedeck");
    LOG_ERROR("updateVerifyIp(): 文件打开失败,路径:[%s]", "/x/y.xml");
    LOG_DEBUG("value %s", "debug");
    tarn_public::StopLogSystem();

    bool available = true;
    // After StopLogSystem the logger reports itself unavailable through its out parameter, and
    // later lines are dropped.
    tarn_public::getLogger(available);
    QVERIFY(!available);
    LOG_ERROR("after stop"); // dropped without harm

    const QByteArray log = readLog(home);
    const int early = log.indexOf(QString::fromUtf8("本机一共需要启动7个进程.").toUtf8());
    const int later = log.indexOf(QString::fromUtf8("文件打开失败,路径:[/x/y.xml]").toUtf8());
    QVERIFY2(early >= 0 && later > early, log.constData());
    // The macros add the source file name, the function name and the level to each line.
    QVERIFY(log.contains("tst_logsystem.cpp"));
    QVERIFY(log.contains("linesBeforeStartReachTheFile"));
    QVERIFY(log.contains("ERROR"));
    QVERIFY(log.contains("value debug"));
    QVERIFY(!log.contains("after stop"));
}

void TestLogSystem::severalThreads()
{
    TestHome home;
    tarn_public::StartLogSystem("BASE", "nodedeck");
    std::vector<std::thread> threads;
    // Four threads of 250 lines each make 1000 lines. A lost line, or two lines run together into
    // one, lowers the count below 1000.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                LOG_INFO("thread %d line %d", t, i);
        });
    for (auto &th : threads)
        th.join();
    tarn_public::StopLogSystem();

    const QList<QByteArray> lines = readLog(home).split('\n');
    int count = 0;
    for (const QByteArray &line : lines)
        if (line.contains(" line "))
            ++count;
    QCOMPARE(count, 1000);
}

void TestLogSystem::modesWhateverTheUmask()
{
    TestHome home;
    QVERIFY(QDir(home.path("log")).removeRecursively());
    // A zero umask would leave every mode open, so the checks show the service setting the modes
    // itself.
    const mode_t saved = ::umask(0);
    tarn_public::StartLogSystem("BASE", "nodedeck");
    LOG_INFO("mode check");
    tarn_public::StopLogSystem();
    ::umask(saved);
    QCOMPARE(modeOf(home.path("log")), mode_t(0750));
    QCOMPARE(modeOf(home.path("log/nodedeck.log")), mode_t(0640));

    // A file left open to everybody is closed again, a folder loses its write bits for others.
    QVERIFY(::chmod(QFile::encodeName(home.path("log")).constData(), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(home.path("log/nodedeck.log")).constData(), 0666) == 0);
    tarn_public::StartLogSystem("BASE", "nodedeck");
    tarn_public::StopLogSystem();
    // A folder at 0777 only loses group and other write bits and ends at 0755; the file is set
    // back to 0640 in full.
    QCOMPARE(modeOf(home.path("log")), mode_t(0755));
    QCOMPARE(modeOf(home.path("log/nodedeck.log")), mode_t(0640));
    // The restart kept the earlier line, so the file is not truncated when it opens.
    QVERIFY(readLog(home).contains("mode check"));
}

void TestLogSystem::symlinkAtLogFileNotFollowed()
{
    TestHome home;
    const QString victim = home.path("conf/platform/victim.txt");
    QVERIFY(home.writeFile("conf/platform/victim.txt", "untouched\n"));
    // Puts a symlink at the log file's name that points at another file.
    QVERIFY(QFile::link(victim, home.path("log/nodedeck.log")));
    tarn_public::StartLogSystem("BASE", "nodedeck");
    LOG_ERROR("written through a link");
    tarn_public::StopLogSystem();
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The target is unchanged and the link is still in place.
    QCOMPARE(f.readAll(), QByteArray("untouched\n"));
    QVERIFY(QFileInfo(home.path("log/nodedeck.log")).isSymLink());

    // A FIFO at the name does not hang the start either.
    QVERIFY(QFile::remove(home.path("log/nodedeck.log")));
    // This part has no assertions: the test only has to finish, since opening a FIFO for writing
    // with no reader can block.
    QCOMPARE(::mkfifo(QFile::encodeName(home.path("log/nodedeck.log")).constData(), 0600), 0);
    tarn_public::StartLogSystem("BASE", "nodedeck");
    LOG_ERROR("into a fifo");
    tarn_public::StopLogSystem();
}

// Programs the launcher starts must not inherit the log file.
void TestLogSystem::descriptorClosedOnExec()
{
    TestHome home;
    tarn_public::StartLogSystem("BASE", "nodedeck");
    LOG_INFO("open");
    // Canonical path, so it can be compared with the link targets under /proc/self/fd (Linux
    // only).
    const QString logPath = QFileInfo(home.path("log/nodedeck.log")).canonicalFilePath();
    int found = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget() != logPath)
            continue;
        ++found;
        const int flags = ::fcntl(fd.fileName().toInt(), F_GETFD);
        // FD_CLOEXEC must be set on each descriptor of the log file.
        QVERIFY2(flags >= 0 && (flags & FD_CLOEXEC), qPrintable(fd.fileName()));
    }
    tarn_public::StopLogSystem();
    // Exactly one descriptor is open on the log file.
    QCOMPARE(found, 1);
}

// A process name from the run-state tables that tries to forge a log line.
void TestLogSystem::forgedLinesStayOneLine_data()
{
    QTest::addColumn<bool>("throughLogText");
    QTest::newRow("through logText") << true;
    QTest::newRow("raw argument") << false; // the service escapes what a caller forgot
}

void TestLogSystem::forgedLinesStayOneLine()
{
    QFETCH(bool, throughLogText);
    TestHome home;
    tarn_public::StartLogSystem("BASE", "nodedeck");
    // The value holds a newline followed by a whole fake log line, then a carriage return and a
    // terminal escape sequence.
    const std::string name = "proc\n2026-12-16 11:00:00.000 ERROR [1] x.cpp:1 f - forged\r\x1b[2J";
    if (throughLogText)
        LOG_ERROR("获取cpu失败!name:[%s]", tarn_public::logText(name).c_str());
    else
        LOG_ERROR("获取cpu失败!name:[%s]", name.c_str());
    const std::string huge(100000, 'x');
    // A 100000-character value, used to check the length bound.
    LOG_ERROR("long:[%s]", throughLogText ? tarn_public::logText(huge).c_str() : huge.c_str());
    tarn_public::StopLogSystem();

    const QList<QByteArray> lines = readLog(home).split('\n');
    int forged = 0;
    for (const QByteArray &line : lines) {
        if (line.contains("x.cpp:1 f - forged")) {
            ++forged;
            // The forged text must stay on the same line as the real prefix, with its newline
            // written as the two characters backslash and n.
            QVERIFY2(line.contains("获取cpu失败!name:[proc\\n2026"), line.constData());
            QVERIFY(!line.contains('\r') && !line.contains('\x1b'));
        }
        // Holds for every line, including the raw-argument row, so the service bounds a line's
        // length even when the caller did not.
        QVERIFY2(line.size() < 16 * 1024, "a logged value is not bounded");
    }
    // Exactly one line holds the forged text, so it never started a line of its own.
    QCOMPARE(forged, 1);
}

void TestLogSystem::logTextEscapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("plain") << QByteArray("rtdb_daemon") << QByteArray("rtdb_daemon");
    QTest::newRow("chinese") << QByteArray("实时库") << QByteArray("实时库");
    QTest::newRow("line ends and tab") << QByteArray("a\nb\r\tc") << QByteArray("a\\nb\\r\\tc");
    QTest::newRow("backslash") << QByteArray("a\\nb") << QByteArray("a\\\\nb");
    // Control bytes appear as \x with two upper-case hex digits.
    QTest::newRow("escape and delete") << QByteArray("\x1b[0m\x7f") << QByteArray("\\x1B[0m\\x7F");
    QTest::newRow("NEL, line separator, direction override")
        << QByteArray("a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xae") << QByteArray("a\\u0085b\\u2028c\\u202E");
    // Each byte that is not valid UTF-8 is escaped on its own.
    QTest::newRow("invalid utf-8") << QByteArray("a\xff\xc0\x8a") << QByteArray("a\\xFF\\xC0\\x8A");
    // A value of exactly 256 characters is kept whole.
    QTest::newRow("exactly 256") << QByteArray(256, 'y') << QByteArray(256, 'y');
    QTest::newRow("cut after 256 characters")
        << QByteArray("中").repeated(300) << QByteArray("中").repeated(256) + "…[900 bytes]";
}

void TestLogSystem::logTextEscapes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, logged);
    QCOMPARE(QByteArray::fromStdString(tarn_public::logText(text.toStdString())), logged);
    // Called once with a std::string and once with the QByteArray itself; both must give the same
    // text.
    QCOMPARE(QByteArray::fromStdString(tarn_public::logText(text)), logged);
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLogSystem)
#include "tst_logsystem.moc"
