/*
 * Tests UserStore and the nodedeck-users tool. UserStore loads a JSON users file in which each
 * user name maps to a password hash and a list of permissions. It checks a name, a password and a
 * permission against that file, and it edits and saves the file. The nodedeck-users command-line
 * tool changes the same file from outside the process. A shared TestHome, built once in
 * initTestCase, gives the read-only tests a demo file with a single operator and that operator's
 * password. Tests that write build their own TestHome or temporary directory, and verifyFresh
 * reads a saved file through a new store, so a check sees only what reached the disk.
 */
#include "tests/support/TestHome.h"
#include "platform/perm/UserStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sodium.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using Result = UserStore::VerifyResult;
// These declarations let both enums serve as QTest data columns and QFETCH types.
Q_DECLARE_METATYPE(UserStore::VerifyResult)
Q_DECLARE_METATYPE(UserStore::LoadResult)

namespace {

// These are the two permissions the demo operator holds, as demoOperator checks.
const QString SystemExit = QStringLiteral("FUNC_NOM_SYSTEM_EXIT");
const QString ReportEdit = QStringLiteral("FUNC_NOM_RPT_EDIT");

// Masks with 07777 to keep the permission bits together with setuid, setgid and sticky, so that
// 0600 compares exactly. If stat fails it returns 0, which no expected mode equals. stat follows
// symbolic links.
mode_t fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Uses a new store for each call, so nothing held in memory by an earlier store object counts. The
// load result is not checked here: a file that fails to load shows up as StoreUnavailable from
// verify.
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
    void unknownUserCostsNoMoreOnFirstTry();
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
    void untrustedFile_data();
    void untrustedFile();
    void hashParametersBounded();
    void findUserOrFail();

private:
    // One home for the tests that only read it (writing a home costs a password hash).
    std::unique_ptr<TestHome> m_home;
};

void TestUserStore::initTestCase()
{
    // Building a home writes a password hash, so this one is built once and shared by every test
    // that only reads it.
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(!m_home->operatorPassword().isEmpty());
}

namespace {

// CPU time of the calling thread only. For example, tv_sec 1 and tv_nsec 250000000 give 1.25 s.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

// The first try with an unknown name costs what a wrong password costs: the
// decoy it is checked against is ready before. Processor time of this thread,
// not wall time, so that a loaded machine does not matter. Runs first, before
// any other test has tried an unknown name in this process.
void TestUserStore::unknownUserCostsNoMoreOnFirstTry()
{
    // A default-constructed store reads the shared home's users file, as the filePath check in
    // demoOperator shows.
    UserStore store;
    QCOMPARE(store.load(), UserStore::LoadResult::Loaded);
    double start = threadCpuSeconds();
    QCOMPARE(store.verify(QStringLiteral("operator"), QStringLiteral("wrong"), SystemExit), Result::BadCredentials);
    const double known = threadCpuSeconds() - start;
    start = threadCpuSeconds();
    QCOMPARE(store.verify(QStringLiteral("nobody"), QStringLiteral("wrong"), SystemExit), Result::BadCredentials);
    const double unknown = threadCpuSeconds() - start;
    // The unknown name must cost between half and one and a half times the cost of the known name.
    // For example, a known cost of 0.20 s accepts anything strictly between 0.10 s and 0.30 s.
    QVERIFY2(unknown < known * 1.5 && unknown > known * 0.5,
             qPrintable(QStringLiteral("known %1 s, unknown %2 s").arg(known).arg(unknown)));
}

void TestUserStore::cleanupTestCase()
{
    // The shared home is removed only after the last test that reads it has run.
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
    // User names compare case-sensitively: "Operator" is not the user "operator".
    QTest::newRow("user name case") << "Operator" << "@" << SystemExit << Result::BadCredentials;
    QTest::newRow("missing permission") << "operator" << "@" << "FUNC_OTHER" << Result::NoPermission;
    // An empty permission name is never granted, even with the right password.
    QTest::newRow("no permission named") << "operator" << "@" << "" << Result::NoPermission;
    // A wrong password is reported before a missing permission, so without the password a caller
    // learns nothing about which permissions a user holds.
    QTest::newRow("wrong password, missing permission")
        << "operator" << "wrong" << "FUNC_OTHER" << Result::BadCredentials;
}

void TestUserStore::demoOperator()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, permission);
    QFETCH(Result, expected);

    // Replaces every "@" with the real password. The row "@x" therefore becomes the password
    // followed by x.
    password.replace(QLatin1Char('@'), m_home->operatorPassword());
    UserStore store;
    QCOMPARE(store.filePath(), m_home->path(QStringLiteral("conf/platform/users.json")));
    QCOMPARE(store.load(), UserStore::LoadResult::Loaded);
    QCOMPARE(store.users(), QStringList{QStringLiteral("operator")});
    // Permissions come back in this order, which is alphabetical.
    QCOMPARE(store.permissions(QStringLiteral("operator")), (QStringList{ReportEdit, SystemExit}));
    QCOMPARE(store.verify(user, password, permission), expected);
}

