// The configuration checker: broken homes made from the demo home, one fault
// each, checked by the exact lines the checker prints; the demo home itself
// is silent; and the program nodedeck-check with its exit codes.

#include "model/ConfigChecker.h"
#include "model/JsonPositions.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Host the demo home is built for. The model files carry "@HOST@" where this name goes, and
// check() passes it as this computer unless a row gives another host.
const char *const Host = "node-a";

// Paths relative to the home root. The expected lines begin with them because each finding names
// its file this way.
const QString ModelDir = QStringLiteral("data/sys_model_info/");
const QString JsonFile = QStringLiteral("conf/product/nodedeck.json");
const QString UsersFile = QStringLiteral("conf/platform/users.json");

// Runs the checker over the whole home as the given computer and returns each finding as its
// printed line, "file:line:column: severity: text", in the order run() yields them. The tests
// compare these lists exactly, so order matters as much as wording.
QStringList check(const TestHome &home, const QString &host = QLatin1String(Host))
{
    QStringList lines;
    for (const CheckFinding &finding : ConfigChecker(home.root(), host).run())
        lines << finding.toString();
    return lines;
}

// The demo's nodedeck.json with one part replaced.
QByteArray demoJson(const QByteArray &from, const QByteArray &to)
{
    // Read from the test's Qt resources. An empty result, whether the resource is missing or the
    // pattern is absent, makes brokenHome remove the file instead, so a stale pattern shows up as
    // a wrong list of lines.
    QFile file(QStringLiteral(":/sim/home/nodedeck.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray json = file.readAll();
    if (!json.contains(from))
        return QByteArray();
    // QByteArray::replace changes every occurrence, so a pattern must be unique in the demo file
    // when a row means to change one place.
    return json.replace(from, to);
}

// Like demoJson but for the XML model files in the resources, which come with a host placeholder.
QByteArray demoModel(const QString &name, const QByteArray &from, const QByteArray &to)
{
    QFile file(QStringLiteral(":/sim/home/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The placeholder is filled in before the search, so patterns such as NODE1="node-a" can name
    // the host as the written file has it.
    QByteArray xml = file.readAll().replace("@HOST@", Host);
    if (!xml.contains(from))
        return QByteArray();
    return xml.replace(from, to);
}

// nodedeck-check in the directory named by NODEDECK_TEST_BINARY_DIR. If that variable is unset,
// the path becomes "/nodedeck-check".
QString checkerProgram()
{
    return QString::fromLocal8Bit(qgetenv("NODEDECK_TEST_BINARY_DIR")) + QStringLiteral("/nodedeck-check");
}

} // namespace

// Drives ConfigChecker directly on demo homes broken one file at a time, checks the JSON position
// map on its own, and runs the nodedeck-check program for its output and exit codes.
class TestConfigChecker : public QObject
{
    Q_OBJECT

private slots:
    void demoHomeIsSilent();
    void brokenHome_data();
    void brokenHome();
    void usersFileMode_data();
    void usersFileMode();
    void symbolicLinksAreNotFollowed();
    void program_data();
    void program();
    void jsonPositions();
};

// The untouched demo home gives no finding. Every row of brokenHome relies on this, since its
// expected list holds only the lines its one change adds.
void TestConfigChecker::demoHomeIsSilent()
{
    TestHome home{QLatin1String(Host)};
    QVERIFY(home.isValid());
    QCOMPARE(check(home), QStringList());
}

// A demo home with one file replaced (or removed: empty content), and what
// the checker prints for it.
void TestConfigChecker::brokenHome_data()
{
    // Path of the file to write or remove, relative to the home root.
    QTest::addColumn<QString>("file");
    // Empty content removes the file instead of writing it.
    QTest::addColumn<QByteArray>("content");
    // The name the checker is told this computer has.
    QTest::addColumn<QString>("host");
    // Every line the checker prints, in order.
    QTest::addColumn<QStringList>("expected");

    const QString nodes = ModelDir + QStringLiteral("SYS_MODEL_NODE_INFO.xml");
    const QString deploy = ModelDir + QStringLiteral("SYS_MODEL_DEPLOY_INFO.xml");
    const QString apps = ModelDir + QStringLiteral("SYS_MODEL_APP_INFO.xml");
    const QString procs = ModelDir + QStringLiteral("SYS_MODEL_PROCESS_INFO.xml");
    const QString host = QLatin1String(Host);

    // Dropping the quotes around the attribute value breaks the XML. The position 4:55 is where
    // the parser met the unquoted digit.
    QTest::newRow("model file not well-formed")
        << nodes << demoModel(QStringLiteral("SYS_MODEL_NODE_INFO.xml"), "NODE_TYPE=\"2\"", "NODE_TYPE=2") << host
        << QStringList{nodes + ":4:55: error: not well-formed XML: Expected ''' or '\"', but got '[0-9]'."};
    // Findings about a whole file rather than a place in it carry the position 0:0.
    QTest::newRow("model file missing")
        << apps << QByteArray() << host
        << QStringList{apps + ":0:0: error: missing: the launcher reads no records from it"};
    QTest::newRow("setup file not well-formed")
        << QStringLiteral("conf/product/setup_config.xml") << QByteArray("<config>\n  <setup_config>\n</config>\n") << host
        << QStringList{"conf/product/setup_config.xml:3:9: error: not well-formed XML: Opening and ending tag mismatch."};
    QTest::newRow("launcher JSON not valid")
        << JsonFile << QByteArray("{\n  \"buttoninfo\": { \"count\": 0, }\n}\n") << host
        << QStringList{JsonFile + ":2:31: error: not valid JSON: object is missing after a comma"};

    // The node file is written as in the demo; only the host given to the checker differs.
    QTest::newRow("this computer not among the nodes")
        << nodes << demoModel(QStringLiteral("SYS_MODEL_NODE_INFO.xml"), "", "") << QStringLiteral("node-x")
        << QStringList{nodes + ":0:0: error: this computer \"node-x\" is not among the nodes: the launcher starts nothing"};
    // The position 3:5 points at the node record whose name differs only in letter case.
    QTest::newRow("this computer only in another letter case")
        << nodes << demoModel(QStringLiteral("SYS_MODEL_NODE_INFO.xml"), "", "") << QStringLiteral("Node-A")
        << QStringList{nodes + ":3:5: error: this computer is \"Node-A\" but the used node is written \"node-a\": "
                               "names match only in the same letter case, so the launcher starts nothing"};
    // NODE_TYPE 3 makes node-a unused. The error names both attributes and the values a used node
    // needs.
    QTest::newRow("this computer not a used node")
        << nodes
        << demoModel(QStringLiteral("SYS_MODEL_NODE_INFO.xml"), "IS_USED=\"1\" NODE_TYPE=\"1\"", "IS_USED=\"1\" NODE_TYPE=\"3\"")
        << host
        << QStringList{nodes + ":3:5: error: this computer \"node-a\" is not a used node (IS_USED \"1\", NODE_TYPE \"3\"; "
                               "a used node has IS_USED 1 and NODE_TYPE 1 or 2): the launcher starts nothing",
                       // and so the history application runs nowhere
                       procs + ":10:5: warning: process \"rtdb_daemon\" of application 3 (\"history\") runs nowhere: "
                               "the application is deployed on no used node",
                       procs + ":11:5: warning: process \"his_writer\" of application 3 (\"history\") runs nowhere: "
                               "the application is deployed on no used node"};

    // Both history processes are removed from the process file, yet the warning points at the
    // deploy file, where the application is placed on this computer.
    QTest::newRow("application of this node without a process")
        << procs
        << demoModel(QStringLiteral("SYS_MODEL_PROCESS_INFO.xml"),
                     "    <RECORD APP_ID=\"3\" PROC_NAME=\"rtdb_daemon\" DESCRIPTION=\"实时库服务\" NOT_USED=\"0\"/>\n"
                     "    <RECORD APP_ID=\"3\" PROC_NAME=\"his_writer\" DESCRIPTION=\"历史存储\" NOT_USED=\"0\"/>\n",
                     "")
        << host
        << QStringList{deploy + ":5:5: warning: application 3 (\"history\") is deployed on this computer \"node-a\" but has no process"};
    // The pattern ends with the closing tag, so it matches only the last record. Only that
    // process, of application 4, is switched on.
    QTest::newRow("process of an application deployed nowhere")
        << procs << demoModel(QStringLiteral("SYS_MODEL_PROCESS_INFO.xml"), "NOT_USED=\"1\"/>\n</", "NOT_USED=\"0\"/>\n</")
        << host
        << QStringList{procs + ":13:5: warning: process \"web_gateway\" of application 4 (\"web\") runs nowhere: "
                               "the application is deployed on no used node"};
    // NUM 3 with NODE1, NODE2 and NODE5 gives two warnings on one record. NODE5 lies beyond NUM,
    // and NODE3 inside NUM is missing. Both point at the record's position 5:5.
    QTest::newRow("NUM larger than the node attributes, and one beyond it")
        << deploy
        << demoModel(QStringLiteral("SYS_MODEL_DEPLOY_INFO.xml"), "NUM=\"2\" NODE1=\"node-a\" NODE2=\"web-d\"",
                     "NUM=\"3\" NODE1=\"node-a\" NODE2=\"web-d\" NODE5=\"scada-b\"")
        << host
        << QStringList{deploy + ":5:5: warning: NODE5 lies beyond NUM 3: it is not read",
                       deploy + ":5:5: warning: NUM is 3 but 1 of NODE1 … NODE3 is missing or empty (NODE3)"};
    // A name that matches a node only when letter case is ignored is reported and then ignored.
    QTest::newRow("deployed on a node that is not in the node file")
        << deploy
        << demoModel(QStringLiteral("SYS_MODEL_DEPLOY_INFO.xml"), "NODE2=\"scada-b\"", "NODE2=\"SCADA-B\"") << host
        << QStringList{deploy + ":3:5: warning: NODE2 \"SCADA-B\" differs from the node \"scada-b\" in letter case: ignored"};
    QTest::newRow("duplicate application id")
        << apps
        << demoModel(QStringLiteral("SYS_MODEL_APP_INFO.xml"), "APP_ID=\"4\"", "APP_ID=\"2\"") << host
        << QStringList{apps + ":6:5: warning: duplicate APP_ID \"2\" (first on line 4): the later record counts"};
    QTest::newRow("duplicate node")
        << nodes
        << demoModel(QStringLiteral("SYS_MODEL_NODE_INFO.xml"), "NODE_NAME=\"spare-c\"", "NODE_NAME=\"scada-b\"") << host
        << QStringList{nodes + ":6:5: warning: duplicate NODE_NAME \"scada-b\" (first on line 4): the later record's location counts"};
    QTest::newRow("duplicate process")
        << procs
        << demoModel(QStringLiteral("SYS_MODEL_PROCESS_INFO.xml"), "PROC_NAME=\"scada_calc\"", "PROC_NAME=\"fe_collector\"")
        << host
        << QStringList{procs + ":8:5: warning: duplicate process \"fe_collector\" of application 2 (\"scada\") (first on line 7)"};
    // (A key given twice with an object as its value: Qt 5.15's parser leaks the first value.)
    QTest::newRow("duplicate JSON key")
        << JsonFile << demoJson("\"stopbarwatercolor\"", "\"startbarwatercolor\"") << host
        << QStringList{JsonFile + ":18:5: warning: duplicate key \"/startbarwatercolor\" (first on line 17): the last one counts"};
    // Renaming num5 to num7 with count 6 leaves a gap. The error sits on the count value (3:18),
    // and num7 is reported as out of range where it stands (9:17).
    QTest::newRow("count with a button missing")
        << JsonFile << demoJson("\"num5\": {", "\"num7\": {") << host
        << QStringList{JsonFile + ":3:18: error: \"count\" is 6 but there is no \"num5\": the launcher stops reading here "
                                  "(later buttons, page1, page3, pictures, colours and icon are not read)",
                       JsonFile + ":9:17: warning: button \"num7\" is not among num0 … num<count − 1> (count 6): it is not read"};

    // Two chained replacements: one button key in the first list becomes "nm3", and one in a later
    // list becomes "num9". Each gets its own warning at its own column.
    QTest::newRow("button keys without a button")
        << JsonFile << demoJson("[\"num3\", \"num5\"]", "[\"num3\", \"num9\"]").replace("\"num0\", \"num3\", \"num5\"", "\"num0\", \"nm3\", \"num5\"")
        << host
        << QStringList{JsonFile + ":11:23: warning: button key \"nm3\" has no button in \"buttoninfo\": it is left out",
                       JsonFile + ":14:74: warning: button key \"num9\" has no button in \"buttoninfo\": it is left out"};
    QTest::newRow("pictures and icons not there")
        << JsonFile
        << demoJson("\"icon\": \":/res/report.png\"", "\"icon\": \":/res/reports.png\"")
               .replace("\"startbarwatercolor\"", "\"startpng\": \"pictures/start.png\", \"sysicon\": \"/nonexistent/deck.ico\", \"startbarwatercolor\"")
        << host
        << QStringList{JsonFile + ":8:111: warning: icon \":/res/reports.png\" of button \"num4\" is not there",
                       JsonFile + ":17:17: warning: startpng \"pictures/start.png\" is not there: the launcher shows none",
                       JsonFile + ":17:50: warning: sysicon \"/nonexistent/deck.ico\" is not there: the launcher shows none"};
    // "DBCheck.EXE" differs from DbCheck in letter case and ends in .EXE rather than .exe, so it
    // fits none of the forms named in the warning.
    QTest::newRow("a command that does nothing")
        << JsonFile << demoJson("\"DbCheck\"", "\"DBCheck.EXE\"") << host
        << QStringList{JsonFile + ":7:65: warning: button \"num3\": command \"DBCheck.EXE\" does nothing (neither DbCheck, "
                                  "AutoStart, *.exe nor *.bat)"};

    // These rows remove a program or script from bin/x64. The finding points at the button or
    // process that names the file, not at the removed file.
    QTest::newRow("program of a button not there")
        << QStringLiteral("bin/x64/ReportComposer") << QByteArray() << host
        << QStringList{JsonFile + ":8:63: warning: program of button \"num4\" \"ReportComposer\" is not in bin/x64"};
    QTest::newRow("script of a button not there")
        << QStringLiteral("bin/x64/env_console.sh") << QByteArray() << host
        << QStringList{JsonFile + ":5:57: warning: script of button \"num1\" \"env_console.sh\" is not in bin/x64"};
    QTest::newRow("program of a process not there")
        << QStringLiteral("bin/x64/fe_collector") << QByteArray() << host
        << QStringList{procs + ":7:5: warning: program of process \"fe_collector\" \"fe_collector\" is not in bin/x64"};
    // A control-program configuration whose module lacks the verify_ip item. The error points at
    // the module element (2:3).
    QTest::newRow("control program configuration without the network flag")
        << QStringLiteral("conf/platform/node_conductor.xml")
        << QByteArray("<root>\n  <module name=\"node_conductor\">\n    <item key=\"start_timeout\" value=\"60\"/>\n  </module>\n</root>\n")
        << host
        << QStringList{"conf/platform/node_conductor.xml:2:3: error: no item with key \"verify_ip\": the launcher cannot write its network flag"};
    QTest::newRow("unknown real-time database driver")
        << QStringLiteral("conf/platform/platform.xml")
        << QByteArray("<config>\n  <platform>\n    <rdb_driver>oracle</rdb_driver>\n  </platform>\n</config>\n") << host
        << QStringList{"conf/platform/platform.xml:3:5: error: rdb_driver \"oracle\" is neither sqlite nor postgres: "
                       "the run-state tables cannot be reached"};
    QTest::newRow("setup file without a key, a role neither 0 nor 1")
        << QStringLiteral("conf/product/setup_config.xml")
        << QByteArray("<config>\n  <setup_config>\n    <software_version>1</software_version>\n    <isMain>yes</isMain>\n"
                      "    <isDb>1</isDb><isWeb>0</isWeb><MainPath>/a</MainPath><DbPath>/b</DbPath>\n"
                      "    <software_name_zh>z</software_name_zh>\n  </setup_config>\n</config>\n")
        << host
        << QStringList{"conf/product/setup_config.xml:0:0: warning: no key \"software_name_en\" in section \"setup_config\"",
                       "conf/product/setup_config.xml:4:5: warning: isMain is \"yes\": only \"1\" counts as installed"};
    QTest::newRow("texts from the files are escaped")
        << deploy
        << demoModel(QStringLiteral("SYS_MODEL_DEPLOY_INFO.xml"), "NODE2=\"scada-b\"", "NODE2=\"x&#10;y\\z\u202e\"")
        << host
        << QStringList{deploy + ":3:5: warning: NODE2 \"x\\ny\\\\z\\u202E\" is not among the nodes: ignored"};
}

// Each row starts from a fresh demo home, changes one file and compares the checker's lines, order
// included.
void TestConfigChecker::brokenHome()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, host);
    QFETCH(QStringList, expected);
    // A newly built demo home for this row alone, so no change from an earlier row can carry over.
    TestHome home{QLatin1String(Host)};
    QVERIFY(home.isValid());
    if (content.isEmpty())
        QVERIFY(home.removeFile(file));
    else
        QVERIFY(home.writeFile(file, content));
    const QStringList lines = check(home, host);
    QCOMPARE(lines, expected);
}

void TestConfigChecker::usersFileMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    // Octal modes. Group read gives a warning, while read or write by others gives an error.
    QTest::newRow("owner only") << 0600 << QStringList();
    QTest::newRow("readable by its group") << 0640
        << QStringList{UsersFile + ":0:0: warning: readable by its group (mode 0640): chmod 600"};
    QTest::newRow("readable by others") << 0604
        << QStringList{UsersFile + ":0:0: error: readable by others (mode 0604): the password hashes are exposed; chmod 600"};
    QTest::newRow("writable by others") << 0602
        << QStringList{UsersFile + ":0:0: error: writable by others than its owner (mode 0602): the launcher refuses it; chmod 600"};
}

