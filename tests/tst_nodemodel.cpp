// The node model: the five model files read by ModelLoader and published by
// DataMng, with the live run-state lists and flags beside them.

#include "model/DataMng.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogSystem.h"
#include "model/ModelLoader.h"
#include "platform/util/PlatformHome.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QtTest>

#include <boost/asio/ip/host_name.hpp>

using nodedeck::SApp;
using nodedeck::SProcess;

namespace {

// Names inside data/sys_model_info of the home, the directory that loadModel hands to ModelLoader.
const QString LocationFile = QStringLiteral("SYS_MODEL_LOCATION_INFO.xml");
const QString NodeFile = QStringLiteral("SYS_MODEL_NODE_INFO.xml");
const QString AppFile = QStringLiteral("SYS_MODEL_APP_INFO.xml");
const QString DeployFile = QStringLiteral("SYS_MODEL_DEPLOY_INFO.xml");
const QString ProcessFile = QStringLiteral("SYS_MODEL_PROCESS_INFO.xml");

// The model files of a small fixture: node-a (type 1) and node-b (type 2) are
// used, node-c is out of service, node-d is of type 3.
const QByteArray FixtureNodes =
    "<R NODE_NAME=\"node-a\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"1\"/>"
    "<R NODE_NAME=\"node-b\" IS_USED=\"1\" NODE_TYPE=\"2\" LOCATION_ID=\"2\"/>"
    "<R NODE_NAME=\"node-c\" IS_USED=\"0\" NODE_TYPE=\"1\" LOCATION_ID=\"2\"/>"
    "<R NODE_NAME=\"node-d\" IS_USED=\"1\" NODE_TYPE=\"3\" LOCATION_ID=\"2\"/>";
// Application 1 is the one that the deployment tests show every used node runs without a
// deployment record.
const QByteArray FixtureApps =
    "<R APP_ID=\"1\" TAG_NAME=\"base\" DESCRIPTION=\"基础平台\"/>"
    "<R APP_ID=\"2\" TAG_NAME=\"scada\" DESCRIPTION=\"数据采集\"/>"
    "<R APP_ID=\"3\" TAG_NAME=\"history\" DESCRIPTION=\"历史\"/>";

// Runs the five loaders in their order on the files of a home.
NodeModel loadModel(const TestHome &home, const QString &hostName)
{
    // The order matters because each loader reads what the earlier ones left in the model.
    // Deployment uses the used nodes and the application texts. The process loader keeps only
    // processes of applications deployed on hostName, so hostName decides which processes are
    // kept.
    const ModelLoader loader(home.path(QStringLiteral("data/sys_model_info")), hostName);
    NodeModel model;
    loader.loadLocInfo(model);
    loader.loadUsedNode(model);
    loader.loadModelAppInfo(model);
    loader.loadModelDeployInfo(model);
    loader.loadLocalProcInfo(model);
    return model;
}

// "node:id(tag),id(tag);node:..." with this computer's name shown as H,
// nodes sorted by the text shown; a record filed under another node than its
// own name, or with a run state set, is marked with '!'.
QString renderDeploy(const QMap<QString, QMap<int, SApp>> &deploy, const QString &hostName = QString())
{
    // QMap yields nodes and application ids in ascending key order. The outer list is sorted again
    // because showing the host as H changes its place.
    QStringList nodes;
    for (auto node = deploy.cbegin(); node != deploy.cend(); ++node) {
        QStringList apps;
        for (auto app = node->cbegin(); app != node->cend(); ++app) {
            QString text = QString::number(app.key());
            if (!app->tagName.empty())
                text += QStringLiteral("(%1)").arg(QString::fromStdString(app->tagName));
            // Loaders are expected to file every record under its own id and node and leave run
            // state zero, so an expected string without '!' checks all of that too.
            if (app->appId != app.key() || QString::fromStdString(app->nodeName) != node.key()
                || app->isActive || app->isMaster || app->isSlave)
                text += QLatin1Char('!');
            apps << text;
        }
        // A node with an empty name, as in some deployment rows, renders as ":1(base),...".
        const QString name = !hostName.isEmpty() && node.key() == hostName ? QStringLiteral("H") : node.key();
        nodes << name + QLatin1Char(':') + apps.join(QLatin1Char(','));
    }
    nodes.sort();
    return nodes.join(QLatin1Char(';'));
}

// "appId:procName" per process, in list order.
QStringList renderProcs(const std::vector<SProcess> &procs)
{
    QStringList out;
    for (const SProcess &p : procs)
        out << QStringLiteral("%1:%2").arg(p.appId).arg(QString::fromStdString(p.procName));
    return out;
}

// Renders "key=value" in iteration order, which for a QMap is ascending keys: {12:-3, 4:5} becomes
// "4=5,12=-3".
template <typename Map>
QString renderMap(const Map &map)
{
    QStringList out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    return out.join(QLatin1Char(','));
}

// Used where a model file must name this computer; DataMng itself is only asked for the name it
// uses.
QString currentHostName()
{
    return QString::fromStdString(boost::asio::ip::host_name());
}

} // namespace

class TestNodeModel : public QObject
{
    Q_OBJECT

private slots:
    // Releasing the singleton makes the next instance() build a fresh store from whatever home
    // that test has entered.
    void cleanup() { DataMng::release(); }

