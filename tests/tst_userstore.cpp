#include "tests/support/TestHome.h"
#include "platform/perm/UserStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using Result = UserStore::VerifyResult;
Q_DECLARE_METATYPE(UserStore::VerifyResult)
Q_DECLARE_METATYPE(UserStore::LoadResult)

namespace {

const QString SystemExit = QStringLiteral("FUNC_NOM_SYSTEM_EXIT");
const QString ReportEdit = QStringLiteral("FUNC_NOM_RPT_EDIT");

mode_t fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

Result verifyFresh(const QString &file, const QString &user, const QString &password, const QString &perm)
{
    UserStore store(file);
    store.load();
    return store.verify(user, password, perm);
}

} // namespace

class TestUserStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void demoOperator_data();
    void demoOperator();
    void demoHomePassword();
    void changesSurviveSaveAndLoad();
    void rejectsBadInput();
    void unusableFile_data();
    void unusableFile();
    void unreadableFile();
    void fileIsOwnerOnlyAndHoldsNoPassword();
    void saveFailureIsReported();
    void commandLineTool();
    void commandLineToolErrors_data();
    void commandLineToolErrors();

private:
    // One home for the tests that only read it (writing a home costs a password hash).
    std::unique_ptr<TestHome> m_home;
};

void TestUserStore::initTestCase()
{
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(!m_home->operatorPassword().isEmpty());
}

void TestUserStore::cleanupTestCase()
{
    m_home.reset();
}

// The home's users file as the demo home writes it, checked through the table
// of answers the permission dialog relies on.
void TestUserStore::demoOperator_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password"); // "@" stands for the operator's password
    QTest::addColumn<QString>("permission");
    QTest::addColumn<Result>("expected");

    QTest::newRow("right, stop system") << "operator" << "@" << SystemExit << Result::Granted;
    QTest::newRow("right, report editor") << "operator" << "@" << ReportEdit << Result::Granted;
    QTest::newRow("wrong password") << "operator" << "wrong" << SystemExit << Result::BadCredentials;
    QTest::newRow("password with extra char") << "operator" << "@x" << SystemExit << Result::BadCredentials;
    QTest::newRow("empty password") << "operator" << "" << SystemExit << Result::BadCredentials;
    QTest::newRow("unknown user") << "nobody" << "@" << SystemExit << Result::BadCredentials;
    QTest::newRow("user name case") << "Operator" << "@" << SystemExit << Result::BadCredentials;
    QTest::newRow("missing permission") << "operator" << "@" << "FUNC_OTHER" << Result::NoPermission;
    QTest::newRow("no permission named") << "operator" << "@" << "" << Result::NoPermission;
    QTest::newRow("wrong password, missing permission")
        << "operator" << "wrong" << "FUNC_OTHER" << Result::BadCredentials;
}

void TestUserStore::demoOperator()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, permission);
    QFETCH(Result, expected);

    password.replace(QLatin1Char('@'), m_home->operatorPassword());
    UserStore store;
    QCOMPARE(store.filePath(), m_home->path(QStringLiteral("conf/platform/users.json")));
    QCOMPARE(store.load(), UserStore::LoadResult::Loaded);
    QCOMPARE(store.users(), QStringList{QStringLiteral("operator")});
    QCOMPARE(store.permissions(QStringLiteral("operator")), (QStringList{ReportEdit, SystemExit}));
    QCOMPARE(store.verify(user, password, permission), expected);
}

// The demo operator's password: given, else from the environment, else made up.
void TestUserStore::demoHomePassword()
{
    QTemporaryDir dir;
    const QByteArray previous = qgetenv(DemoHome::PasswordEnvVar);
    qputenv(DemoHome::PasswordEnvVar, "from-env");
    DemoHome::Options options;
    options.root = dir.filePath(QStringLiteral("env"));
    DemoHome fromEnv(options);
    options.root = dir.filePath(QStringLiteral("given"));
    options.operatorPassword = QStringLiteral("given");
    DemoHome given(options);
    qunsetenv(DemoHome::PasswordEnvVar);
    options.root = dir.filePath(QStringLiteral("random"));
    options.operatorPassword.clear();
    DemoHome random(options);
    if (!previous.isNull())
        qputenv(DemoHome::PasswordEnvVar, previous);

    QVERIFY(fromEnv.write() && given.write());
    QCOMPARE(fromEnv.operatorPassword(), QStringLiteral("from-env"));
    QVERIFY(!fromEnv.operatorPasswordGenerated());
    QCOMPARE(given.operatorPassword(), QStringLiteral("given"));
    QVERIFY(random.operatorPasswordGenerated());
    QVERIFY(random.operatorPassword().size() >= 12);
    QVERIFY(random.operatorPassword() != m_home->operatorPassword());
    QCOMPARE(verifyFresh(dir.filePath(QStringLiteral("env/conf/platform/users.json")), "operator", "from-env", SystemExit),
             Result::Granted);
    QCOMPARE(verifyFresh(dir.filePath(QStringLiteral("given/conf/platform/users.json")), "operator", "given", ReportEdit),
             Result::Granted);
}