void TestConfigChecker::usersFileMode()
{
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    TestHome home{QLatin1String(Host)};
    QVERIFY(home.isValid());
    // Only the users file's mode changes. Every other file stays as in the demo, which is silent.
    QCOMPARE(::chmod(QFile::encodeName(home.path(UsersFile)).constData(), mode_t(mode)), 0);
    QCOMPARE(check(home), expected);
}

// A symbolic link where a regular file is meant is reported, never read
// through: here it leads to a file that would itself be fine.
void TestConfigChecker::symbolicLinksAreNotFollowed()
{
    TestHome home{QLatin1String(Host)};
    QVERIFY(home.isValid());
    const QString procs = ModelDir + QStringLiteral("SYS_MODEL_PROCESS_INFO.xml");
    // Each real file is moved aside to ".real" and replaced by a link to it, so only the link
    // itself can cause a finding.
    for (const QString &file : {UsersFile, procs}) {
        QVERIFY(QFile::rename(home.path(file), home.path(file + QStringLiteral(".real"))));
        QVERIFY(QFile::link(home.path(file + QStringLiteral(".real")), home.path(file)));
    }
    // Both files are reported, each in its own wording, and neither reports anything about the
    // content it links to.
    QCOMPARE(check(home),
             (QStringList{procs + ":0:0: error: not a regular file (a symbolic link, not a regular file): not read",
                          UsersFile + ":0:0: error: a symbolic link: the launcher refuses it and nobody passes the permission dialog"}));
}

