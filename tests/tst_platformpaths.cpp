// File locations inside the platform home, the configuration parser and the
// configured language.

#include "platform/rdb/CAppDbLock.h"
#include "platform/rdb/CRdbNetApi.h"
#include "platform/util/CCommonConfigParse.h"
#include "platform/util/CFileStyle.h"
#include "platform/util/CFileUtil.h"
#include "platform/util/PlatformConfig.h"
#include "platform/util/PlatformHome.h"
#include "tests/support/TestHome.h"
#include "platform/util/CProcUtil.h"

#include "platform/util/PlatformSettings.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarn_public;

// The test object holds no state. Each function builds its own TestHome or QTemporaryDir, so the
// rows do not see each other's files.
class TestPlatformPaths : public QObject
{
    Q_OBJECT

private slots:
    void binFiles_data();
    void binFiles();
    void binFileOutPath();
    void configAndResourceFiles();
    void styleFile();
    void homeFromExecutableWithoutVariable();
    void parser_data();
    void parser();
    void parserClearsValueOfMissingKey();
    void parserRefusesHostileFiles_data();
    void parserRefusesHostileFiles();
    void settingsReadOncePerBatch();
    void demoHomeModesWhateverTheUmask();
    void runFolderModeWhateverTheUmask();
    void language();
    void waitingStartIsBounded();
};

// Converts the std::string results of the platform API to QString as UTF-8 so they can be compared
// with TestHome::path().
static QString s(const std::string &v)
{
    return QString::fromUtf8(v.c_str());
}

// The rows show the lookup rules. A .bat name is answered with the .sh file of the same base name.
// A file that really is named .bat is not found. Names with a directory part, "..", an empty name
// or "." all give an empty result.
void TestPlatformPaths::binFiles_data()
{
    QTest::addColumn<QString>("present");   // file created in bin/x64 ("" for none)
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected");  // file name expected under bin/x64, "" for not found

    // Names the demo home does not install itself.
    QTest::newRow("program") << "probe_tool" << "probe_tool" << "probe_tool";
    QTest::newRow("missing") << "" << "probe_tool" << "";
    QTest::newRow("windows script name") << "probe_viewer.sh" << "probe_viewer.bat" << "probe_viewer.sh";
    QTest::newRow("script kept as .bat is not looked up") << "probe_kept.bat" << "probe_kept.bat" << "";
    QTest::newRow("climbing out") << "probe_tool" << "../x64/probe_tool" << "";
    QTest::newRow("directory part") << "probe_tool" << "x64/probe_tool" << "";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("directory is not a file") << "" << "." << "";
}

void TestPlatformPaths::binFiles()
{
    QFETCH(QString, present);
    QFETCH(QString, asked);
    QFETCH(QString, expected);

    TestHome home;
    QVERIFY(home.isValid());
    // An empty "present" means the row creates nothing in bin/x64.
    if (!present.isEmpty())
        QVERIFY(home.writeFile("bin/x64/" + present, "#!/bin/sh\n"));

    // getPathOfBinFile answers a failed lookup with an empty string, which is what the empty
    // "expected" rows compare against.
    const QString found = s(CFileUtil::getPathOfBinFile(asked.toStdString()));
    if (expected.isEmpty())
        QCOMPARE(found, QString());
    else
        QCOMPARE(found, home.path("bin/x64/" + expected));
}

void TestPlatformPaths::binFileOutPath()
{
    TestHome home;
    QVERIFY(home.writeFile("bin/x64/probe_tool", "x"));
    // Seeded with "stale" so the test can tell that the out parameter is written and not left
    // alone. On a hit it receives the returned path; on a miss it is emptied.
    std::string out = "stale";
    const std::string path = CFileUtil::getPathOfBinFile("probe_tool", &out);
    QCOMPARE(out, path);
    QVERIFY(!path.empty());
    CFileUtil::getPathOfBinFile("nothing_here", &out);
    QVERIFY(out.empty());
    // No program suffix is expected on this platform.
    QCOMPARE(CFileUtil::getProcSuffix(), "");
}