// The demo operator's password: given, else from the environment, else made up.
void TestUserStore::demoHomePassword()
{
    QTemporaryDir dir;
    // qgetenv returns a null array when the variable is unset, so isNull tells unset apart from
    // set-but-empty when the old value is put back.
    const QByteArray previous = qgetenv(DemoHome::PasswordEnvVar);
    qputenv(DemoHome::PasswordEnvVar, "from-env");
    DemoHome::Options options;
    options.root = dir.filePath(QStringLiteral("env"));
    // Each DemoHome fixes its password when it is constructed. The environment value is still set
    // when given is built, yet its explicit password wins. random is built after qunsetenv, with
    // no password, so it makes one up. write() comes later for all of them, yet fromEnv still
    // reports "from-env".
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

    // Only these two are written and then verified through their files. random is checked only
    // through its reported password.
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
        // A missing file loads as Missing. Verify then answers StoreUnavailable until the store
        // has been saved.
        QCOMPARE(store.load(), UserStore::LoadResult::Missing);
        QCOMPARE(store.verify(alice, pw, SystemExit), Result::StoreUnavailable);
        QVERIFY(store.addUser(alice, pw));
        QVERIFY(store.addUser(QStringLiteral("bob"), QStringLiteral("b")));
        QVERIFY(store.grant(alice, SystemExit));
        // A second grant of the same permission still returns true, and the permission is stored
        // once, as the single-entry list in the next block shows.
        QVERIFY(store.grant(alice, SystemExit)); // granting twice is harmless
        QVERIFY(store.save());
        // After a successful save, the same store object verifies at once.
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
    // After setPassword the old password fails, while the new one works.
    QCOMPARE(verifyFresh(file, alice, pw, ReportEdit), Result::BadCredentials);
    QCOMPARE(verifyFresh(file, alice, QStringLiteral("new"), ReportEdit), Result::Granted);
    QCOMPARE(verifyFresh(file, alice, QStringLiteral("new"), SystemExit), Result::NoPermission);
    // A removed user answers BadCredentials, the same as a name that never existed.
    QCOMPARE(verifyFresh(file, QStringLiteral("bob"), QStringLiteral("b"), SystemExit), Result::BadCredentials);
}

void TestUserStore::rejectsBadInput()
{
    QTemporaryDir dir;
    // The store is never loaded: its file does not exist, and addUser works on the empty store in
    // memory.
    UserStore store(dir.filePath(QStringLiteral("users.json")));
    QVERIFY(store.addUser(QStringLiteral("alice"), QStringLiteral("pw")));

    QVERIFY(!store.addUser(QStringLiteral("alice"), QStringLiteral("other"))); // exists already
    QVERIFY(!store.errorString().isEmpty());
    QVERIFY(!store.addUser(QStringLiteral("carol"), QString()));               // empty password
    QVERIFY(!store.hasUser(QStringLiteral("carol")));
    // Each name here is refused: empty, a leading space, a line break, and 65 characters.
    for (const QString &name : {QString(), QStringLiteral(" alice"), QStringLiteral("a\nb"), QString(65, 'x')})
        QVERIFY2(!store.addUser(name, QStringLiteral("pw")), qPrintable(name));
    QVERIFY(!store.setPassword(QStringLiteral("alice"), QString()));
    QVERIFY(!store.setPassword(QStringLiteral("nobody"), QStringLiteral("pw")));
    QVERIFY(!store.grant(QStringLiteral("nobody"), SystemExit));
    QVERIFY(!store.grant(QStringLiteral("alice"), QString()));
    // A permission name containing a space is refused.
    QVERIFY(!store.grant(QStringLiteral("alice"), QStringLiteral("FUNC X")));
    QVERIFY(!store.revoke(QStringLiteral("nobody"), SystemExit));
    QVERIFY(!store.removeUser(QStringLiteral("nobody")));
    // None of the failed calls changed anything: alice is still the only user and still has no
    // permissions.
    QCOMPARE(store.users(), QStringList{QStringLiteral("alice")});
    QVERIFY(store.permissions(QStringLiteral("alice")).isEmpty());
}