    void demoHome();
    void nodeRecords_data();
    void nodeRecords();
    void deployRecords_data();
    void deployRecords();
    void processRecords_data();
    void processRecords();
    void numbersAndOtherChildren_data();
    void numbersAndOtherChildren();
    void localDomain_data();
    void localDomain();
    void badFiles_data();
    void badFiles();
    void reloadReplacesModelAndLiveProcesses();
    void processCountIsLogged();
    void runState();
};

void TestNodeModel::demoHome()
{
    // An unmodified home carries the demo model that the expectations below describe.
    TestHome home;
    QVERIFY(home.isValid());
    home.enter();
    // The home is entered first because instance() builds the store from the current home on first
    // use.
    const DataMng *data = DataMng::instance();
    const QString host = data->getHostName();
    QVERIFY(!host.isEmpty());
    const std::string hostName = host.toStdString();

    // Used nodes: this one and scada-b; not the spare, the web node (type 3), nor a case variant.
    QVERIFY(data->isUsedNode(hostName));
    QVERIFY(data->isUsedNode("scada-b"));
    // The empty name and "SCADA-B" show that node names match exactly and are case-sensitive.
    for (const char *name : {"spare-c", "web-d", "", "SCADA-B"})
        QVERIFY2(!data->isUsedNode(name), name);

    QCOMPARE(renderDeploy(data->getDeployMap(), host),
             QStringLiteral("H:1(base),2(scada),3(history);scada-b:1(base),2(scada)"));
    // value() yields a default SApp when the host or application is absent, so the description
    // check also catches a missing entry.
    const SApp scada = data->getDeployMap().value(host).value(2);
    QCOMPARE(scada.description, std::string("数据采集与监控"));

    const std::vector<SApp> all = data->getAllDeployedApps();
    QStringList allText;
    for (const SApp &app : all)
        allText << QStringLiteral("%1/%2").arg(QString::fromStdString(app.nodeName)).arg(app.appId);
    QStringList expectedAll;
    // getAllDeployedApps must list node by node in the deploy map's key order, with each node's
    // application ids ascending.
    for (auto node = data->getDeployMap().cbegin(), end = data->getDeployMap().cend(); node != end; ++node)
        for (int id : node->keys())
            expectedAll << QStringLiteral("%1/%2").arg(node.key()).arg(id);
    QCOMPARE(allText, expectedAll);

    // This node's processes in file order: the one marked NOT_USED and the
    // one of an application deployed nowhere here are left out.
    const std::vector<SProcess> procs = data->getModelProcs();
    QCOMPARE(renderProcs(procs),
             QStringList({"1:rtdb_daemon", "1:net_bus", "1:alarm_server", "2:rtdb_daemon", "2:fe_collector",
                          "2:scada_calc", "3:rtdb_daemon", "3:his_writer"}));
    QCOMPARE(data->getProcCount(), 8);
    const SProcess &collector = procs.at(4);
    QCOMPARE(collector.nodeName, hostName);
    QCOMPARE(collector.description, std::string("前置采集"));
    QCOMPARE(collector.appDescription, std::string("数据采集与监控"));
    // A modelled process that is not yet running has id -1, no parameters and every flag at zero.
    QCOMPARE(collector.procId, std::int64_t(-1));
    QCOMPARE(collector.procParam, std::string());
    QCOMPARE(collector.isStartup + collector.toQuit + collector.isQuit + collector.isMaster + collector.isSlave, 0);

    std::vector<SProcess> live;
    // Starting at -1 makes the 0 afterwards prove that getRunProcs wrote it; before any refresh
    // the live list mirrors the model processes.
    float memory = -1;
    data->getRunProcs(live, memory);
    QCOMPARE(renderProcs(live), renderProcs(procs));
    QCOMPARE(memory, 0.0f);
    QVERIFY(data->getRunApps().empty());

    QCOMPARE(data->getProcDescription(2, "fe_collector"), std::string("前置采集"));
    // A description lookup needs both the application id and the process name.
    QCOMPARE(data->getProcDescription(2, "scada_debug"), std::string());
    QCOMPARE(data->getProcDescription(3, "fe_collector"), std::string());
    QCOMPARE(data->getModelApp(3).tagName, std::string("history"));
    // An unknown application comes back as an SApp with appId -1 and empty texts.
    QCOMPARE(data->getModelApp(99).appId, -1);
    QCOMPARE(data->getModelApp(99).description, std::string());
    QCOMPARE(data->getAppTagName(2), std::string("scada"));
    QCOMPARE(data->getAppTagName(99), std::string());
    QCOMPARE(data->getAppDescription(1), std::string("基础平台"));
    QCOMPARE(data->getLocalDomainId(), 1);

    // A new store starts as not master, base database not loaded, and idle.
    QVERIFY(!data->isBaseMaster());
    QVERIFY(!data->isBaseDbLoaded());
    QVERIFY(data->isIdle());
}