void TestPlatformPaths::configAndResourceFiles()
{
    TestHome home;
    // getPathOfCfgFile only builds conf/<group>/<name>: none.xml gets a path even though no such
    // file is written.
    QCOMPARE(s(CFileUtil::getPathOfCfgFile("nodedeck.json", "product")), home.path("conf/product/nodedeck.json"));
    QCOMPARE(s(CFileUtil::getPathOfCfgFile("none.xml", "platform")), home.path("conf/platform/none.xml"));

    QVERIFY(home.writeFile("res/product/nodedeck/translate/en.qm", "plain"));
    // getPathOfResFile checks the disk. With only res/product/<name> present it returns that file,
    // even though "zh" is asked for.
    QCOMPARE(s(CFileUtil::getPathOfResFile("nodedeck/translate/en.qm", "product", "zh")),
             home.path("res/product/nodedeck/translate/en.qm"));
    // A language-specific copy comes first.
    QVERIFY(home.writeFile("res/product/zh/nodedeck/translate/en.qm", "localised"));
    QCOMPARE(s(CFileUtil::getPathOfResFile("nodedeck/translate/en.qm", "product", "zh")),
             home.path("res/product/zh/nodedeck/translate/en.qm"));
    // A resource that does not exist, a name climbing out with "..", or an absolute path all give
    // an empty string.
    QCOMPARE(s(CFileUtil::getPathOfResFile("nodedeck/translate/fr.qm", "product", "zh")), QString());
    QCOMPARE(s(CFileUtil::getPathOfResFile("../product/nodedeck/translate/en.qm", "product", "zh")), QString());
    QCOMPARE(s(CFileUtil::getPathOfResFile("/etc/passwd", "product", "zh")), QString());
}

void TestPlatformPaths::styleFile()
{
    TestHome home;
    // The light theme's file is found at res/<group>/style/<theme>/<name> without this test
    // writing it. A theme with no such file, or a theme of "..", gives an empty string.
    QCOMPARE(s(CFileStyle::getPathOfStyleFile("nodedeck.qss", "product", "light")),
             home.path("res/product/style/light/nodedeck.qss"));
    QCOMPARE(s(CFileStyle::getPathOfStyleFile("nodedeck.qss", "product", "dark")), QString());
    QCOMPARE(s(CFileStyle::getPathOfStyleFile("nodedeck.qss", "product", "..")), QString());
}

void TestPlatformPaths::homeFromExecutableWithoutVariable()
{
    // The variable is put back only if it was set, so a run that started without it also ends
    // without it.
    const QByteArray saved = qgetenv(PlatformHome::EnvVar);
    qunsetenv(PlatformHome::EnvVar);
    const QString exeDir = s(CFileUtil::getCurModuleDir());
    QCOMPARE(exeDir, QCoreApplication::applicationDirPath());
    // Without the variable, the root is two levels above the executable's directory. For example,
    // <root>/bin/x64/test gives <root>, and the model directory lies under <root>/data.
    QCOMPARE(PlatformHome::root(), QDir::cleanPath(exeDir + "/../.."));
    QCOMPARE(PlatformHome::modelDir(), QDir::cleanPath(exeDir + "/../../data/sys_model_info"));
    if (!saved.isNull())
        qputenv(PlatformHome::EnvVar, saved);
}

