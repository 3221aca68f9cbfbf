// The launcher's settings file nodedeck.json: read by LauncherConfig, handed
// out by DataMng.

#include "model/DataMng.h"
#include "model/LauncherConfig.h"
#include "tests/support/TestHome.h"

#include <QtTest>

namespace {

// Relative to the test home; writeFile and path both resolve it there.
const QString JsonPath = QStringLiteral("conf/product/nodedeck.json");

// "key:zh|en|cmd|param|icon" per button, in key order.
QStringList renderButtons(const QMap<QString, ButtonInfo> &buttons)
{
    QStringList out;
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        const ButtonInfo &b = *it;
        out << QStringLiteral("%1:%2|%3|%4|%5|%6").arg(b.key, b.zh, b.en, b.cmd, b.param, b.icon);
        // A '!' marks an entry whose own key differs from its map key; no expected row contains
        // one, so such a mismatch fails the comparison.
        if (b.key != it.key())
            out.last() += QLatin1Char('!');
    }
    return out;
}

// "k:zh|en|key,key" per group, in map order.
QStringList renderGroups(const QMap<int, ButtonGroup> &groups)
{
    QStringList out;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        out << QStringLiteral("%1:%2|%3|%4").arg(it->index).arg(it->zh, it->en, it->value.join(QLatin1Char(',')));
        // For example, group 0 with zh "甲" and value [num0, num0] renders "0:甲||num0,num0".
        if (it->index != it.key())
            out.last() += QLatin1Char('!');
    }
    return out;
}

// Joins the seven texts with '|': all empty gives "||||||" (six bars), and only sysicon set gives
// "||||||i.ico".
QString renderTexts(const LauncherConfig &c)
{
    return QStringList({c.startImage, c.stopImage, c.startBarBorderColor, c.stopBarBorderColor, c.startBarWaterColor,
                        c.stopBarWaterColor, c.sysIcon})
        .join(QLatin1Char('|'));
}

} // namespace

class TestLauncherConfig : public QObject
{
    Q_OBJECT

private slots:
    // Releasing the singleton makes the next test's DataMng::instance() load the config from that
    // test's own home.
    void cleanup() { DataMng::release(); }

    void demoHome();
    void everyValueReachesItsAccessor();
    void files_data();
    void files();
};

// Reads the settings file that TestHome provides by default; the expected values come from that
// file.
void TestLauncherConfig::demoHome()
{
    TestHome home;
    QVERIFY(home.isValid());
    home.enter();
    const DataMng *data = DataMng::instance();

    ButtonInfo info;
    QVERIFY(data->getButtonInfo(QStringLiteral("num4"), info));
    QCOMPARE(info.key, QStringLiteral("num4"));
    QCOMPARE(info.zh, QStringLiteral("报表编辑"));
    QCOMPARE(info.param, QStringLiteral("-edit"));

    // An unknown key leaves the record as it was.
    ButtonInfo untouched;
    untouched.zh = QStringLiteral("keep");
    QVERIFY(!data->getButtonInfo(QStringLiteral("num6"), untouched));
    QCOMPARE(untouched.zh, QStringLiteral("keep"));
    QVERIFY(untouched.key.isEmpty());

    // page1 keeps its order and its repeats: num3 appears twice.
    QCOMPARE(data->getPage1Keys(), QStringList({"num0", "num3", "num5", "num3"}));
    // Written out of order, the groups come back by number.
    const QMap<int, ButtonGroup> groups = data->getButtonGroups();
    QCOMPARE(groups.keys(), QList<int>({0, 1}));
    QCOMPARE(groups[0].en, QStringLiteral("Engineering"));
    QCOMPARE(groups[1].value, QStringList({"num3", "num5"}));

    QVERIFY(data->getStartImage().isEmpty());
    QVERIFY(data->getSysIcon().isEmpty());
    QCOMPARE(data->getStartBarWaterColor(), QStringLiteral("#00CA21"));
    QCOMPARE(data->getStopBarWaterColor(), QStringLiteral("#FF6840"));
}