// Whatever is wrong with the file, nobody gets in, not even with the right password.
void TestUserStore::unusableFile_data()
{
    // Names the placeholders used in the rows below.
    QTest::addColumn<QByteArray>("content"); // empty: no file at all; @OK@: the operator's good entry
    QTest::addColumn<UserStore::LoadResult>("loadResult");

    const auto failed = UserStore::LoadResult::Failed;
    QTest::newRow("missing") << QByteArray() << UserStore::LoadResult::Missing;
    QTest::newRow("cut short") << QByteArray("{\"version\":1,\"users\":{\"operator\":@OK@") << failed;
    // A single space gives a file that exists but holds no JSON. An empty content would mean no
    // file at all.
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
    // Takes the operator entry from the shared home's file, so the rows embed an entry that loads
    // in a sound file.
    const QJsonObject entry = QJsonDocument::fromJson(homeFile.readAll())["users"]["operator"].toObject();
    QVERIFY(!entry.isEmpty());
    // Substitutes the compact JSON of that entry for each "@OK@".
    content.replace("@OK@", QJsonDocument(entry).toJson(QJsonDocument::Compact));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("users.json"));
    // With empty content no file is written, which gives the Missing row.
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    UserStore store(file);
    QCOMPARE(store.load(), loadResult);
    // Even Missing leaves a message, and no users at all are kept after any of these loads.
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
    // The path exists, so the result is Failed rather than Missing.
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
    // Exactly two hashes: the operator's and the one for the new user alice. Neither password
    // appears in clear text.
    QCOMPARE(content.count("\"$argon2id$"), 2);
    // No temporary file left beside it.
    QCOMPARE(QDir(home.path(QStringLiteral("conf/platform"))).entryList({QStringLiteral("users.json*")}, QDir::Files),
             QStringList{QStringLiteral("users.json")});
}

void TestUserStore::saveFailureIsReported()
{
    QTemporaryDir dir;
    // The parent directory does not exist, so save cannot create the file.
    UserStore store(dir.filePath(QStringLiteral("missing-dir/users.json")));
    QVERIFY(store.addUser(QStringLiteral("alice"), QStringLiteral("pw")));
    QVERIFY(!store.save());
    QVERIFY(!store.errorString().isEmpty());
    // After a failed save, the store refuses verification even for a user it holds in memory.
    QCOMPARE(store.verify(QStringLiteral("alice"), QStringLiteral("pw"), SystemExit), Result::StoreUnavailable);
}

namespace {

// exitCode stays -1 when the tool does not start, does not finish within the timeout, or ends
// abnormally. No expected code then matches.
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
    // If NODEDECK_TEST_BINARY_DIR is unset, the program path becomes "/nodedeck-users".
    p.start(QString::fromLocal8Bit(qgetenv("NODEDECK_TEST_BINARY_DIR")) + QStringLiteral("/nodedeck-users"), args);
    if (!p.waitForStarted(10000))
        return r;
    // Closing the write channel gives the tool end-of-input after the given bytes. The "add no
    // input" row relies on this, with no bytes at all.
    p.write(input);
    p.closeWriteChannel();
    // An abnormal exit is treated like a timeout: the result keeps exit code -1 and empty output.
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
    // One line per user, in name order. Each line has the name, a colon, then the permissions in
    // sorted order, each preceded by a space.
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
    // A user without permissions lists as the name and a colon alone.
    QCOMPARE(runCli({"--file", other, "list"}).out, QByteArray("bob:\n"));
    QCOMPARE(fileMode(other), mode_t(0600));
    QCOMPARE(verifyFresh(file, "bob", "pw", ReportEdit), Result::BadCredentials); // the home's file untouched
}

