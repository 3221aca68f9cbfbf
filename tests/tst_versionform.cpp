// The version page: what it shows for the setup values, and showing the main
// program's path in the file manager (through a private session bus with a
// file manager of this test's own).

#include "model/DataMng.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHome.h"
#include "tools/PathReveal.h"
#include "tools/VersionForm.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The test's file manager on the private bus: notes every call.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry per call, each being the method name and the URIs joined with spaces.
    // doubleClickShowsPathInFileManager compares the first entry.
    QStringList calls;

public slots:
    // registerObject exports every slot with ExportAllSlots, so the slot names and argument types
    // form the D-Bus methods ShowItems and ShowFolders.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        calls << QStringLiteral("ShowItems ") + uris.join(QLatin1Char(' '));
    }
    void ShowFolders(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        calls << QStringLiteral("ShowFolders ") + uris.join(QLatin1Char(' '));
    }
};

// Receives what the desktop services would open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // setUrlHandler calls this slot by the name "open", so the name must stay in step with
    // initTestCase.
    void open(const QUrl &url) { urls << url; }
};

namespace {

// Writes one element per key in QMap key order. For example, {"isMain", "1"} becomes
// <isMain>1</isMain>. Values are HTML-escaped, so "<b>p</b>" arrives as text. Keys are inserted as
// they are and must be valid element names.
QByteArray setupFile(const QMap<QString, QString> &values)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n<setup_config>\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        xml += "<" + it.key().toUtf8() + ">" + it.value().toHtmlEscaped().toUtf8() + "</" + it.key().toUtf8() + ">\n";
    return xml + "</setup_config>\n</config>\n";
}

} // namespace

class TestVersionForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void values_data();
    void values();
    void explorerArguments_data();
    void explorerArguments();
    void doubleClickShowsPathInFileManager_data();
    void doubleClickShowsPathInFileManager();
    void withoutFileManagerOpensFolder();

private:
    std::unique_ptr<VersionForm> makeForm(const QMap<QString, QString> &setup);
    void doubleClickPath(VersionForm &form);

    TestChild::Process m_bus;
    // Holds the bus configuration and, through tmpdir in that configuration, the bus socket.
    QTemporaryDir m_busDir;
    std::unique_ptr<TestHome> m_home;
    FakeFileManager m_fileManager;
    UrlCatcher m_catcher;
};