void TestPlatformPaths::parser_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("loadStatus");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("value");

    // Lookups are made under setup_config only, so the isMain inside <other> never answers. isDb
    // appears twice there, and the later value, 2, wins. isMain's surrounding spaces are trimmed,
    // and the empty <isWeb/> gives "".
    const QByteArray good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n <!-- installer -->\n"
        " <setup_config>\n  <isMain> 1 </isMain>\n  <isDb>0</isDb>\n  <isWeb/>\n"
        "  <software_name_zh>监控平台</software_name_zh>\n  <isDb>2</isDb>\n </setup_config>\n"
        " <other><isMain>9</isMain></other>\n</config>\n";
    QTest::newRow("trimmed value") << good << 0 << "isMain" << 0 << "1";
    QTest::newRow("later duplicate wins") << good << 0 << "isDb" << 0 << "2";
    QTest::newRow("empty element") << good << 0 << "isWeb" << 0 << "";
    QTest::newRow("utf-8 text") << good << 0 << "software_name_zh" << 0 << QString::fromUtf8("监控平台");
    // The text of nested elements and CDATA is joined and then trimmed: " /a" + "/c" + "/d&" + " "
    // gives "/a/c/d&".
    QTest::newRow("text of what lies inside a key")
        << QByteArray("<config><setup_config><MainPath> /a<b>/c</b><![CDATA[/d&]]> </MainPath></setup_config></config>")
        << 0 << "MainPath" << 0 << "/a/c/d&";
    QTest::newRow("predefined and character entities")
        << QByteArray("<config><setup_config><k>&lt;&amp;&#x4e2d;</k></setup_config></config>") << 0 << "k" << 0
        << QString::fromUtf8("<&中");
    // A load status other than 0 makes every later lookup return NotLoaded with an empty value,
    // whether the file is malformed (ParseError) or absent (FileNotFound).
    QTest::newRow("missing key") << good << 0 << "MainPath" << int(CCommonConfigParse::KeyNotFound) << "";
    QTest::newRow("malformed") << QByteArray("<config><setup_config><isMain>1</setup_config>") << int(CCommonConfigParse::ParseError)
                               << "isMain" << int(CCommonConfigParse::NotLoaded) << "";
    QTest::newRow("missing file") << QByteArray() << int(CCommonConfigParse::FileNotFound) << "isMain"
                                  << int(CCommonConfigParse::NotLoaded) << "";
}

void TestPlatformPaths::parser()
{
    QFETCH(QByteArray, content);
    QFETCH(int, loadStatus);
    QFETCH(QString, key);
    QFETCH(int, status);
    QFETCH(QString, value);

    QTemporaryDir dir;
    const QString path = dir.path() + "/setup_config.xml";
    // A null content, not an empty one, is the "missing file" row: nothing is written at that
    // path.
    if (!content.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    CCommonConfigParse parser;
    QCOMPARE(parser.load(path.toStdString()), loadStatus);
    // Seeded with "stale" so each row proves the value is overwritten, emptied on the failing
    // rows.
    std::string got = "stale";
    QCOMPARE(parser.getStringValue("setup_config", key.toStdString(), got), status);
    QCOMPARE(s(got), value);
}

void TestPlatformPaths::parserClearsValueOfMissingKey()
{
    // Keys are read one after another into the same string: a missing key
    // must not hand on the value of the previous one.
    QTemporaryDir dir;
    QFile f(dir.path() + "/c.xml");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<config><setup_config><isMain>1</isMain></setup_config></config>");
    f.close();
    CCommonConfigParse parser;
    // load returns 0 on success.
    QCOMPARE(parser.load(f.fileName().toStdString()), 0);
    std::string value;
    parser.getStringValue("setup_config", "isMain", value);
    QCOMPARE(value, std::string("1"));
    parser.getStringValue("setup_config", "isWeb", value);
    QCOMPARE(value, std::string());
    // An unknown section clears the value just as an unknown key does.
    parser.getStringValue("no_section", "isMain", value);
    QCOMPARE(value, std::string());
}

// Settings files that would cost the launcher its stack, its memory or its
// time are refused as a whole, quickly, and leave no values.
void TestPlatformPaths::parserRefusesHostileFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("special"); // "symlink", "fifo" or empty: a plain file

    const QByteArray key = "<setup_config><isMain>1</isMain></setup_config>";
    // a is 64 characters, b holds 64 copies of a (4096), and c holds 64 copies of b (262144). The
    // three &c; in isMain would therefore expand to 786432 characters.
    QByteArray lol = "<!DOCTYPE config [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    lol += "<!ENTITY b \"" + QByteArray("&a;").repeated(64) + "\">";
    lol += "<!ENTITY c \"" + QByteArray("&b;").repeated(64) + "\">]>";
    QTest::newRow("entity expansion") << lol + "<config><setup_config><isMain>" + QByteArray("&c;").repeated(3)
                                             + "</isMain></setup_config></config>"
                                      << QString();
    // Even a DOCTYPE with no entities is refused, so the expansion row is stopped before any
    // entity is read.
    QTest::newRow("any document type declaration")
        << QByteArray("<!DOCTYPE config><config>" + key + "</config>") << QString();
    // 30000 open elements inside one another, closed in reverse order.
    QTest::newRow("nested 30000 deep")
        << QByteArray("<config>" + key + QByteArray("<a>").repeated(30000) + QByteArray("</a>").repeated(30000) + "</config>")
        << QString();
    // A value one character over MaxValueChars; the isMain before it is well formed, yet the whole
    // file is refused.
    QTest::newRow("value too long")
        << QByteArray("<config>" + key + "<setup_config><MainPath>" + QByteArray(CCommonConfigParse::MaxValueChars + 1, 'x')
                      + "</MainPath></setup_config></config>")
        << QString();
    // MaxFileBytes spaces inside a comment, plus the markup around them, push the file past
    // MaxFileBytes while it stays well formed.
    QTest::newRow("file too large")
        << QByteArray("<config>" + key + "<!--" + QByteArray(CCommonConfigParse::MaxFileBytes, ' ') + "--></config>")
        << QString();
    // The link's target is a well-formed file, so a refusal here comes from the link itself, not
    // from what it points to. The FIFO row writes no content and makes the path with mkfifo
    // instead. Opening a FIFO for reading with no writer can block.
    QTest::newRow("symbolic link to a good file") << QByteArray("<config>" + key + "</config>") << "symlink";
    QTest::newRow("fifo") << QByteArray() << "fifo";
}