void TestNodeModel::nodeRecords_data()
{
    QTest::addColumn<QByteArray>("nodes");
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<QString>("locations");

    // A record is given a location only when it carries IS_USED itself, whatever the value. It is
    // also used only when IS_USED is 1 and NODE_TYPE is 1 or 2.
    QTest::newRow("no IS_USED: neither used nor located")
        << QByteArray("<R NODE_NAME=\"a\" NODE_TYPE=\"1\" LOCATION_ID=\"2\"/>") << QStringList() << QString();
    QTest::newRow("IS_USED 0: located only")
        << QByteArray("<R NODE_NAME=\"a\" IS_USED=\"0\" NODE_TYPE=\"1\" LOCATION_ID=\"2\"/>") << QStringList()
        << QStringLiteral("a=2");
    QTest::newRow("IS_USED not a number reads 0")
        << QByteArray("<R NODE_NAME=\"a\" IS_USED=\"yes\" NODE_TYPE=\"1\" LOCATION_ID=\"2\"/>") << QStringList()
        << QStringLiteral("a=2");
    QTest::newRow("types 1 and 2 are used, 3, 0 and none are not")
        << QByteArray("<R NODE_NAME=\"t1\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"1\"/>"
                      "<R NODE_NAME=\"t3\" IS_USED=\"1\" NODE_TYPE=\"3\" LOCATION_ID=\"1\"/>"
                      "<R NODE_NAME=\"t2\" IS_USED=\"1\" NODE_TYPE=\"2\" LOCATION_ID=\"1\"/>"
                      "<R NODE_NAME=\"t0\" IS_USED=\"1\" NODE_TYPE=\"0\" LOCATION_ID=\"1\"/>"
                      "<R NODE_NAME=\"tx\" IS_USED=\"1\" LOCATION_ID=\"1\"/>")
        << QStringList({"t1", "t2"}) << QStringLiteral("t0=1,t1=1,t2=1,t3=1,tx=1");
    // Used nodes keep file order and repeats, while the location map keeps the last record for a
    // name.
    QTest::newRow("a repeated node is listed twice, its last location wins")
        << QByteArray("<R NODE_NAME=\"a\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"1\"/>"
                      "<R NODE_NAME=\"b\" IS_USED=\"1\" NODE_TYPE=\"2\" LOCATION_ID=\"1\"/>"
                      "<R NODE_NAME=\"a\" IS_USED=\"1\" NODE_TYPE=\"2\" LOCATION_ID=\"3\"/>")
        << QStringList({"a", "b", "a"}) << QStringLiteral("a=3,b=1");
    // Comments and text are records without attributes, so without IS_USED:
    // here they are skipped whether or not they count (the process file shows that they do).
    QTest::newRow("comments, text and nested elements add no node")
        << QByteArray("<!-- a comment --> some text <R NODE_NAME=\"a\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"4\">"
                      "<R NODE_NAME=\"nested\" IS_USED=\"1\" NODE_TYPE=\"1\"/></R><?pi x?>")
        << QStringList({"a"}) << QStringLiteral("a=4");
    // A DTD can default attributes that an element does not carry; only what
    // the element itself says counts.
    QTest::newRow("IS_USED defaulted by a DTD is not there")
        << QByteArray("<!DOCTYPE SYS_MODEL_NODE_INFO [<!ATTLIST R IS_USED CDATA \"1\" NODE_TYPE CDATA \"1\">]>"
                      "<SYS_MODEL_NODE_INFO><R NODE_NAME=\"a\" LOCATION_ID=\"2\"/>"
                      "<R NODE_NAME=\"b\" IS_USED=\"1\" LOCATION_ID=\"3\"/>"
                      "<R NODE_NAME=\"c\" IS_USED=\"1\" NODE_TYPE=\"2\" LOCATION_ID=\"4\"/></SYS_MODEL_NODE_INFO>")
        << QStringList({"c"}) << QStringLiteral("b=3,c=4");
}

void TestNodeModel::nodeRecords()
{
    QFETCH(QByteArray, nodes);
    QFETCH(QStringList, used);
    QFETCH(QString, locations);

    TestHome home;
    // DOCTYPE rows already carry their DTD and root element, so they are written as the complete
    // file instead of through writeModel.
    if (nodes.startsWith("<!DOCTYPE"))
        QVERIFY(home.writeFile(QStringLiteral("data/sys_model_info/") + NodeFile, nodes));
    else
        QVERIFY(home.writeModel(NodeFile, nodes));
    const NodeModel model = loadModel(home, QStringLiteral("a"));
    QCOMPARE(model.usedNodes, used);
    QCOMPARE(renderMap(model.nodeLocation), locations);
    // isUsedNode must agree with the list for every name in it.
    for (const QString &name : used)
        QVERIFY(model.isUsedNode(name));
}

