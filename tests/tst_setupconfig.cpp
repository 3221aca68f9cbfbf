// The setup part of the data store: keys, names and the store's life cycle.

#include "model/DataMng.h"
#include "tests/support/TestHome.h"

#include <QtTest>

// Tests how DataMng reads the home's setup file and how long that reading lasts. Each row of
// keysAndNames writes or removes conf/product/setup_config.xml before entering the home, then
// checks the map from getSetupConfig and the two software names. cleanup releases the store after
// every test function and row, so the next instance() builds a new store that reads the file
// afresh. singleStoreLoadedOnce shows that instance() keeps returning one store with its first
// reading until release.
class TestSetupConfig : public QObject
{
    Q_OBJECT

private slots:
    // Without this release a later row would get the store built for an earlier row and see its
    // values.
    void cleanup() { DataMng::release(); }
    void keysAndNames_data();
    void keysAndNames();
    void singleStoreLoadedOnce();
};

void TestSetupConfig::keysAndNames_data()
{
    QTest::addColumn<QByteArray>("file");   // null: no setup file at all
    QTest::addColumn<QString>("isMain");
    QTest::addColumn<QString>("isDb");
    QTest::addColumn<QString>("isWeb");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("nameZh");
    QTest::addColumn<QString>("nameEn");

    QTest::newRow("partial roles, Chinese name")
        << QByteArray("<config><setup_config><isMain>1</isMain><isDb>0</isDb>"
                      "<software_version>V3.2</software_version>"
                      "<software_name_zh>电网监控系统</software_name_zh>"
                      "<software_name_en>Grid Control</software_name_en></setup_config></config>")
        << "1" << "0" << "" << "V3.2" << QString::fromUtf8("电网监控系统") << "Grid Control";
    // isMain sits outside setup_config here, so it is not taken and every expected value is empty.
    QTest::newRow("wrong section")
        << QByteArray("<config><setup><isMain>1</isMain></setup></config>") << "" << "" << "" << "" << "" << "";
    QTest::newRow("not xml") << QByteArray("isMain=1") << "" << "" << "" << "" << "" << "";
    QTest::newRow("no file") << QByteArray() << "" << "" << "" << "" << "" << "";
}

void TestSetupConfig::keysAndNames()
{
    QFETCH(QByteArray, file);
    TestHome home;
    // A null array, not merely an empty one, means no file at all, so that case runs without a
    // setup file instead of an empty one.
    if (file.isNull())
        QVERIFY(home.removeFile("conf/product/setup_config.xml"));
    else
        QVERIFY(home.writeFile("conf/product/setup_config.xml", file));
    home.enter();

    const QMap<QString, QString> setup = DataMng::instance()->getSetupConfig();
    // All six keys are always present, whatever the file held.
    QCOMPARE(setup.keys(), (QStringList{"DbPath", "MainPath", "isDb", "isMain", "isWeb", "software_version"}));
    QTEST(setup.value("isMain"), "isMain");
    QTEST(setup.value("isDb"), "isDb");
    QTEST(setup.value("isWeb"), "isWeb");
    QTEST(setup.value("software_version"), "version");
    QTEST(DataMng::instance()->getSoftwareNameZh(), "nameZh");
    QTEST(DataMng::instance()->getSoftwareNameEn(), "nameEn");
}

void TestSetupConfig::singleStoreLoadedOnce()
{
    TestHome home;
    home.enter();
    DataMng *first = DataMng::instance();
    QCOMPARE(first->getSetupConfig().value("isMain"), QString("1"));
    // A changed file is not read again while the store lives.
    QVERIFY(home.writeFile("conf/product/setup_config.xml",
                           "<config><setup_config><isMain>0</isMain></setup_config></config>"));
    QCOMPARE(DataMng::instance(), first);
    QCOMPARE(DataMng::instance()->getSetupConfig().value("isMain"), QString("1"));
    QVERIFY(first->isIdle());
    QVERIFY(!first->isBaseMaster());
    QVERIFY(!first->isBaseDbLoaded());

    // After release a new store reads the file again.
    DataMng::release();
    // Only the release clears the first reading, so the file written above now gives 0.
    QCOMPARE(DataMng::instance()->getSetupConfig().value("isMain"), QString("0"));
}

QTEST_GUILESS_MAIN(TestSetupConfig)
#include "tst_setupconfig.moc"