void TestPlatformPaths::parserRefusesHostileFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, special);

    QTemporaryDir dir;
    const QString path = dir.path() + "/setup_config.xml";
    const QString real = dir.path() + "/real.xml";
    if (special == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // In the symlink row the content goes to real.xml, and setup_config.xml then becomes a
        // link to it.
        QFile f(special == "symlink" ? real : path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), qint64(content.size()));
        f.close();
        if (special == "symlink")
            QVERIFY(QFile::link(real, path));
    }

    QElapsedTimer timer;
    timer.start();
    CCommonConfigParse parser;
    QCOMPARE(parser.load(path.toStdString()), int(CCommonConfigParse::Refused));
    std::string value = "stale";
    // After a refusal, lookups behave as if nothing was loaded and clear the seeded value.
    QCOMPARE(parser.getStringValue("setup_config", "isMain", value), int(CCommonConfigParse::NotLoaded));
    QCOMPARE(value, std::string());
    // The 20 s limit covers the whole refusal and lookup for every row.
    QVERIFY2(timer.elapsed() < 20000, "the parser worked on a refused file");
}

// A batch of lookups reads the file once: a change after the first lookup is not seen.
void TestPlatformPaths::settingsReadOncePerBatch()
{
    TestHome home;
    QVERIFY(home.writeFile("conf/platform/platform.xml",
                           "<config><platform><language>en</language><rdb_name>a.sqlite</rdb_name></platform></config>"));
    // One PlatformSettings object reads the file once. After the rewrite it still answers rdb_name
    // with a.sqlite and gives the default for a missing key. A new object, or getPlatformSetting,
    // reads the new file.
    const PlatformSettings settings;
    QCOMPARE(settings.value("language", "zh"), std::string("en"));
    QVERIFY(home.writeFile("conf/platform/platform.xml",
                           "<config><platform><language>de</language><rdb_name>b.sqlite</rdb_name></platform></config>"));
    QCOMPARE(settings.value("rdb_name", "x"), std::string("a.sqlite"));
    QCOMPARE(settings.value("missing", "x"), std::string("x"));
    QCOMPARE(PlatformSettings().value("rdb_name", "x"), std::string("b.sqlite"));
    QCOMPARE(getPlatformSetting("language", "zh"), std::string("de"));
}