// The program itself: its output and exit status.
void TestConfigChecker::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("removed"); // a file of the home removed first
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    // With no home argument the checker uses the active home set up by TestHome.
    QTest::newRow("demo home") << QStringList{"--host", Host} << QString() << 0 << QString();
    QTest::newRow("home given") << QStringList{"--host", Host, "HOME"} << QString() << 0 << QString();
    // Any error makes the exit code 1, and the finding goes to standard output.
    QTest::newRow("errors") << QStringList{"--host", Host} << QStringLiteral("bin/x64/node_conductor") << 1
                            << QStringLiteral("bin/x64/node_conductor:0:0: error: the control program \"node_conductor\" is not in bin/x64\n");
    // Warnings alone still exit with 0.
    QTest::newRow("warnings only") << QStringList{"--host", Host} << UsersFile << 0
                                   << UsersFile + QStringLiteral(":0:0: warning: missing: nobody passes the permission dialog\n");
    // Wrong usage exits with 2 and prints nothing on standard output.
    QTest::newRow("two homes") << QStringList{"--host", Host, "HOME", "HOME"} << QString() << 2 << QString();
    QTest::newRow("no such home") << QStringList{"/nonexistent/home"} << QString() << 2 << QString();
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QString() << 2 << QString();
    // Help exits with 0. Only the start of its text is compared.
    QTest::newRow("help") << QStringList{"--help"} << QString() << 0 << QStringLiteral("Usage: ");
}

