// File locations inside the platform home, the configuration parser and the
// configured language.

#include "platform/util/CCommonConfigParse.h"
#include "platform/util/CFileStyle.h"
#include "platform/util/CFileUtil.h"
#include "platform/util/PlatformConfig.h"
#include "platform/util/PlatformHome.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QtTest>

using namespace tarn_public;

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
    void language();
};

static QString s(const std::string &v)
{
    return QString::fromUtf8(v.c_str());
}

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
    if (!present.isEmpty())
        QVERIFY(home.writeFile("bin/x64/" + present, "#!/bin/sh\n"));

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
    std::string out = "stale";
    const std::string path = CFileUtil::getPathOfBinFile("probe_tool", &out);
    QCOMPARE(out, path);
    QVERIFY(!path.empty());
    CFileUtil::getPathOfBinFile("nothing_here", &out);
    QVERIFY(out.empty());
    QCOMPARE(CFileUtil::getProcSuffix(), "");
}

void TestPlatformPaths::configAndResourceFiles()
{
    TestHome home;
    QCOMPARE(s(CFileUtil::getPathOfCfgFile("nodedeck.json", "product")), home.path("conf/product/nodedeck.json"));
    QCOMPARE(s(CFileUtil::getPathOfCfgFile("none.xml", "platform")), home.path("conf/platform/none.xml"));

    QVERIFY(home.writeFile("res/product/nodedeck/translate/en.qm", "plain"));
    QCOMPARE(s(CFileUtil::getPathOfResFile("nodedeck/translate/en.qm", "product", "zh")),
             home.path("res/product/nodedeck/translate/en.qm"));
    // A language-specific copy comes first.
    QVERIFY(home.writeFile("res/product/zh/nodedeck/translate/en.qm", "localised"));
    QCOMPARE(s(CFileUtil::getPathOfResFile("nodedeck/translate/en.qm", "product", "zh")),
             home.path("res/product/zh/nodedeck/translate/en.qm"));
    QCOMPARE(s(CFileUtil::getPathOfResFile("nodedeck/translate/fr.qm", "product", "zh")), QString());
    QCOMPARE(s(CFileUtil::getPathOfResFile("../product/nodedeck/translate/en.qm", "product", "zh")), QString());
    QCOMPARE(s(CFileUtil::getPathOfResFile("/etc/passwd", "product", "zh")), QString());
}

void TestPlatformPaths::styleFile()
{
    TestHome home;
    QCOMPARE(s(CFileStyle::getPathOfStyleFile("nodedeck.qss", "product", "light")),
             home.path("res/product/style/light/nodedeck.qss"));
    QCOMPARE(s(CFileStyle::getPathOfStyleFile("nodedeck.qss", "product", "dark")), QString());
    QCOMPARE(s(CFileStyle::getPathOfStyleFile("nodedeck.qss", "product", "..")), QString());
}

void TestPlatformPaths::homeFromExecutableWithoutVariable()
{
    const QByteArray saved = qgetenv(PlatformHome::EnvVar);
    qunsetenv(PlatformHome::EnvVar);
    const QString exeDir = s(CFileUtil::getCurModuleDir());
    QCOMPARE(exeDir, QCoreApplication::applicationDirPath());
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

    const QByteArray good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n <!-- installer -->\n"
        " <setup_config>\n  <isMain> 1 </isMain>\n  <isDb>0</isDb>\n  <isWeb/>\n"
        "  <software_name_zh>监控平台</software_name_zh>\n  <isDb>2</isDb>\n </setup_config>\n"
        " <other><isMain>9</isMain></other>\n</config>\n";
    QTest::newRow("trimmed value") << good << 0 << "isMain" << 0 << "1";
    QTest::newRow("later duplicate wins") << good << 0 << "isDb" << 0 << "2";
    QTest::newRow("empty element") << good << 0 << "isWeb" << 0 << "";
    QTest::newRow("utf-8 text") << good << 0 << "software_name_zh" << 0 << QString::fromUtf8("监控平台");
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
    if (!content.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    CCommonConfigParse parser;
    QCOMPARE(parser.load(path.toStdString()), loadStatus);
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
    QCOMPARE(parser.load(f.fileName().toStdString()), 0);
    std::string value;
    parser.getStringValue("setup_config", "isMain", value);
    QCOMPARE(value, std::string("1"));
    parser.getStringValue("setup_config", "isWeb", value);
    QCOMPARE(value, std::string());
    parser.getStringValue("no_section", "isMain", value);
    QCOMPARE(value, std::string());
}

void TestPlatformPaths::language()
{
    TestHome home;
    QCOMPARE(getCurLanguage("xx"), std::string("zh")); // the demo home sets zh
    QVERIFY(home.writeFile("conf/platform/platform.xml",
                           "<config><platform><language>en</language></platform></config>"));
    QCOMPARE(getCurLanguage("zh"), std::string("en"));
    QVERIFY(home.writeFile("conf/platform/platform.xml", "<config><platform/></config>"));
    QCOMPARE(getCurLanguage("zh"), std::string("zh"));
    QVERIFY(home.removeFile("conf/platform/platform.xml"));
    QCOMPARE(getCurLanguage("de"), std::string("de"));
}

QTEST_GUILESS_MAIN(TestPlatformPaths)
#include "tst_platformpaths.moc"