void TestPlatformPaths::demoHomeModesWhateverTheUmask()
{
    QTemporaryDir dir;
    DemoHome::Options options;
    options.root = dir.filePath("home");
    options.operatorPassword = "pw";
    DemoHome demo(options);
    // With umask 0 nothing masks the modes write() chooses, so any group or other write bit it
    // asks for would appear. The old mask is restored straight after.
    const mode_t saved = ::umask(0);
    const bool written = demo.write();
    ::umask(saved);
    QVERIFY2(written, qPrintable(demo.errorString()));

    // Returns the permission bits, setuid, setgid and sticky included (07777), or 0 when the path
    // is missing. lstat reports a link itself rather than its target.
    auto mode = [&](const QString &rel) {
        struct stat st {};
        return ::lstat(QFile::encodeName(options.root + "/" + rel).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    QCOMPARE(mode(""), mode_t(0755));
    QCOMPARE(mode("conf/platform"), mode_t(0750));
    QCOMPARE(mode("log"), mode_t(0750));
    QCOMPARE(mode("run"), mode_t(0750));
    QCOMPARE(mode("bin/x64"), mode_t(0755));
    QCOMPARE(mode("conf/platform/users.json"), mode_t(0600));
    QCOMPARE(mode("conf/product/setup_config.xml"), mode_t(0644));
    QDirIterator it(options.root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int entries = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        // No entry may be writable by group or others. Symbolic links are exempt, since Linux does
        // not use a link's own mode bits for access.
        QVERIFY2((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || S_ISLNK(st.st_mode), qPrintable(path));
        ++entries;
    }
    // More than 15 entries shows the walk really went through the written tree.
    QVERIFY(entries > 15);
}

// The run-time folder, made by whichever comes first: the database client or a lock.
void TestPlatformPaths::runFolderModeWhateverTheUmask()
{
    TestHome home;
    const QByteArray run = QFile::encodeName(home.path("run"));
    struct stat st {};
    const mode_t saved = ::umask(0);
    // The folder is removed so the database client has to create it again.
    QVERIFY(QDir(home.path("run")).removeRecursively());
    {
        tarn_dbms::CRdbNetApi api;
        api.setPlatformInternal(true); // reaches the tables whether or not the base database is loaded
        api.connect(1, 1);
        tarn_idlfile::RdbRet ret;
        // The query's result is ignored; only the creation of the run folder is checked.
        api.queryTotal("sys_run_proc_info", {"app_id"}, ret, false, false);
    }
    // st is read right away because the lock test below reuses it. clientMode is compared only
    // after byClient has been checked.
    const bool byClient = ::stat(run.constData(), &st) == 0;
    const mode_t clientMode = st.st_mode & 07777;
    QVERIFY(QDir(home.path("run")).removeRecursively());
    bool locked = false;
    {
        // The lock is released when the block ends; the folder must exist afterwards.
        tarn_dbms::CAppDbLock lock("base");
        locked = lock.lock();
    }
    const bool byLock = ::stat(run.constData(), &st) == 0;
    ::umask(saved);
    QVERIFY(byClient && byLock && locked);
    QCOMPARE(clientMode, mode_t(0750));
    QCOMPARE(mode_t(st.st_mode & 07777), mode_t(0750));
}

// A program that never ends does not hold the caller: it is killed at the limit.
void TestPlatformPaths::waitingStartIsBounded()
{
    QElapsedTimer clock;
    clock.start();
    // sleep 30 is stopped at the 500 ms limit and reported as a failure. Finishing well under 10 s
    // shows the caller did not wait the full 30 s.
    QVERIFY(!tarn_public::CProcUtil::startProcess("/bin/sleep", "sleep", "30", true, false, 500));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // The exit status decides the result: /bin/true (status 0) gives true and /bin/false gives
    // false.
    QVERIFY(tarn_public::CProcUtil::startProcess("/bin/true", "true", "", true, false, 10000));
    QVERIFY(!tarn_public::CProcUtil::startProcess("/bin/false", "false", "", true, false, 10000));
}

void TestPlatformPaths::language()
{
    TestHome home;
    // The default is used only when the file names no language. Here the file names zh, a
    // <platform/> with no language gives back the default, and a removed file gives the default
    // "de".
    QCOMPARE(getCurLanguage("xx"), std::string("zh")); // the demo home sets zh
    QVERIFY(home.writeFile("conf/platform/platform.xml",
                           "<config><platform><language>en</language></platform></config>"));
    QCOMPARE(getCurLanguage("zh"), std::string("en"));
    QVERIFY(home.writeFile("conf/platform/platform.xml", "<config><platform/></config>"));
    QCOMPARE(getCurLanguage("zh"), std::string("zh"));
    QVERIFY(home.removeFile("conf/platform/platform.xml"));
    QCOMPARE(getCurLanguage("de"), std::string("de"));
}

// Runs without a GUI application; no test here creates widgets.
QTEST_GUILESS_MAIN(TestPlatformPaths)
#include "tst_platformpaths.moc"