void TestUserStore::changesSurviveSaveAndLoad()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("users.json"));
    const QString alice = QStringLiteral("alice");
    const QString pw = QStringLiteral("Kennwort-\u00e4\u4e2d"); // non-ASCII survives as UTF-8

    {
        UserStore store(file);
        QCOMPARE(store.load(), UserStore::LoadResult::Missing);
        QCOMPARE(store.verify(alice, pw, SystemExit), Result::StoreUnavailable);
        QVERIFY(store.addUser(alice, pw));
        QVERIFY(store.addUser(QStringLiteral("bob"), QStringLiteral("b")));
        QVERIFY(store.grant(alice, SystemExit));
        QVERIFY(store.grant(alice, SystemExit)); // granting twice is harmless
        QVERIFY(store.save());
        QCOMPARE(store.verify(alice, pw, SystemExit), Result::Granted);
    }
    QCOMPARE(verifyFresh(file, alice, pw, SystemExit), Result::Granted);
    QCOMPARE(verifyFresh(file, QStringLiteral("bob"), QStringLiteral("b"), SystemExit), Result::NoPermission);

    {
        UserStore store(file);
        QCOMPARE(store.load(), UserStore::LoadResult::Loaded);
        QCOMPARE(store.permissions(alice), QStringList{SystemExit});
        QVERIFY(store.setPassword(alice, QStringLiteral("new")));
        QVERIFY(store.grant(alice, ReportEdit));
        QVERIFY(store.revoke(alice, SystemExit));
        QVERIFY(store.removeUser(QStringLiteral("bob")));
        QVERIFY(store.save());
    }
    QCOMPARE(verifyFresh(file, alice, pw, ReportEdit), Result::BadCredentials);
    QCOMPARE(verifyFresh(file, alice, QStringLiteral("new"), ReportEdit), Result::Granted);
    QCOMPARE(verifyFresh(file, alice, QStringLiteral("new"), SystemExit), Result::NoPermission);
    QCOMPARE(verifyFresh(file, QStringLiteral("bob"), QStringLiteral("b"), SystemExit), Result::BadCredentials);
}

void TestUserStore::rejectsBadInput()
{
    QTemporaryDir dir;
    UserStore store(dir.filePath(QStringLiteral("users.json")));
    QVERIFY(store.addUser(QStringLiteral("alice"), QStringLiteral("pw")));

    QVERIFY(!store.addUser(QStringLiteral("alice"), QStringLiteral("other"))); // exists already
    QVERIFY(!store.errorString().isEmpty());
    QVERIFY(!store.addUser(QStringLiteral("carol"), QString()));               // empty password
    QVERIFY(!store.hasUser(QStringLiteral("carol")));
    for (const QString &name : {QString(), QStringLiteral(" alice"), QStringLiteral("a\nb"), QString(65, 'x')})
        QVERIFY2(!store.addUser(name, QStringLiteral("pw")), qPrintable(name));
    QVERIFY(!store.setPassword(QStringLiteral("alice"), QString()));
    QVERIFY(!store.setPassword(QStringLiteral("nobody"), QStringLiteral("pw")));
    QVERIFY(!store.grant(QStringLiteral("nobody"), SystemExit));
    QVERIFY(!store.grant(QStringLiteral("alice"), QString()));
    QVERIFY(!store.grant(QStringLiteral("alice"), QStringLiteral("FUNC X")));
    QVERIFY(!store.revoke(QStringLiteral("nobody"), SystemExit));
    QVERIFY(!store.removeUser(QStringLiteral("nobody")));
    QCOMPARE(store.users(), QStringList{QStringLiteral("alice")});
    QVERIFY(store.permissions(QStringLiteral("alice")).isEmpty());
}