void TestNodeModel::deployRecords_data()
{
    QTest::addColumn<QByteArray>("nodes");   // empty: the fixture's
    QTest::addColumn<QByteArray>("apps");    // empty: the fixture's
    QTest::addColumn<QByteArray>("deploy");
    QTest::addColumn<QString>("expected");

    // A null array; an empty column means the fixture's file is written.
    const QByteArray fixture;
    // With an empty deployment file, application 1 still lands on node-a and node-b, but not on
    // node-c (out of service) or node-d (type 3).
    QTest::newRow("every used node runs application 1")
        << fixture << fixture << QByteArray() << QStringLiteral("node-a:1(base);node-b:1(base)");
    QTest::newRow("application 1 unknown to the application file: empty texts")
        << fixture << QByteArray("<R APP_ID=\"2\" TAG_NAME=\"scada\"/>") << QByteArray()
        << QStringLiteral("node-a:1;node-b:1");
    // NODE1 to NODE5 are read. Node-c is out of service, node-d is type 3 and "x" is unknown, so
    // only node-a and node-b get application 2.
    QTest::newRow("NODE1 ... NODE<NUM>; unused, type-3 and unknown nodes ignored")
        << fixture << fixture
        << QByteArray("<R APP_ID=\"2\" NUM=\"5\" NODE1=\"node-c\" NODE2=\"node-b\" NODE3=\"node-d\" NODE4=\"x\" NODE5=\"node-a\"/>")
        << QStringLiteral("node-a:1(base),2(scada);node-b:1(base),2(scada)");
    // A NODE<j> missing below NUM adds nothing, unless a used node has an empty name (see the
    // unnamed rows).
    QTest::newRow("NUM larger than the node attributes")
        << fixture << fixture << QByteArray("<R APP_ID=\"2\" NUM=\"2\" NODE1=\"node-b\"/>")
        << QStringLiteral("node-a:1(base);node-b:1(base),2(scada)");
    QTest::newRow("node attributes past NUM are not read")
        << fixture << fixture << QByteArray("<R APP_ID=\"2\" NUM=\"1\" NODE1=\"node-b\" NODE2=\"node-a\"/>")
        << QStringLiteral("node-a:1(base);node-b:1(base),2(scada)");
    // NUM at the largest int with NODE2147483647 present must still be found. Combined with the
    // timer in deployRecords, this means the attributes are looked up rather than every j counted
    // up to NUM.
    QTest::newRow("NUM 2^31-1 reads every NODE<j> present")
        << fixture << fixture
        << QByteArray("<R APP_ID=\"3\" NUM=\"2147483647\" NODE1=\"node-b\" NODE2147483647=\"node-a\"/>")
        << QStringLiteral("node-a:1(base),3(history);node-b:1(base),3(history)");
    // Only "NODE" followed by plain decimal digits within int range and at most NUM counts. Of
    // these attributes only NODE7 does; the leading zero, the sign, lower case, the suffix, no
    // digits and the oversized number do not.
    QTest::newRow("only NODE<j> in plain decimal matches")
        << fixture << fixture
        << QByteArray("<R APP_ID=\"2\" NUM=\"99\" NODE01=\"node-a\" NODE-2=\"node-a\" node3=\"node-a\" NODE4x=\"node-a\" "
                      "NODE=\"node-a\" NODE99999999999=\"node-a\" NODE7=\"node-b\"/>")
        << QStringLiteral("node-a:1(base);node-b:1(base),2(scada)");
    // NUM must be a positive int: 0, -1, "two" and 2^31 each give no nodes.
    QTest::newRow("NUM zero, negative, not a number or too large: no nodes")
        << fixture << fixture
        << QByteArray("<R APP_ID=\"2\" NUM=\"0\" NODE1=\"node-a\"/><R APP_ID=\"2\" NUM=\"-1\" NODE1=\"node-a\"/>"
                      "<R APP_ID=\"2\" NUM=\"two\" NODE1=\"node-a\"/><R APP_ID=\"2\" NUM=\"2147483648\" NODE1=\"node-a\"/>")
        << QStringLiteral("node-a:1(base);node-b:1(base)");
    // An application absent from the application file is still deployed, rendered without a tag.
    QTest::newRow("application unknown to the application file: empty texts")
        << fixture << fixture << QByteArray("<R APP_ID=\"7\" NUM=\"1\" NODE1=\"node-a\"/>")
        << QStringLiteral("node-a:1(base),7;node-b:1(base)");
    // A used record without NODE_NAME has an empty name, and an absent NODE<j> at or below NUM
    // reads as an empty name, so the two match.
    QTest::newRow("a used node without a name takes the missing NODE<j> (NUM within the attributes)")
        << QByteArray("<R IS_USED=\"1\" NODE_TYPE=\"1\"/><R NODE_NAME=\"node-a\" IS_USED=\"1\" NODE_TYPE=\"1\"/>")
        << fixture << QByteArray("<R APP_ID=\"2\" NUM=\"2\" NODE1=\"node-a\"/>")
        << QStringLiteral(":1(base),2(scada);node-a:1(base),2(scada)");
    QTest::newRow("a used node without a name takes the missing NODE<j> (NUM past the attributes)")
        << QByteArray("<R IS_USED=\"1\" NODE_TYPE=\"1\"/><R NODE_NAME=\"node-a\" IS_USED=\"1\" NODE_TYPE=\"1\"/>")
        << fixture << QByteArray("<R APP_ID=\"2\" NUM=\"9\" NODE1=\"node-a\"/>")
        << QStringLiteral(":1(base),2(scada);node-a:1(base),2(scada)");
    // The result equals the empty-file row: node-b keeps application 1 although the record names
    // only node-a, and the trailing comment adds nothing.
    QTest::newRow("a record for application 1 replaces the implicit one")
        << fixture << fixture << QByteArray("<R APP_ID=\"1\" NUM=\"1\" NODE1=\"node-a\"/><!-- note -->")
        << QStringLiteral("node-a:1(base);node-b:1(base)");
}

void TestNodeModel::deployRecords()
{
    QFETCH(QByteArray, nodes);
    QFETCH(QByteArray, apps);
    QFETCH(QByteArray, deploy);
    QFETCH(QString, expected);

    TestHome home;
    QVERIFY(home.writeModel(NodeFile, nodes.isEmpty() ? FixtureNodes : nodes));
    QVERIFY(home.writeModel(AppFile, apps.isEmpty() ? FixtureApps : apps));
    QVERIFY(home.writeModel(DeployFile, deploy));
    // Timed because a loader counting j up to NUM=2147483647 would take far longer than the 5
    // seconds allowed.
    QElapsedTimer timer;
    timer.start();
    const NodeModel model = loadModel(home, QStringLiteral("node-a"));
    QCOMPARE(renderDeploy(model.deployMap), expected);
    QVERIFY2(timer.elapsed() < 5000, "the deployment loader walked NUM instead of the attributes");
}