void TestUserStore::commandLineToolErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");

    // Usage errors exit with 2, while failures of a well-formed command exit with 1.
    QTest::newRow("no command") << QStringList() << QByteArray() << 2;
    QTest::newRow("unknown command") << QStringList{"delete", "operator"} << QByteArray() << 2;
    QTest::newRow("missing argument") << QStringList{"grant", "operator"} << QByteArray() << 2;
    QTest::newRow("extra argument") << QStringList{"list", "x"} << QByteArray() << 2;
    QTest::newRow("unknown option") << QStringList{"list", "--force"} << QByteArray() << 2;
    QTest::newRow("stdin with grant") << QStringList{"grant", "operator", "P", "--password-stdin"} << QByteArray() << 2;
    QTest::newRow("add existing") << QStringList{"add", "operator", "--password-stdin"} << QByteArray("pw\n") << 1;
    QTest::newRow("add empty password") << QStringList{"add", "alice", "--password-stdin"} << QByteArray("\n") << 1;
    QTest::newRow("add no input") << QStringList{"add", "alice", "--password-stdin"} << QByteArray() << 1;
    // Without --password-stdin the tool expects a terminal, but QProcess gives it a pipe. The
    // command therefore fails even though input is supplied.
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

    // The tool works on the shared home's file here. Every error must leave that file
    // byte-for-byte unchanged.
    const QString file = m_home->path(QStringLiteral("conf/platform/users.json"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    const CliRun r = runCli(args, input);
    QCOMPARE(r.exitCode, exitCode);
    // Every error row, usage error or failure, writes a message to standard error.
    QVERIFY(!r.err.isEmpty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before); // nothing written
}

// The users file decides who may stop the platform: it is used only when it
// is a regular file of this user that nobody else can write.
void TestUserStore::untrustedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("group-writable") << "0620";
    QTest::newRow("writable by others") << "0602";
    QTest::newRow("another owner") << "owner";
    QTest::newRow("symbolic link") << "symlink";
}

void TestUserStore::untrustedFile()
{
    QFETCH(QString, kind);
    TestHome home;
    const QString file = home.path(QStringLiteral("conf/platform/users.json"));
    if (kind == QLatin1String("owner")) {
        if (::geteuid() != 0)
            QSKIP("needs root to give the file to another user");
        // Hands the file to another uid and gid, so that it is no longer owned by the user running
        // the test.
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    } else if (kind == QLatin1String("symlink")) {
        const QString real = home.path(QStringLiteral("conf/platform/real.json"));
        // The file keeps its content under another name, and users.json becomes a link to it. Only
        // the link makes the file refused.
        QVERIFY(QFile::rename(file, real));
        QVERIFY(QFile::link(real, file));
    } else {
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(kind.toUInt(nullptr, 8))), 0);
    }

    UserStore store;
    QCOMPARE(store.load(), UserStore::LoadResult::Failed);
    // Every untrusted kind must give a message containing "refused".
    QVERIFY2(store.errorString().contains(QLatin1String("refused")), qPrintable(store.errorString()));
    QCOMPARE(store.verify(QStringLiteral("operator"), home.operatorPassword(), SystemExit), Result::StoreUnavailable);

    // The users tool refuses it too, and writes nothing through it.
    const QFileInfo before(file);
    // The content is captured before the tool runs, so any write through the file shows up as a
    // difference.
    const QByteArray content = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const CliRun add = runCli({"add", "alice", "--password-stdin"}, "pw\n");
    QCOMPARE(add.exitCode, 1);
    QVERIFY(!add.err.isEmpty());
    QCOMPARE(runCli({"list"}).exitCode, 1);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
    // The tool must not have replaced a link with a regular file, nor the other way round.
    QCOMPARE(QFileInfo(file).isSymLink(), before.isSymLink());

    // A link where the file does not exist yet is not written through either.
    if (kind == QLatin1String("symlink")) {
        // The link points at a file that does not exist. Save must fail instead of creating that
        // target through the link.
        UserStore fresh(home.path(QStringLiteral("conf/platform/dangling.json")));
        QVERIFY(QFile::link(home.path(QStringLiteral("conf/platform/elsewhere.json")),
                            home.path(QStringLiteral("conf/platform/dangling.json"))));
        QVERIFY(fresh.addUser(QStringLiteral("bob"), QStringLiteral("pw")));
        QVERIFY(!fresh.save());
        QVERIFY(!QFile::exists(home.path(QStringLiteral("conf/platform/elsewhere.json"))));
    }
}