// Whatever is wrong with the file, nobody gets in, not even with the right password.
void TestUserStore::unusableFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all; @OK@: the operator's good entry
    QTest::addColumn<UserStore::LoadResult>("loadResult");

    const auto failed = UserStore::LoadResult::Failed;
    QTest::newRow("missing") << QByteArray() << UserStore::LoadResult::Missing;
    QTest::newRow("cut short") << QByteArray("{\"version\":1,\"users\":{\"operator\":@OK@") << failed;
    QTest::newRow("empty file") << QByteArray(" ") << failed;
    QTest::newRow("array") << QByteArray("[]") << failed;
    QTest::newRow("no version") << QByteArray("{\"users\":{\"operator\":@OK@}}") << failed;
    QTest::newRow("other version") << QByteArray("{\"version\":2,\"users\":{\"operator\":@OK@}}") << failed;
    QTest::newRow("users as list") << QByteArray("{\"version\":1,\"users\":[@OK@]}") << failed;
    // One bad entry spoils the file for everybody.
    QTest::newRow("entry not object") << QByteArray("{\"version\":1,\"users\":{\"operator\":@OK@,\"x\":1}}") << failed;
    QTest::newRow("hash missing")
        << QByteArray("{\"version\":1,\"users\":{\"operator\":@OK@,\"x\":{\"permissions\":[]}}}") << failed;
    QTest::newRow("permissions not list")
        << QByteArray("{\"version\":1,\"users\":{\"operator\":@OK@,\"x\":{\"hash\":\"$argon2id$x\",\"permissions\":\"P\"}}}")
        << failed;
    QTest::newRow("permission not string")
        << QByteArray("{\"version\":1,\"users\":{\"operator\":@OK@,\"x\":{\"hash\":\"$argon2id$x\",\"permissions\":[1]}}}")
        << failed;
    QTest::newRow("bad user name")
        << QByteArray("{\"version\":1,\"users\":{\"operator\":@OK@,\"\":{\"hash\":\"$argon2id$x\",\"permissions\":[]}}}")
        << failed;
}

void TestUserStore::unusableFile()
{
    QFETCH(QByteArray, content);
    QFETCH(UserStore::LoadResult, loadResult);

    // The operator's entry from the shared home: it works in a sound file.
    QFile homeFile(m_home->path(QStringLiteral("conf/platform/users.json")));
    QVERIFY(homeFile.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(homeFile.readAll())["users"]["operator"].toObject();
    QVERIFY(!entry.isEmpty());
    content.replace("@OK@", QJsonDocument(entry).toJson(QJsonDocument::Compact));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("users.json"));
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    UserStore store(file);
    QCOMPARE(store.load(), loadResult);
    QVERIFY(!store.errorString().isEmpty());
    QVERIFY(store.users().isEmpty());
    QCOMPARE(store.verify(QStringLiteral("operator"), m_home->operatorPassword(), SystemExit),
             Result::StoreUnavailable);
}

void TestUserStore::unreadableFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("users.json"));
    QVERIFY(QDir().mkdir(file)); // unreadable even for root
    UserStore store(file);
    QCOMPARE(store.load(), UserStore::LoadResult::Failed);
    QVERIFY(!store.errorString().isEmpty());
    QCOMPARE(store.verify(QStringLiteral("operator"), m_home->operatorPassword(), SystemExit),
             Result::StoreUnavailable);
}

void TestUserStore::fileIsOwnerOnlyAndHoldsNoPassword()
{
    TestHome home;
    const QString file = home.path(QStringLiteral("conf/platform/users.json"));
    QCOMPARE(fileMode(file), mode_t(0600)); // as the demo home writes it

    // A file that someone opened up is closed again by the next save.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther));
    const QString secret = QStringLiteral("clear-text-secret");
    UserStore store;
    QCOMPARE(store.load(), UserStore::LoadResult::Loaded);
    QVERIFY(store.addUser(QStringLiteral("alice"), secret));
    QVERIFY(store.save());
    QCOMPARE(fileMode(file), mode_t(0600));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(!content.contains(secret.toUtf8()));
    QVERIFY(!content.contains(home.operatorPassword().toUtf8()));
    QCOMPARE(content.count("\"$argon2id$"), 2);
    // No temporary file left beside it.
    QCOMPARE(QDir(home.path(QStringLiteral("conf/platform"))).entryList({QStringLiteral("users.json*")}, QDir::Files),
             QStringList{QStringLiteral("users.json")});
}

void TestUserStore::saveFailureIsReported()
{
    QTemporaryDir dir;
    UserStore store(dir.filePath(QStringLiteral("missing-dir/users.json")));
    QVERIFY(store.addUser(QStringLiteral("alice"), QStringLiteral("pw")));
    QVERIFY(!store.save());
    QVERIFY(!store.errorString().isEmpty());
    QCOMPARE(store.verify(QStringLiteral("alice"), QStringLiteral("pw"), SystemExit), Result::StoreUnavailable);
}