void TestNodeModel::processRecords_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("procs");
    QTest::addColumn<QStringList>("expected");

    // node-a runs applications 1 and 2, node-b runs 1 and 3.
    const QByteArray mixed =
        "<R APP_ID=\"2\" PROC_NAME=\"two\" NOT_USED=\"0\"/>"
        "<R APP_ID=\"3\" PROC_NAME=\"other-node\" NOT_USED=\"0\"/>"
        "<R APP_ID=\"9\" PROC_NAME=\"unknown-app\" NOT_USED=\"0\"/>"
        "<!-- a comment is application 0 -->"
        "<R APP_ID=\"1\" PROC_NAME=\"one\"/>"
        "<R APP_ID=\"1\" PROC_NAME=\"off\" NOT_USED=\"1\"/>"
        "<R APP_ID=\"1\" PROC_NAME=\"off-too\" NOT_USED=\"01\"/>"
        "<R APP_ID=\"1\" PROC_NAME=\"on\" NOT_USED=\"yes\"/>"
        "<R APP_ID=\"2\" PROC_NAME=\"two\" NOT_USED=\"0\"/>";
    // On node-a, application 2 is deployed and application 1 is implicit. "other-node" (3),
    // "unknown-app" (9) and the comment (application 0) are dropped. NOT_USED "1" and "01" both
    // read 1 and are dropped, "yes" reads 0 and is kept, and the repeated "two" appears twice.
    QTest::newRow("this node's applications, NOT_USED 1 left out, order and repeats kept")
        << QStringLiteral("node-a") << mixed << QStringList({"2:two", "1:one", "1:on", "2:two"});
    // Node-b runs applications 1 and 3, so "other-node" is kept and both application-2 records are
    // dropped.
    QTest::newRow("another used node") << QStringLiteral("node-b") << mixed << QStringList({"3:other-node", "1:one", "1:on"});
    // The host name must match the node name exactly, letter case included.
    QTest::newRow("host name in another letter case") << QStringLiteral("NODE-A") << mixed << QStringList();
    QTest::newRow("node not in the model") << QStringLiteral("elsewhere") << mixed << QStringList();
    // node-c runs application 0 (see processRecords): here a comment, a text,
    // a processing instruction and a CDATA section each are a process of it.
    QTest::newRow("comments and text are records of application 0")
        << QStringLiteral("node-c")
        << QByteArray("<!-- c --><R APP_ID=\"0\" PROC_NAME=\"zero\"/>text<?pi x?><![CDATA[x]]>")
        << QStringList({"0:", "0:zero", "0:", "0:", "0:"});
    // The DTD's default NOT_USED of 1 does not drop "one". "off" is dropped by its own NOT_USED=1,
    // since application 2 is deployed on node-a.
    QTest::newRow("NOT_USED defaulted by a DTD is not there")
        << QStringLiteral("node-a")
        << QByteArray("<!DOCTYPE SYS_MODEL_PROCESS_INFO [<!ATTLIST R NOT_USED CDATA \"1\">]>"
                      "<SYS_MODEL_PROCESS_INFO><R APP_ID=\"1\" PROC_NAME=\"one\"/>"
                      "<R APP_ID=\"2\" PROC_NAME=\"off\" NOT_USED=\"1\"/></SYS_MODEL_PROCESS_INFO>")
        << QStringList({"1:one"});
}

void TestNodeModel::processRecords()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, procs);
    QFETCH(QStringList, expected);

    TestHome home;
    QVERIFY(home.writeModel(AppFile, FixtureApps));
    // node-c, out of service in the fixture, is put in service to run application 0.
    QByteArray nodes = FixtureNodes;
    if (host == QLatin1String("node-c"))
        nodes.replace("NODE_NAME=\"node-c\" IS_USED=\"0\"", "NODE_NAME=\"node-c\" IS_USED=\"1\"");
    QVERIFY(home.writeModel(NodeFile, nodes));
    // Application 2 goes to node-a, 3 to node-b and 0 to node-c; application 1 comes implicitly to
    // every used node.
    QVERIFY(home.writeModel(DeployFile, "<R APP_ID=\"2\" NUM=\"1\" NODE1=\"node-a\"/><R APP_ID=\"3\" NUM=\"1\" NODE1=\"node-b\"/>"
                                        "<R APP_ID=\"0\" NUM=\"1\" NODE1=\"node-c\"/>"));
    if (procs.startsWith("<!DOCTYPE"))
        QVERIFY(home.writeFile(QStringLiteral("data/sys_model_info/") + ProcessFile, procs));
    else
        QVERIFY(home.writeModel(ProcessFile, procs));
    const NodeModel model = loadModel(home, host);
    QCOMPARE(renderProcs(model.modelProcs), expected);
    // The process count equals the number of processes kept.
    QCOMPARE(model.procCount, expected.size());
    for (const SProcess &proc : model.modelProcs) {
        // Every kept process carries the host name as passed to the loader and its application's
        // description from the model.
        QCOMPARE(QString::fromStdString(proc.nodeName), host);
        QCOMPARE(proc.appDescription, model.getAppDescription(proc.appId));
    }
}