void TestVersionForm::initTestCase()
{
    // A private session bus without any activatable service.
    QVERIFY(m_busDir.isValid());
    QFile config(m_busDir.filePath(QStringLiteral("session.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:tmpdir=" + QFile::encodeName(m_busDir.path())
                 + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed (scripts/install-deps)");
    // --print-address=1 makes the daemon write its address on standard output, which the loop
    // below reads.
    m_bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    QVERIFY(m_bus.waitForStarted(10000));
    // Waits until a whole line is available, because the address may arrive in pieces.
    while (!m_bus.canReadLine())
        QVERIFY(m_bus.waitForReadyRead(10000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Later session-bus connections that read their address from the environment reach the private
    // bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // A second, named connection carries the fake file manager. The test can therefore claim and
    // drop the service name per test through it.
    QDBusConnection fileManagerBus = QDBusConnection::connectToBus(QString::fromLatin1(address),
                                                                    QStringLiteral("fileManager"));
    QVERIFY(fileManagerBus.isConnected());
    QVERIFY(fileManagerBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                          QDBusConnection::ExportAllSlots));
    // File URLs passed to QDesktopServices go to m_catcher instead of a real application.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
}

void TestVersionForm::cleanupTestCase()
{
    // The handler is removed before m_catcher, its receiver, is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fileManager"));
}

void TestVersionForm::init()
{
    // A new home for every test, so each form reads only the setup file written by its own test.
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    m_home->enter();
    m_fileManager.calls.clear();
    m_catcher.urls.clear();
}

void TestVersionForm::cleanup()
{
    // DataMng is released before the home is deleted.
    DataMng::release();
    m_home.reset();
}

std::unique_ptr<VersionForm> TestVersionForm::makeForm(const QMap<QString, QString> &setup)
{
    // On a write failure this returns nullptr, which the callers catch with QVERIFY(form).
    if (!m_home->writeFile(QStringLiteral("conf/product/setup_config.xml"), setupFile(setup)))
        return nullptr;
    return std::make_unique<VersionForm>();
}

void TestVersionForm::doubleClickPath(VersionForm &form)
{
    // QVERIFY returns only from this helper, so a missing label shows up as a failed check here
    // and later waits in the caller time out.
    auto *label = form.findChild<QLabel *>(QStringLiteral("mainPathValue"));
    QVERIFY(label);
    QTest::mouseDClick(label, Qt::LeftButton);
}

void TestVersionForm::values_data()
{
    QTest::addColumn<QString>("isMain");
    QTest::addColumn<QString>("isDb");
    QTest::addColumn<QString>("mainPath");
    QTest::addColumn<QString>("mainValue");
    QTest::addColumn<QString>("mainPathValue");
    QTest::addColumn<QString>("dbValue");
    QTest::addColumn<bool>("dbRowShown");

    const QString yes = QStringLiteral("已安装");
    const QString no = QStringLiteral("未安装");
    // Both installed: the path is shown as given, and the database row stays hidden.
    QTest::newRow("main and database installed")
        << "1" << "1" << "/opt/velora/main" << yes << "/opt/velora/main" << yes << false;
    // Nothing installed: the main path shows its placeholder text, and the database row is shown
    // with its own placeholder.
    QTest::newRow("neither installed") << "0" << "0" << "/opt/velora/main" << no
                                       << QStringLiteral("无主程序路径") << no << true;
    // An empty value is not "1" (not installed) and not "0" (its path shown).
    QTest::newRow("isMain empty") << "" << "" << "/opt/x" << no << "/opt/x" << no << false;
    // isDb "0" shows the database row even when isMain is empty.
    QTest::newRow("isMain empty, no path") << "" << "0" << "" << no << "" << no << true;
    // "yes" and "2" are neither "1" nor "0". The markup path must come through unchanged.
    QTest::newRow("other text") << "yes" << "2" << "<b>p</b>" << no << "<b>p</b>" << no << false;
}

void TestVersionForm::values()
{
    QFETCH(QString, isMain);
    QFETCH(QString, isDb);
    QFETCH(QString, mainPath);
    QFETCH(QString, mainValue);
    QFETCH(QString, mainPathValue);
    QFETCH(QString, dbValue);
    QFETCH(bool, dbRowShown);
    // Only isMain, isDb and MainPath vary between rows. The version, the web flag and DbPath stay
    // fixed.
    auto form = makeForm({{"software_version", "V9 (build 1)"}, {"isMain", isMain}, {"isDb", isDb},
                          {"isWeb", "1"}, {"MainPath", mainPath}, {"DbPath", "/opt/db"}});
    QVERIFY(form);
    // The form is shown so that isVisible reflects whether the database row is hidden.
    form->show();
    auto text = [&form](const char *name) { return form->findChild<QLabel *>(QLatin1String(name))->text(); };
    QCOMPARE(text("versionValue"), QStringLiteral("V9 (build 1)"));
    QCOMPARE(text("mainValue"), mainValue);
    QCOMPARE(text("mainPathValue"), mainPathValue);
    QCOMPARE(text("dbValue"), dbValue);
    QCOMPARE(text("webValue"), QStringLiteral("已安装"));
    QCOMPARE(form->findChild<QWidget *>(QStringLiteral("db_layout"))->isVisible(), dbRowShown);
    if (dbRowShown)
        QCOMPARE(text("dbPathValue"), QStringLiteral("无数据库路径"));
    // Setup values are shown as text, never as markup.
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("mainPathValue"))->textFormat(), Qt::PlainText);
}

void TestVersionForm::explorerArguments_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("arguments");
    // These are an existing file and an existing directory, whatever machine the test runs on.
    const QString file = QCoreApplication::applicationFilePath();
    const QString dir = QCoreApplication::applicationDirPath();
    QTest::newRow("existing file: selected") << file << QStringList{"/select,", QDir::toNativeSeparators(file)};
    QTest::newRow("directory: opened") << dir << QStringList{QDir::toNativeSeparators(dir)};
    // A text that is no existing path is treated as a file and passed to select unchanged.
    QTest::newRow("no main program path: the text itself")
        << QStringLiteral("无主程序路径") << QStringList{"/select,", QStringLiteral("无主程序路径")};
}

void TestVersionForm::explorerArguments()
{
    QFETCH(QString, path);
    QFETCH(QStringList, arguments);
    QCOMPARE(PathReveal::explorerArguments(path), arguments);
}

void TestVersionForm::doubleClickShowsPathInFileManager_data()
{
    QTest::addColumn<bool>("directory");
    QTest::newRow("file selected") << false;
    QTest::newRow("directory opened") << true;
}

void TestVersionForm::doubleClickShowsPathInFileManager()
{
    QFETCH(bool, directory);
    QDBusConnection fileManagerBus(QStringLiteral("fileManager"));
    // Claims the file manager's name for this test only. It is given up again at the end, so
    // withoutFileManagerOpensFolder finds no owner.
    QVERIFY(fileManagerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const QString path = directory ? m_home->path(QStringLiteral("bin/x64"))
                                   : m_home->path(QStringLiteral("bin/x64/node_conductor"));
    auto form = makeForm({{"isMain", "1"}, {"isDb", "1"}, {"MainPath", path}});
    QVERIFY(form);
    doubleClickPath(*form);
    // The call arrives over D-Bus asynchronously. QTRY keeps processing events for up to 10 s
    // until it does.
    QTRY_COMPARE_WITH_TIMEOUT(m_fileManager.calls.size(), 1, 10000);
    // A directory is shown with ShowFolders and a file with ShowItems, each given as a file URI.
    QCOMPARE(m_fileManager.calls.at(0), (directory ? QStringLiteral("ShowFolders ") : QStringLiteral("ShowItems "))
                                            + QUrl::fromLocalFile(path).toString());
    // Waits a little longer to make sure no fallback opening of the folder happened as well.
    QTest::qWait(200);
    QVERIFY(m_catcher.urls.isEmpty());
    QVERIFY(fileManagerBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
}

// No one owns the file manager's name, and the bus has no service to activate. The double click
// must therefore open the folder containing the main program through the desktop services.
void TestVersionForm::withoutFileManagerOpensFolder()
{
    const QString path = m_home->path(QStringLiteral("bin/x64/node_conductor"));
    auto form = makeForm({{"isMain", "1"}, {"isDb", "1"}, {"MainPath", path}});
    QVERIFY(form);
    doubleClickPath(*form);
    QTRY_COMPARE_WITH_TIMEOUT(m_catcher.urls.size(), 1, 10000);
    // The folder opened is bin/x64, the parent directory of the file.
    QCOMPARE(m_catcher.urls.at(0), QUrl::fromLocalFile(m_home->path(QStringLiteral("bin/x64"))));
    QVERIFY(m_fileManager.calls.isEmpty());
}

QTEST_MAIN(TestVersionForm)
#include "tst_versionform.moc"
