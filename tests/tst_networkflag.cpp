// The network flag in the control program's configuration: which entries
// get it, what stays as it was, what is refused with which log line, and
// that a write killed half-way never leaves a truncated file.

#include "app/MainWindow.h"
#include "app/NetworkFlag.h"
#include "platform/log/LogSystem.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDomDocument>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Relative to the test home: m_home->path() makes it absolute for reading, and
// NetworkFlag::updateVerifyIp is handed no path, so it must find this same file under the entered
// home.
const QString ConfigFile = QStringLiteral("conf/platform/node_conductor.xml");

// Three verify_ip entries share the placeholder: an item and a differently named element in the
// first module, and an item in the second module. The tests expect only the first module's two
// entries to change, so the second module's value shows whether a write strayed past the first
// module.
const QByteArray Config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<root>\n"
                          "  <module name=\"node_conductor\">\n"
                          "    <!-- 网络标志 -->\n"
                          "    <item key=\"verify_ip\" value=\"%1\"/>\n"
                          "    <item key=\"start_timeout\" value=\"60\"/>\n"
                          "    <other key=\"verify_ip\" value=\"%1\" note=\"x\">text</other>\n"
                          "  </module>\n"
                          "  <module name=\"second\">\n"
                          "    <item key=\"verify_ip\" value=\"%1\"/>\n"
                          "  </module>\n"
                          "</root>\n";

// Works on a copy, so Config keeps its placeholders. Every "%1" is replaced: config("0") sets all
// three verify_ip values to "0".
QByteArray config(const char *value)
{
    return QByteArray(Config).replace("%1", value);
}

// The "value" of every element with key "verify_ip" below each module, in order.
QStringList flags(const QByteArray &xml)
{
    QDomDocument doc;
    // A parse failure yields a one-entry list, so any comparison with an expected list of flags
    // fails visibly rather than matching an empty list.
    if (!doc.setContent(xml))
        return {QStringLiteral("not xml")};
    QStringList result;
    // Only direct children of the document element and their direct children are searched; each
    // hit is rendered as "module:value", e.g. "node_conductor:1".
    for (QDomElement module = doc.documentElement().firstChildElement(); !module.isNull();
         module = module.nextSiblingElement()) {
        for (QDomElement e = module.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (e.attribute(QStringLiteral("key")) == QLatin1String("verify_ip"))
                result << module.attribute(QStringLiteral("name")) + QLatin1Char(':') + e.attribute(QStringLiteral("value"));
        }
    }
    return result;
}

// Child role: writes the flag 1 once, allowed to write files of at most
// the given number of bytes (0: no limit).
int rewriteOnce(const QStringList &arguments)
{
    // QStringList::value gives an empty string past the end, and toULong of that is 0, so a
    // missing or non-numeric argument means no limit.
    const rlim_t limit = arguments.value(0).toULong();
    if (limit > 0) {
        // Soft and hard limit are the same. A write past the soft limit raises SIGXFSZ, whose
        // default action ends the process, so the parent sees a crash exit. Exit code 3 keeps a
        // failed setrlimit apart from a failed update (1).
        const struct rlimit fileSize = {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return 3;
    }
    // Flushed before the write because a process killed by a signal never flushes its stdio
    // buffers.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Exit code 0 when the update reports success, 1 when it reports failure.
    return NetworkFlag::updateVerifyIp(1) ? 0 : 1;
}

} // namespace

// Each test gets a fresh home and a started log system from init(); cleanup() undoes both in
// reverse order.
class TestNetworkFlag : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void flagGoesIntoTheFirstModule_data();
    void flagGoesIntoTheFirstModule();
    void firstChildNotAModule_data();
    void firstChildNotAModule();
    void refusedFiles_data();
    void refusedFiles();
    void killedWriteLeavesOldOrNew();
    void windowWritesTheFlagAtConstruction();

private:
    QByteArray file() const;
    QByteArray log() const;

    std::unique_ptr<TestHome> m_home;
};

void TestNetworkFlag::init()
{
    // A new home per test keeps files written by one data row from reaching the next. It is
    // entered before logging starts, and log() reads log/nodedeck.log from this same home.
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    m_home->enter();
    tarn_public::StartLogSystem("BASE", "nodedeck");
}

void TestNetworkFlag::cleanup()
{
    // Logging stops before the home it writes into is destroyed.
    tarn_public::StopLogSystem();
    m_home.reset();
}