void TestNodeModel::numbersAndOtherChildren_data()
{
    QTest::addColumn<QByteArray>("locations");
    QTest::addColumn<QString>("expected");

    // Decimal ints with an optional sign: "+4" reads 4 and "-3" stays negative. Rendered by
    // ascending key, 4 comes before 12.
    QTest::newRow("decimal numbers") << QByteArray("<R LOCATION_ID=\"12\" DOMAIN_ID=\"-3\"/><R LOCATION_ID=\"+4\" DOMAIN_ID=\"5\"/>")
                                     << QStringLiteral("4=5,12=-3");
    // "1.5" and "0x10" both read 0, giving location 0 with domain 0.
    QTest::newRow("not a number reads 0") << QByteArray("<R LOCATION_ID=\"1.5\" DOMAIN_ID=\"0x10\"/>") << QStringLiteral("0=0");
    // 2147483647 fits an int; 2147483648 and -2147483649 overflow and read 0.
    QTest::newRow("too large for an int reads 0")
        << QByteArray("<R LOCATION_ID=\"2147483647\" DOMAIN_ID=\"2147483648\"/><R LOCATION_ID=\"-2147483649\" DOMAIN_ID=\"7\"/>")
        << QStringLiteral("0=7,2147483647=0");
    QTest::newRow("a later record for a location replaces the earlier")
        << QByteArray("<R LOCATION_ID=\"1\" DOMAIN_ID=\"1\"/><R LOCATION_ID=\"1\" DOMAIN_ID=\"2\"/>") << QStringLiteral("1=2");
    // A non-element child counts as a record whose attributes are all absent and read 0, which
    // adds the entry 0=0.
    QTest::newRow("a comment or text is a record without attributes")
        << QByteArray("<R LOCATION_ID=\"3\" DOMAIN_ID=\"4\"/><!-- c -->") << QStringLiteral("0=0,3=4");
    QTest::newRow("a text record") << QByteArray("text<R LOCATION_ID=\"3\" DOMAIN_ID=\"4\"/>") << QStringLiteral("0=0,3=4");
    QTest::newRow("a CDATA section is a record") << QByteArray("<R LOCATION_ID=\"3\" DOMAIN_ID=\"4\"/><![CDATA[x]]>")
                                                 << QStringLiteral("0=0,3=4");
    // Whitespace-only text between records adds no record.
    QTest::newRow("blanks between records are no record")
        << QByteArray("  \r\n\t<R LOCATION_ID=\"3\" DOMAIN_ID=\"4\"/>\r\n  ") << QStringLiteral("3=4");
    // 100000 nested R elements: only direct children of the root are records, so the loader must
    // not descend into the nesting.
    QTest::newRow("what lies inside a record is not read, however deep")
        << QByteArray("<R LOCATION_ID=\"3\" DOMAIN_ID=\"4\">") + QByteArray("<R LOCATION_ID=\"9\">").repeated(100000)
               + QByteArray("</R>").repeated(100001)
        << QStringLiteral("3=4");
}

void TestNodeModel::numbersAndOtherChildren()
{
    QFETCH(QByteArray, locations);
    QFETCH(QString, expected);

    TestHome home;
    QVERIFY(home.writeModel(LocationFile, locations));
    // The same rule holds for the application file.
    QByteArray apps = locations;
    // The same records feed the application file. TAG_NAME is kept as text, and converting it back
    // with toInt maps non-numbers, overflows and absent values to 0, so one expected string serves
    // both files.
    apps.replace("LOCATION_ID", "APP_ID").replace("DOMAIN_ID", "TAG_NAME");
    QVERIFY(home.writeModel(AppFile, apps));

    const NodeModel model = loadModel(home, QStringLiteral("node-a"));
    QCOMPARE(renderMap(model.locationDomain), expected);
    QStringList appText;
    for (auto it = model.modelApps.cbegin(); it != model.modelApps.cend(); ++it) {
        // Each application must be filed under its own id.
        QCOMPARE(it->appId, it.key());
        appText << QStringLiteral("%1=%2").arg(it.key()).arg(QString::fromStdString(it->tagName).toInt());
    }
    QCOMPARE(appText.join(QLatin1Char(',')), expected);
}

void TestNodeModel::localDomain_data()
{
    QTest::addColumn<QByteArray>("nodes");
    QTest::addColumn<QByteArray>("locations");
    QTest::addColumn<int>("domain");

    // Location 1 maps to domain 11 and location 2 to domain 22.
    const QByteArray locations = "<R LOCATION_ID=\"1\" DOMAIN_ID=\"11\"/><R LOCATION_ID=\"2\" DOMAIN_ID=\"22\"/>";
    QTest::newRow("this node's location")
        << QByteArray("<R NODE_NAME=\"@HOST@\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"2\"/>") << locations << 22;
    QTest::newRow("a node out of service still has its location")
        << QByteArray("<R NODE_NAME=\"@HOST@\" IS_USED=\"0\" NODE_TYPE=\"1\" LOCATION_ID=\"2\"/>") << locations << 22;
    // Without IS_USED this computer's record gets no location, as nodeRecords shows, so location 1
    // is used and gives 11.
    QTest::newRow("not in the node file: location 1")
        << QByteArray("<R NODE_NAME=\"@HOST@\" NODE_TYPE=\"1\" LOCATION_ID=\"2\"/>") << locations << 11;
    // With no node record and no location 1, the domain is 1.
    QTest::newRow("location 1 unknown too: domain 1") << QByteArray() << QByteArray("<R LOCATION_ID=\"2\" DOMAIN_ID=\"22\"/>") << 1;
    // An unknown location gives domain 1 directly, not location 1's domain 11.
    QTest::newRow("location unknown: domain 1")
        << QByteArray("<R NODE_NAME=\"@HOST@\" IS_USED=\"1\" NODE_TYPE=\"1\" LOCATION_ID=\"5\"/>") << locations << 1;
}