// Hashes that are not those of an interactive login are not verified against:
// a weak one would let a stolen file be cracked and tell a known user by his
// speed, a heavy one costs seconds and memory per try.
void TestUserStore::hashParametersBounded()
{
    // Minimum operations and memory limits give a hash far weaker than the one used for login.
    char weak[crypto_pwhash_STRBYTES];
    QCOMPARE(crypto_pwhash_str_alg(weak, "pw", 2, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN,
                                   crypto_pwhash_ALG_ARGON2ID13),
             0);
    char argon2i[crypto_pwhash_STRBYTES];
    // A valid hash made with the argon2i variant instead of argon2id.
    QCOMPARE(crypto_pwhash_str_alg(argon2i, "pw", 2, crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE,
                                   crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2I13),
             0);
    QFile homeFile(m_home->path(QStringLiteral("conf/platform/users.json")));
    QVERIFY(homeFile.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(homeFile.readAll()).object();
    QJsonObject users = root["users"].toObject();
    const QJsonObject good = users["operator"].toObject();
    // Copies the operator entry with the same permissions and replaces only the hash, so the hash
    // is the only reason for refusal.
    auto userWith = [&](const QByteArray &hash) {
        QJsonObject entry = good;
        entry["hash"] = QString::fromLatin1(hash);
        return entry;
    };
    users["weak"] = userWith(weak);
    users["argon2i"] = userWith(argon2i);
    // These hashes ask for a memory cost of 1048576 KiB and for four lanes. Both parameter sets
    // must be refused.
    users["heavy"] = userWith("$argon2id$v=19$m=1048576,t=4,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
                              "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g");
    users["lanes"] = userWith("$argon2id$v=19$m=65536,t=2,p=4$c2FsdHNhbHRzYWx0c2FsdA$"
                              "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g");
    root["users"] = users;

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("users.json"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(root).toJson());
    f.close();
    // Mode 0600 so the file passes the ownership and mode checks that untrustedFile exercises.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    UserStore store(file);
    QCOMPARE(store.load(), UserStore::LoadResult::Loaded);
    QVERIFY(!store.needsNewPassword(QStringLiteral("operator")));
    QCOMPARE(store.verify(QStringLiteral("operator"), m_home->operatorPassword(), SystemExit), Result::Granted);
    for (const QString &user : {QStringLiteral("weak"), QStringLiteral("argon2i"), QStringLiteral("heavy"),
                                QStringLiteral("lanes")}) {
        QVERIFY2(store.needsNewPassword(user), qPrintable(user));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(store.verify(user, QStringLiteral("pw"), SystemExit), Result::BadCredentials);
        // A refused hash still answers BadCredentials, and each of these tries must finish within
        // 30 s.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(user));
    }
    // The users tool shows them and a new password makes them usable again.
    QVERIFY(runCli({"--file", file, "list"}).out.contains("weak: FUNC_NOM_RPT_EDIT FUNC_NOM_SYSTEM_EXIT (password hash refused"));
    // passwd replaces the refused hash, after which the same password verifies.
    QCOMPARE(runCli({"--file", file, "passwd", "weak", "--password-stdin"}, "pw\n").exitCode, 0);
    QCOMPARE(verifyFresh(file, QStringLiteral("weak"), QStringLiteral("pw"), SystemExit), Result::Granted);
}

// Every change that names a user fails the same way for one that does not exist.
void TestUserStore::findUserOrFail()
{
    QTemporaryDir dir;
    UserStore store(dir.filePath(QStringLiteral("users.json")));
    // The message must be exactly the same for all four changes.
    const QString expected = QStringLiteral("no user \"ghost\"");
    QVERIFY(!store.setPassword(QStringLiteral("ghost"), QStringLiteral("pw")));
    QCOMPARE(store.errorString(), expected);
    QVERIFY(!store.grant(QStringLiteral("ghost"), SystemExit));
    QCOMPARE(store.errorString(), expected);
    QVERIFY(!store.revoke(QStringLiteral("ghost"), SystemExit));
    QCOMPARE(store.errorString(), expected);
    QVERIFY(!store.removeUser(QStringLiteral("ghost")));
    QCOMPARE(store.errorString(), expected);
}

QTEST_GUILESS_MAIN(TestUserStore)
#include "tst_userstore.moc"