QByteArray TestNetworkFlag::file() const
{
    QFile f(m_home->path(ConfigFile));
    // A missing or unreadable file reads as empty, so comparisons against the expected content
    // fail instead of erroring.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray TestNetworkFlag::log() const
{
    QFile f(m_home->path(QStringLiteral("log/nodedeck.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestNetworkFlag::flagGoesIntoTheFirstModule_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("before");
    // The value before is always the opposite of the value written, so an update that changed
    // nothing would fail the comparison.
    QTest::newRow("online") << 1 << QByteArray("0");
    QTest::newRow("offline") << 0 << QByteArray("1");
}

void TestNetworkFlag::flagGoesIntoTheFirstModule()
{
    QFETCH(int, value);
    QFETCH(QByteArray, before);
    QVERIFY(m_home->writeFile(ConfigFile, config(before.constData())));
    // An unusual mode (owner read/write, group read) lets the check below tell a kept mode from
    // one reset to a default. Qt also reports the owner bits as user bits because the test user
    // owns the file.
    QVERIFY(QFile::setPermissions(m_home->path(ConfigFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    QVERIFY(NetworkFlag::updateVerifyIp(value));
    const QByteArray after = file();
    const QString v = QString::number(value);
    // Both entries of node_conductor, the item and the other element, take the new value, while
    // the second module keeps the value it had before.
    QCOMPARE(flags(after), QStringList({"node_conductor:" + v, "node_conductor:" + v, "second:" + before}));

    // Everything else as it was, indented by 4.
    QVERIFY2(after.startsWith("<?xml version='1.0' encoding='UTF-8'?>\n<root>\n    <module"), after.constData());
    // The comment node survives the rewrite, UTF-8 text intact, at eight spaces for its depth.
    QVERIFY(after.contains("\n        <!-- 网络标志 -->\n"));
    QVERIFY(after.contains("value=\"60\""));
    QVERIFY(after.contains(">text</other>\n"));
    QVERIFY(after.contains("note=\"x\""));
    QDomDocument doc;
    QVERIFY(doc.setContent(after));
    // Element order is kept: start_timeout is still the second element of the first module.
    QCOMPARE(doc.documentElement().firstChildElement().firstChildElement().nextSiblingElement().attribute("key"),
             QStringLiteral("start_timeout"));
    // The file keeps its mode and no temporary file stays behind.
    QCOMPARE(QFile::permissions(m_home->path(ConfigFile)),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    // Hidden files are searched too, so a leftover temporary whose name starts with a dot also
    // fails the test.
    QCOMPARE(QDir(m_home->path(QStringLiteral("conf/platform"))).entryList({"*.tmp"}, QDir::Files | QDir::Hidden),
             QStringList());
}

void TestNetworkFlag::firstChildNotAModule_data()
{
    QTest::addColumn<QByteArray>("xml");
    // Each row parses as XML but is expected to be refused silently: updateVerifyIp returns false,
    // the file stays byte-for-byte the same, and nothing mentioning updateVerifyIp is logged. The
    // comment row shows that a comment ahead of the module counts as the first child.
    QTest::newRow("other element first")
        << QByteArray("<root><other/><module><item key=\"verify_ip\" value=\"0\"/></module></root>");
    QTest::newRow("comment first")
        << QByteArray("<root><!-- c --><module><item key=\"verify_ip\" value=\"0\"/></module></root>");
    QTest::newRow("no verify_ip entry") << QByteArray("<root><module><item key=\"other\" value=\"0\"/></module></root>");
    QTest::newRow("empty root") << QByteArray("<root/>");
}

void TestNetworkFlag::firstChildNotAModule()
{
    QFETCH(QByteArray, xml);
    QVERIFY(m_home->writeFile(ConfigFile, xml));
    QVERIFY(!NetworkFlag::updateVerifyIp(1));
    QCOMPARE(file(), xml);
    QVERIFY2(!log().contains("updateVerifyIp"), log().constData());
}

void TestNetworkFlag::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    // The kinds "missing", "symlink" and "fifo" are set up specially; any other kind is written as
    // the file's literal content. The %1 in each expected log line is filled with the absolute
    // path.
    QTest::newRow("missing") << "missing" << "updateVerifyIp(): 文件打开失败,路径:[%1]";
    QTest::newRow("symlink") << "symlink" << "updateVerifyIp(): 文件打开失败,路径:[%1]";
    QTest::newRow("fifo") << "fifo" << "updateVerifyIp(): 文件打开失败,路径:[%1]";
    QTest::newRow("not xml") << "<root><module>" << "updateVerifyIp(): 文件读取失败,路径:[%1]";
    // A document declaring an internal entity is expected to be refused as unreadable rather than
    // having the entity expanded.
    QTest::newRow("dtd") << "<!DOCTYPE root [<!ENTITY a \"1\">]><root><module><item key=\"verify_ip\" value=\"&a;\"/>"
                            "</module></root>"
                         << "updateVerifyIp(): 文件读取失败,路径:[%1]";
    QTest::newRow("wrong document element")
        << "<config><module><item key=\"verify_ip\" value=\"0\"/></module></config>"
        << "updateVerifyIp(): 文件内容错误,不包含[root],路径:[%1]";
}

void TestNetworkFlag::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);
    const QString path = m_home->path(ConfigFile);
    const QString target = m_home->path(QStringLiteral("conf/platform/target.xml"));
    // The home provides the config file, so this removal must succeed, and the "missing" row then
    // really has no file.
    QVERIFY(QFile::remove(path));
    if (kind == QLatin1String("symlink")) {
        QVERIFY(m_home->writeFile(QStringLiteral("conf/platform/target.xml"), config("0")));
        // The link points at a valid config holding 0. The row expects an open failure, the link
        // left a link, and the target unchanged.
        QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("fifo")) {
        // With no writer on the FIFO, the row still expects the open-failure line, so the call has
        // to return rather than wait.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind != QLatin1String("missing")) {
        QVERIFY(m_home->writeFile(ConfigFile, kind.toUtf8()));
    }
    // Taken before the call so that existence can be compared afterwards.
    const QFileInfo before(path);

    QVERIFY(!NetworkFlag::updateVerifyIp(1));
    QVERIFY2(log().contains(line.arg(path).toUtf8()), log().constData());
    const QFileInfo after(path);
    QCOMPARE(after.exists(), before.exists());
    if (kind == QLatin1String("symlink")) {
        QVERIFY(after.isSymLink());
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), config("0"));
    } else if (before.isFile()) {
        QCOMPARE(file(), kind.toUtf8());
    }
}

void TestNetworkFlag::killedWriteLeavesOldOrNew()
{
    // The child may write fewer bytes than the file needs: the kernel kills
    // it (SIGXFSZ) in the middle of writing the new content.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n<module name=\"node_conductor\">\n"
                     "<item key=\"verify_ip\" value=\"0\"/>\n";
    // At roughly 67 bytes per filler line, 3000 of them make a file of about 200 KB, large enough
    // for a size limit to strike in the middle of the write.
    const int fillers = 3000;
    for (int i = 0; i < fillers; ++i)
        xml += "<item key=\"filler" + QByteArray::number(i) + "\" value=\"some value to make the file longer\"/>\n";
    xml += "</module>\n</root>\n";
    QVERIFY(m_home->writeFile(ConfigFile, xml));

    TestChild::Process child;
    // The limit is half the old size. The new content is about as long, so the child dies about
    // halfway through. Finding the old file whole then shows that the killed write never touched
    // the original in place.
    QVERIFY(TestChild::start(child, {QStringLiteral("rewrite"), QString::number(xml.size() / 2)}));
    QVERIFY(child.waitForFinished(30000));
    // A crash exit, not a normal exit code, shows that the limit really killed the child.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(file(), xml); // the old file, whole

    // Unhindered, the child writes the new file whole.
    QVERIFY(TestChild::start(child, {QStringLiteral("rewrite"), QStringLiteral("0")}));
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QDomDocument doc;
    QVERIFY(doc.setContent(file()));
    const QDomElement module = doc.documentElement().firstChildElement();
    // QDomDocument drops whitespace-only text by default, so the child nodes are the 3000 fillers
    // plus the verify_ip item.
    QCOMPARE(module.childNodes().count(), fillers + 1);
    QCOMPARE(module.firstChildElement().attribute(QStringLiteral("value")), QStringLiteral("1"));
}

void TestNetworkFlag::windowWritesTheFlagAtConstruction()
{
    // A value of 7 is neither 0 nor 1, so the window's write is visible whichever state it finds.
    QVERIFY(m_home->writeFile(ConfigFile, config("7")));
    MainWindow window(true);
    // The network state of the test machine is not known, so the expected value comes from the
    // window's own checkNetOnline().
    const QString expected = window.checkNetOnline() ? QStringLiteral("1") : QStringLiteral("0");
    QCOMPARE(flags(file()), QStringList({"node_conductor:" + expected, "node_conductor:" + expected, "second:7"}));
}

int main(int argc, char *argv[])
{
    // The role is registered before runIfChild, so a process started as "rewrite" runs rewriteOnce
    // and exits before any QApplication or test exists. A negative result means this is the
    // parent.
    TestChild::addRole(QStringLiteral("rewrite"), rewriteOnce);
    const int childResult = TestChild::runIfChild(argc, argv);
    if (childResult >= 0)
        return childResult;
    // A full QApplication rather than a GUI-less one, because one test builds a MainWindow.
    QApplication app(argc, argv);
    TestNetworkFlag tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_networkflag.moc"