void TestNodeModel::localDomain()
{
    QFETCH(QByteArray, nodes);
    QFETCH(QByteArray, locations);
    QFETCH(int, domain);

    TestHome home;
    // The home is entered before instance(), so the store reads these files; this computer's node
    // record is built from currentHostName().
    home.enter();
    QVERIFY(home.writeModel(NodeFile, nodes.replace("@HOST@", currentHostName().toUtf8())));
    QVERIFY(home.writeModel(LocationFile, locations));
    QCOMPARE(DataMng::instance()->getLocalDomainId(), domain);
}

void TestNodeModel::badFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");   // null: the file is removed
    QTest::addColumn<QString>("deploy");
    QTest::addColumn<int>("procCount");
    QTest::addColumn<int>("domain");

    // Broken after a first record that every loader would take: nothing of it may stay.
    const QByteArray broken = "<?xml version=\"1.0\"?><ROOT>"
                              "<R LOCATION_ID=\"1\" DOMAIN_ID=\"5\" NODE_NAME=\"@HOST@\" IS_USED=\"1\" NODE_TYPE=\"1\""
                              " APP_ID=\"1\" TAG_NAME=\"x\" NUM=\"1\" NODE1=\"@HOST@\" PROC_NAME=\"p\"/><R LOCA";
    // Each of the entities b to h references the previous one four times, so h expands to 16 × 4^7
    // = 262144 characters, used three times. The file is expected to be refused like the other bad
    // ones.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE ROOT [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
    for (char e = 'b'; e <= 'h'; ++e)
        laughs += QByteArray("<!ENTITY ") + e + " \"" + QByteArray("&") + char(e - 1) + ";" + QByteArray("&") + char(e - 1) + ";"
                  + QByteArray("&") + char(e - 1) + ";&" + char(e - 1) + ";\">";
    laughs += "]><ROOT><R LOCATION_ID=\"1\" DOMAIN_ID=\"&h;\" APP_ID=\"&h;\" PROC_NAME=\"&h;\"/></ROOT>";
    const struct { const char *how; QByteArray content; } cases[] = {
        {"missing", QByteArray()},
        {"empty", QByteArray("")},
        {"broken", broken},
        {"binary", QByteArray("\x00\xff\xfe garbage", 12)},
        {"expanding entities", laughs},
    };
    // The demo deployment, which a bad location or process file leaves unchanged.
    const QString full = QStringLiteral("H:1(base),2(scada),3(history);scada-b:1(base),2(scada)");
    // Each bad file must undo only what its loader contributes. A bad node file leaves no used
    // node, no deployment and no process. A bad application file leaves deployment without tags. A
    // bad deployment file leaves only the implicit application 1 with its three processes. A bad
    // process file leaves no processes. The broken content's first record suits every loader, so a
    // loader that kept records read before the error would change these results.
    for (const auto &c : cases) {
        const char *how = c.how;
        const QByteArray &content = c.content;
        QTest::newRow(qPrintable(QStringLiteral("location file %1").arg(QLatin1String(how))))
            << LocationFile << content << full << 8 << 1;
        QTest::newRow(qPrintable(QStringLiteral("node file %1").arg(QLatin1String(how))))
            << NodeFile << content << QString() << 0 << 1;
        QTest::newRow(qPrintable(QStringLiteral("application file %1").arg(QLatin1String(how))))
            << AppFile << content << QStringLiteral("H:1,2,3;scada-b:1,2") << 8 << 1;
        QTest::newRow(qPrintable(QStringLiteral("deployment file %1").arg(QLatin1String(how))))
            << DeployFile << content << QStringLiteral("H:1(base);scada-b:1(base)") << 3 << 1;
        QTest::newRow(qPrintable(QStringLiteral("process file %1").arg(QLatin1String(how))))
            << ProcessFile << content << full << 0 << 1;
    }
}

void TestNodeModel::badFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, deploy);
    QFETCH(int, procCount);
    QFETCH(int, domain);

    TestHome home;
    home.enter();
    const QString host = currentHostName();
    const QString path = QStringLiteral("data/sys_model_info/") + file;
    // A null array removes the file. The empty row is not null, so it writes a zero-length file.
    QVERIFY(content.isNull() ? home.removeFile(path) : home.writeFile(path, QByteArray(content).replace("@HOST@", host.toUtf8())));
    // QTest fails if an ignored message never arrives, so a file that is present but unparsable,
    // the empty one included, must log "error", while a missing file must not.
    if (!content.isNull())
        QTest::ignoreMessage(QtDebugMsg, "error"); // a file that is there but not XML says so

    const DataMng *data = DataMng::instance();
    QCOMPARE(renderDeploy(data->getDeployMap(), host), deploy);
    QCOMPARE(data->getProcCount(), procCount);
    QCOMPARE(int(data->getModelProcs().size()), procCount);
    std::vector<SProcess> live;
    float memory = 0;
    data->getRunProcs(live, memory);
    // The live list is built from the model, so it has the same length as the model's process
    // list.
    QCOMPARE(int(live.size()), procCount);
    QCOMPARE(data->getLocalDomainId(), domain);
}