void TestConfigChecker::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, removed);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    TestHome home{QLatin1String(Host)}; // the active home: NODEDECK_HOME
    QVERIFY(home.isValid());
    if (!removed.isEmpty())
        QVERIFY(home.removeFile(removed));
    // "HOME" in the arguments stands for this home's root and is replaced before the start.
    arguments.replaceInStrings(QStringLiteral("HOME"), home.root());

    QProcess process;
    process.start(checkerProgram(), arguments);
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // A crash fails here rather than being read as an exit code.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // An empty expected output requires standard output to be empty. Otherwise only its start is
    // compared.
    if (output.isEmpty())
        QCOMPARE(out, QString());
    else
        QVERIFY2(out.startsWith(output), qPrintable(out));
}

// Places of JSON values behind escaped keys, after characters of several
// bytes, in nested arrays; a key given twice.
void TestConfigChecker::jsonPositions()
{
    const QByteArray text = "{\"\\u0061/b~\": [1, {\"x\": \"\xe4\xb8\xad\\\"\"}, [[], \"\xf0\x9f\x98\x80\", true]],\n"
                            " \"\\ud83d\\ude00\": null, \"k\": 1, \"k\": 2}";
    QJsonParseError error;
    // The text must be valid JSON to Qt, so positions are checked on a document the launcher's
    // parser accepts.
    QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const JsonPositions positions(text);
    // The root is at 1:1, and a container's place is its opening bracket, for example "/a~1b~0" at
    // the "[" in column 15.
    const struct { const char *pointer; int line; int column; } places[] = {
        {"", 1, 1},
        {"/a~1b~0", 1, 15},
        {"/a~1b~0/0", 1, 16},
        {"/a~1b~0/1/x", 1, 25},
        {"/a~1b~0/2/0", 1, 34},
        {"/a~1b~0/2/1", 1, 38},
        {"/a~1b~0/2/2", 1, 43},
        {"/\xf0\x9f\x98\x80", 2, 18},
        {"/k", 2, 37}, // the value that counts
    };
    for (const auto &place : places) {
        // Starting from -1 shows any case where place() leaves a value unset.
        int line = -1, column = -1;
        positions.place(QString::fromUtf8(place.pointer), line, column);
        // Both sides are formatted with the pointer, so a failure names the pointer and both
        // places.
        QCOMPARE(QStringLiteral("%1 %2:%3").arg(QString::fromUtf8(place.pointer)).arg(line).arg(column),
                 QStringLiteral("%1 %2:%3").arg(QString::fromUtf8(place.pointer)).arg(place.line).arg(place.column));
    }
    int line = -1, column = -1;
    positions.place(QStringLiteral("/nothing"), line, column);
    QCOMPARE(line, 0);
    // Only the second "k" is a duplicate. Its place, 2:37, is the one listed above.
    QCOMPARE(positions.duplicates().size(), std::size_t(1));
    QCOMPARE(positions.duplicates().front().pointer, QStringLiteral("/k"));
}

// No GUI is needed: the checker and the program run without windows.
QTEST_GUILESS_MAIN(TestConfigChecker)
#include "tst_configchecker.moc"