void TestLauncherConfig::everyValueReachesItsAccessor()
{
    TestHome home;
    home.enter();
    // Written before the first DataMng::instance(), so the singleton loads this file. Each field
    // has its own value, so two accessors that were swapped would fail the comparison.
    QVERIFY(home.writeFile(JsonPath, R"({
        "buttoninfo": {"count": 1, "num0": {"zh": "甲", "en": "A", "cmd": "a.exe", "param": "-x", "icon": ":/res/a.png"}},
        "page1": ["num0"],
        "page3": {"count": 1, "group0": {"zh": "组", "en": "G", "value": ["num0"]}},
        "startpng": "start.png", "stoppng": "stop.png",
        "startbarbodercolor": "#000001", "stopbarbodercolor": "#000002",
        "startbarwatercolor": "#000003", "stopbarwatercolor": "#000004",
        "sysicon": "icon.ico"
    })"));
    const DataMng *data = DataMng::instance();
    ButtonInfo info;
    QVERIFY(data->getButtonInfo(QStringLiteral("num0"), info));
    QCOMPARE(QStringList({info.key, info.zh, info.en, info.cmd, info.param, info.icon}),
             QStringList({"num0", "甲", "A", "a.exe", "-x", ":/res/a.png"}));
    QCOMPARE(data->getPage1Keys(), QStringList({"num0"}));
    QCOMPARE(renderGroups(data->getButtonGroups()), QStringList({"0:组|G|num0"}));
    QCOMPARE(QStringList({data->getStartImage(), data->getStopImage(), data->getStartBarBorderColor(),
                          data->getStopBarBorderColor(), data->getStartBarWaterColor(), data->getStopBarWaterColor(),
                          data->getSysIcon()}),
             QStringList({"start.png", "stop.png", "#000001", "#000002", "#000003", "#000004", "icon.ico"}));
}