void TestNodeModel::reloadReplacesModelAndLiveProcesses()
{
    TestHome home;
    home.enter();
    DataMng *data = DataMng::instance();
    // The demo model gives this host 8 processes.
    QCOMPARE(data->getProcCount(), 8);

    SProcess running;
    running.nodeName = data->getHostName().toStdString();
    running.procName = "rtdb_daemon";
    running.appId = 1;
    running.isStartup = 1;
    running.memory = 12.5f;
    // Live state is set before the reload so the test can see which parts the reload resets.
    data->setRunProcs({running}, 12.5f);
    SApp app;
    app.appId = 1;
    app.isActive = 1;
    data->setRunApps({app});

    // A new export: application 3 moves away, base gets one process less.
    QVERIFY(home.writeModel(DeployFile, "<R APP_ID=\"2\" NUM=\"1\" NODE1=\"" + data->getHostName().toUtf8() + "\"/>"));
    QVERIFY(home.writeModel(ProcessFile, "<R APP_ID=\"1\" PROC_NAME=\"rtdb_daemon\" DESCRIPTION=\"实时库\"/>"
                                         "<R APP_ID=\"2\" PROC_NAME=\"fe_collector\"/>"
                                         "<R APP_ID=\"3\" PROC_NAME=\"his_writer\"/>"));
    // Reloads on the same instance rather than building a new store.
    data->loadModel();
    QCOMPARE(renderProcs(data->getModelProcs()), QStringList({"1:rtdb_daemon", "2:fe_collector"}));
    QCOMPARE(data->getProcCount(), 2);
    QCOMPARE(data->getProcDescription(1, "rtdb_daemon"), std::string("实时库"));
    QVERIFY(!data->getDeployMap().value(data->getHostName()).contains(3));

    std::vector<SProcess> live;
    float memory = 0;
    data->getRunProcs(live, memory);
    QCOMPARE(renderProcs(live), QStringList({"1:rtdb_daemon", "2:fe_collector"}));
    // The rebuilt live entry starts over: the startup flag set before is 0 and the memory total is
    // 0.
    QCOMPARE(live.front().isStartup, 0);
    QCOMPARE(memory, 0.0f);
    QCOMPARE(data->getRunApps().size(), std::size_t(1)); // the refresher replaces it

    // A process file that went bad leaves no processes behind, and no count.
    QVERIFY(home.writeFile(QStringLiteral("data/sys_model_info/") + ProcessFile, "<broken"));
    QTest::ignoreMessage(QtDebugMsg, "error");
    data->loadModel();
    QCOMPARE(data->getProcCount(), 0);
    QVERIFY(data->getModelProcs().empty());
    data->getRunProcs(live, memory);
    QVERIFY(live.empty());
}

void TestNodeModel::processCountIsLogged()
{
    TestHome home;
    home.enter();
    // The demo deployment puts applications 1, 2 and 3 on this host, so a, b, c and d count and e
    // is dropped by NOT_USED: four processes.
    QVERIFY(home.writeModel(ProcessFile, "<R APP_ID=\"1\" PROC_NAME=\"a\"/><R APP_ID=\"1\" PROC_NAME=\"b\"/>"
                                         "<R APP_ID=\"2\" PROC_NAME=\"c\"/><R APP_ID=\"3\" PROC_NAME=\"d\"/>"
                                         "<R APP_ID=\"3\" PROC_NAME=\"e\" NOT_USED=\"1\"/>"));
    // The log is started under this test's name, and the marker is logged before the store is
    // built, so only lines after it are searched for the count.
    tarn_public::StartLogSystem("BASE", "tst_nodemodel");
    LOG_INFO("-- marker --");
    DataMng::instance();
    tarn_public::StopLogSystem();

    QFile log(tarn_public::PlatformHome::logDir() + QStringLiteral("/tst_nodemodel.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll()).section(QStringLiteral("-- marker --"), 1);
    QVERIFY2(text.contains(QStringLiteral("本机一共需要启动4个进程.")), qPrintable(text));
}

void TestNodeModel::runState()
{
    TestHome home;
    home.enter();
    DataMng *data = DataMng::instance();

    // Three default processes with only the middle one filled in; the list must come back as set,
    // order and length kept.
    std::vector<SProcess> procs(3);
    procs[1].procName = "p";
    procs[1].memory = 3.5f;
    data->setRunProcs(procs, 42.25f);
    std::vector<SProcess> got;
    float memory = 0;
    data->getRunProcs(got, memory);
    QCOMPARE(got.size(), std::size_t(3));
    QCOMPARE(got[1].procName, std::string("p"));
    QCOMPARE(memory, 42.25f);

    std::vector<SApp> apps(2);
    apps[0].nodeName = "n";
    apps[1].isMaster = 1;
    data->setRunApps(apps);
    QCOMPARE(data->getRunApps().size(), std::size_t(2));
    QCOMPARE(data->getRunApps()[1].isMaster, 1);

    data->setBaseMaster(true);
    data->setBaseDbLoaded(true);
    data->setIdle(false);
    QVERIFY(data->isBaseMaster() && data->isBaseDbLoaded() && !data->isIdle());
    // The flags are independent: clearing master leaves database-loaded and idle as they were.
    data->setBaseMaster(false);
    QVERIFY(!data->isBaseMaster() && data->isBaseDbLoaded() && !data->isIdle());

    // A fresh store starts over.
    DataMng::release();
    data = DataMng::instance();
    QVERIFY(!data->isBaseMaster() && !data->isBaseDbLoaded() && data->isIdle());
    data->getRunProcs(got, memory);
    QCOMPARE(memory, 0.0f);
    QCOMPARE(int(got.size()), data->getProcCount());
}

QTEST_GUILESS_MAIN(TestNodeModel)
#include "tst_nodemodel.moc"