namespace {

struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CliRun runCli(const QStringList &args, const QByteArray &input = QByteArray())
{
    CliRun r;
    QProcess p;
    p.start(QString::fromLocal8Bit(qgetenv("NODEDECK_TEST_BINARY_DIR")) + QStringLiteral("/nodedeck-users"), args);
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

void TestUserStore::commandLineTool()
{
    TestHome home; // NODEDECK_HOME, inherited by the tool
    const QString file = home.path(QStringLiteral("conf/platform/users.json"));

    QCOMPARE(runCli({"add", "alice", "--password-stdin"}, "s3cret pass\n").exitCode, 0);
    QCOMPARE(runCli({"grant", "alice", "FUNC_X"}).exitCode, 0);
    QCOMPARE(runCli({"grant", "alice", ReportEdit}).exitCode, 0);
    QCOMPARE(verifyFresh(file, "alice", "s3cret pass", "FUNC_X"), Result::Granted);

    const CliRun list = runCli({"list"});
    QCOMPARE(list.exitCode, 0);
    QCOMPARE(list.out, QByteArray("alice: FUNC_NOM_RPT_EDIT FUNC_X\n"
                                  "operator: FUNC_NOM_RPT_EDIT FUNC_NOM_SYSTEM_EXIT\n"));

    QCOMPARE(runCli({"revoke", "alice", "FUNC_X"}).exitCode, 0);
    QCOMPARE(runCli({"passwd", "alice", "--password-stdin"}, "other\r\n").exitCode, 0);
    QCOMPARE(verifyFresh(file, "alice", "other", ReportEdit), Result::Granted);
    QCOMPARE(verifyFresh(file, "alice", "other", "FUNC_X"), Result::NoPermission);
    QCOMPARE(runCli({"remove", "alice"}).exitCode, 0);
    QCOMPARE(verifyFresh(file, "alice", "other", ReportEdit), Result::BadCredentials);
    QCOMPARE(fileMode(file), mode_t(0600));

    // --file: a users file elsewhere, created by its first user.
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("users.json"));
    QCOMPARE(runCli({"--file", other, "add", "bob", "--password-stdin"}, "pw").exitCode, 0);
    QCOMPARE(runCli({"--file", other, "list"}).out, QByteArray("bob:\n"));
    QCOMPARE(fileMode(other), mode_t(0600));
    QCOMPARE(verifyFresh(file, "bob", "pw", ReportEdit), Result::BadCredentials); // the home's file untouched
}

void TestUserStore::commandLineToolErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("no command") << QStringList() << QByteArray() << 2;
    QTest::newRow("unknown command") << QStringList{"delete", "operator"} << QByteArray() << 2;
    QTest::newRow("missing argument") << QStringList{"grant", "operator"} << QByteArray() << 2;
    QTest::newRow("extra argument") << QStringList{"list", "x"} << QByteArray() << 2;
    QTest::newRow("unknown option") << QStringList{"list", "--force"} << QByteArray() << 2;
    QTest::newRow("stdin with grant") << QStringList{"grant", "operator", "P", "--password-stdin"} << QByteArray() << 2;
    QTest::newRow("add existing") << QStringList{"add", "operator", "--password-stdin"} << QByteArray("pw\n") << 1;
    QTest::newRow("add empty password") << QStringList{"add", "alice", "--password-stdin"} << QByteArray("\n") << 1;
    QTest::newRow("add no input") << QStringList{"add", "alice", "--password-stdin"} << QByteArray() << 1;
    QTest::newRow("add without terminal") << QStringList{"add", "alice"} << QByteArray("pw\n") << 1;
    QTest::newRow("passwd unknown") << QStringList{"passwd", "nobody", "--password-stdin"} << QByteArray("pw\n") << 1;
    QTest::newRow("grant unknown") << QStringList{"grant", "nobody", "P"} << QByteArray() << 1;
    QTest::newRow("grant bad permission") << QStringList{"grant", "operator", "A B"} << QByteArray() << 1;
    QTest::newRow("remove unknown") << QStringList{"remove", "nobody"} << QByteArray() << 1;
    QTest::newRow("list missing file") << QStringList{"--file", "/nonexistent/users.json", "list"} << QByteArray() << 1;
}

void TestUserStore::commandLineToolErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);

    const QString file = m_home->path(QStringLiteral("conf/platform/users.json"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    const CliRun r = runCli(args, input);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(!r.err.isEmpty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before); // nothing written
}

QTEST_GUILESS_MAIN(TestUserStore)
#include "tst_userstore.moc"