void TestLauncherConfig::files_data()
{
    // A null QByteArray removes the file. QByteArray("") is empty but not null, so the "empty
    // file" row writes a zero-byte file.
    QTest::addColumn<QByteArray>("json");   // null: no file
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("page1");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("texts");      // the seven picture, colour and icon texts
    // When set, files() requires one debug message of any text, so each of these rows must report
    // its parse error.
    QTest::addColumn<bool>("parseError");

    const QString noTexts = QStringLiteral("||||||");
    const QString iconOnly = QStringLiteral("||||||i.ico");

    QTest::newRow("no file") << QByteArray() << false << QStringList() << QStringList() << QStringList() << noTexts << false;
    QTest::newRow("empty file") << QByteArray("") << false << QStringList() << QStringList() << QStringList() << noTexts << true;
    QTest::newRow("not JSON") << QByteArray("{\"buttoninfo\": {\"count\": 1,}") << false << QStringList() << QStringList()
                              << QStringList() << noTexts << true;
    // A top-level array makes load fail without a parse message.
    QTest::newRow("top level is an array")
        << QByteArray("[{\"buttoninfo\": {\"count\": 0}}]") << false << QStringList() << QStringList() << QStringList() << noTexts << false;
    // Without buttoninfo load fails, and even page1 and sysicon are left unread.
    QTest::newRow("no buttoninfo: nothing is read")
        << QByteArray("{\"page1\": [\"num0\"], \"sysicon\": \"i.ico\"}") << false << QStringList() << QStringList()
        << QStringList() << noTexts << false;
    QTest::newRow("only buttoninfo with count 0")
        << QByteArray("{\"buttoninfo\": {\"count\": 0}}") << true << QStringList() << QStringList() << QStringList() << noTexts << false;

    // A string count reads as 0, so num0 is skipped. Loading still goes on to page1, page3 and
    // sysicon.
    QTest::newRow("count as a string reads 0, the rest is still read")
        << QByteArray("{\"buttoninfo\": {\"count\": \"2\", \"num0\": {\"zh\": \"a\"}}, \"page1\": [\"num0\"],"
                      " \"page3\": {\"count\": 1, \"group0\": {\"en\": \"g\", \"value\": []}}, \"sysicon\": \"i.ico\"}")
        << true << QStringList() << QStringList({"num0"}) << QStringList({"0:|g|"}) << iconOnly << false;
    // One row per value, named, for example, "count -5 reads 0"; each still reads the sysicon that
    // follows.
    for (const char *count : {"-5", "2.5", "1e300", "null", "true", "[1]"}) {
        QTest::newRow(qPrintable(QStringLiteral("count %1 reads 0").arg(QLatin1String(count))))
            << QByteArray("{\"buttoninfo\": {\"count\": ") + count + "}, \"sysicon\": \"i.ico\"}" << true << QStringList()
            << QStringList() << QStringList() << iconOnly << false;
    }
    // With count 3, num0 to num2 are read and num9 is not. In num0 only the text param survives.
    // num1 and num2 are not objects and become empty buttons.
    QTest::newRow("fields that are not texts read empty; a button that is not an object is empty")
        << QByteArray("{\"buttoninfo\": {\"count\": 3, \"num0\": {\"zh\": 5, \"en\": null, \"cmd\": [\"x\"], \"param\": \"p\"},"
                      " \"num1\": \"not an object\", \"num2\": [1, 2], \"num9\": {\"zh\": \"unread\"}}}")
        << true << QStringList({"num0:|||p|", "num1:||||", "num2:||||"}) << QStringList() << QStringList() << noTexts << false;
    // num2 is missing, so reading stops there: num0 and num1 stay, load returns false, and the
    // page1 and sysicon that follow are left unread.
    QTest::newRow("count past the buttons: what came before stays, nothing after")
        << QByteArray("{\"buttoninfo\": {\"count\": 3, \"num0\": {\"zh\": \"a\"}, \"num1\": {\"zh\": \"b\"}, \"num3\": {}},"
                      " \"page1\": [\"num0\"], \"sysicon\": \"i.ico\"}")
        << false << QStringList({"num0:a||||", "num1:b||||"}) << QStringList() << QStringList() << noTexts << false;
    // Reading stops at the missing num1, so the huge count ends after one button.
    QTest::newRow("count 2^31-1 stops at the first missing button")
        << QByteArray("{\"buttoninfo\": {\"count\": 2147483647, \"num0\": {}}}") << false << QStringList({"num0:||||"})
        << QStringList() << QStringList() << noTexts << false;
    // A buttoninfo that is not an object still lets load succeed with no buttons.
    QTest::newRow("buttoninfo not an object counts 0 buttons")
        << QByteArray("{\"buttoninfo\": 7, \"page1\": [\"num0\"]}") << true << QStringList() << QStringList({"num0"})
        << QStringList() << noTexts << false;

    // The number 3 becomes an empty key in place, keeping the list at four entries.
    QTest::newRow("page1 keeps order and repeats; a non-text entry is empty")
        << QByteArray("{\"buttoninfo\": {\"count\": 0}, \"page1\": [\"num2\", \"num0\", 3, \"num2\"]}") << true << QStringList()
        << QStringList({"num2", "num0", "", "num2"}) << QStringList() << noTexts << false;
    QTest::newRow("page1 not an array")
        << QByteArray("{\"buttoninfo\": {\"count\": 0}, \"page1\": \"num0\", \"sysicon\": \"i.ico\"}") << true << QStringList()
        << QStringList() << QStringList() << iconOnly << false;

    // Groups are read by name, group0 to group2, and the map orders them by number, whatever order
    // the file uses.
    QTest::newRow("groups written out of order come back by number")
        << QByteArray("{\"buttoninfo\": {\"count\": 0}, \"page3\": {\"count\": 3,"
                      " \"group2\": {\"zh\": \"丙\", \"value\": [\"num1\"]}, \"group0\": {\"zh\": \"甲\", \"value\": [\"num0\", \"num0\"]},"
                      " \"group1\": {\"zh\": \"乙\", \"en\": \"B\", \"value\": []}}}")
        << true << QStringList() << QStringList() << QStringList({"0:甲||num0,num0", "1:乙|B|", "2:丙||num1"}) << noTexts << false;
    // group0 as a number gives an empty group. A value that is a string gives an empty list.
    // Non-text array items become empty keys: "num0,,".
    QTest::newRow("groups of the wrong shape")
        << QByteArray("{\"buttoninfo\": {\"count\": 0}, \"page3\": {\"count\": 3, \"group0\": 4,"
                      " \"group1\": {\"value\": \"num0\"}, \"group2\": {\"value\": [\"num0\", {}, 1]}}}")
        << true << QStringList() << QStringList() << QStringList({"0:||", "1:||", "2:||num0,,"}) << noTexts << false;
    QTest::newRow("page3 not an object")
        << QByteArray("{\"buttoninfo\": {\"count\": 0}, \"page3\": [1, 2], \"sysicon\": \"i.ico\"}") << true << QStringList()
        << QStringList() << QStringList() << iconOnly << false;
    // Only group0 exists for count 2: it stays and load fails. The page1 read earlier stays, but
    // the later sysicon is not read.
    QTest::newRow("count past the groups: what came before stays, nothing after")
        << QByteArray("{\"buttoninfo\": {\"count\": 0}, \"page1\": [\"num0\"],"
                      " \"page3\": {\"count\": 2, \"group0\": {\"zh\": \"g\"}}, \"sysicon\": \"i.ico\"}")
        << false << QStringList() << QStringList({"num0"}) << QStringList({"0:g||"}) << noTexts << false;

    // stoppng is a number, so it reads empty. The colours are kept as written, names or hex.
    QTest::newRow("pictures and colours; one that is not a text reads empty")
        << QByteArray("{\"buttoninfo\": {\"count\": 0}, \"startpng\": \"s.png\", \"stoppng\": 1, \"startbarbodercolor\": \"#010203\","
                      " \"stopbarbodercolor\": \"red\", \"startbarwatercolor\": \"#0a0b0c\", \"stopbarwatercolor\": \"blue\","
                      " \"sysicon\": \"i.ico\"}")
        << true << QStringList() << QStringList() << QStringList() << QStringLiteral("s.png||#010203|red|#0a0b0c|blue|i.ico")
        << false;
    // The literal is split after \xfe because "\xfeb" would be read as one hex escape. The two bad
    // bytes become two U+FFFD characters.
    QTest::newRow("bytes that are not UTF-8 become replacement characters")
        << QByteArray("{\"buttoninfo\": {\"count\": 1, \"num0\": {\"zh\": \"a\xff\xfe" "b\"}}}") << true
        << QStringList({QStringLiteral("num0:a\uFFFD\uFFFDb||||")}) << QStringList() << QStringList() << noTexts << false;
}

void TestLauncherConfig::files()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, page1);
    QFETCH(QStringList, groups);
    QFETCH(QString, texts);
    QFETCH(bool, parseError);

    TestHome home;
    QVERIFY(json.isNull() ? home.removeFile(JsonPath) : home.writeFile(JsonPath, json));
    // QTest::ignoreMessage also fails the test if no matching message arrives, so these rows
    // require a parse message.
    if (parseError)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(".+")));

    // LauncherConfig is loaded directly here, bypassing DataMng, so each row sees exactly the file
    // it wrote.
    LauncherConfig config;
    QCOMPARE(config.load(home.path(JsonPath)), ok);
    QCOMPARE(renderButtons(config.buttonMap), buttons);
    QCOMPARE(config.page1Keys, page1);
    QCOMPARE(renderGroups(config.buttonGroups), groups);
    QCOMPARE(renderTexts(config), texts);
}

QTEST_GUILESS_MAIN(TestLauncherConfig)
#include "tst_launcherconfig.moc"
