// The auto-start layer against the real systemctl working offline on a
// temporary root (--root) and an XDG autostart folder in a temporary
// directory; nothing of this machine is touched. Also the texts of the
// Windows Startup script and the desktop entry.

#include "platform/os/LogonScriptText.h"
#include "platform/os/LogonStart.h"
#include "platform/os/SystemdUnit.h"
#include "platform/util/PlatformConfig.h"
#include "platform/util/PlatformHome.h"
#include "tools/AutoStartOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The unit name used both for the file under the root and for the systemctl queries.
const QString Unit = QStringLiteral("velora_launcher.service");

// Returns empty when the file cannot be opened, so a missing file compares equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fails on an open error or a short write. The file is then given mode 0755, so systemd, gio and
// the shell can run it.
bool writeExecutable(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Channels are merged, so output holds stderr too. A run longer than 30 s is killed and gives -1,
// as does a crash, so -1 never means a real exit code.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestAutoStartOs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void serviceLifecycle();
    void registerWithoutProgram();
    void programPathSystemdCannotRun();
    void serviceManagerUnreachable();

    void logonEntryWrittenReplacedRemoved();
    void logonEntryReplacesASymlink();
    void execLineReadBackByDesktopLauncher();
    void autostartFolder_data();
    void autostartFolder();
    void desktopEntryRefusesUnwritablePaths_data();
    void desktopEntryRefusesUnwritablePaths();
    void windowsScriptText_data();
    void windowsScriptText();

private:
    // The unit file as systemctl --root places it.
    QString unitPath() const { return m_root + QStringLiteral("/etc/systemd/system/") + Unit; }
    // The enablement symlink that systemctl creates for WantedBy=multi-user.target.
    QString wantsLink() const
    {
        return m_root + QStringLiteral("/etc/systemd/system/multi-user.target.wants/") + Unit;
    }
    // Overwrites platform.xml with a file holding only systemd_root.
    bool setSystemdRoot(const QString &root);
    int systemctl(const QStringList &arguments, QByteArray *output = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home; // holds blanks, a percent sign and a dollar sign
    QString m_root;
    QString m_xdg;
};

bool TestAutoStartOs::setSystemdRoot(const QString &root)
{
    QFile f(m_home + QStringLiteral("/conf/platform/platform.xml"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The root is HTML-escaped, so characters such as & or < in the path survive as XML.
    f.write(QStringLiteral("<config>\n  <platform>\n    <systemd_root>%1</systemd_root>\n  </platform>\n</config>\n")
                .arg(root.toHtmlEscaped())
                .toUtf8());
    // Reports whether the bytes reached the file; the QFile destructor closes it.
    return f.flush();
}

int TestAutoStartOs::systemctl(const QStringList &arguments, QByteArray *output)
{
    // Always passes --root, so systemctl works offline on m_root and never on the running system.
    return run(QStringLiteral("systemctl"), QStringList{QStringLiteral("--root=") + m_root} + arguments, output);
}

void TestAutoStartOs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The home path holds blanks, a percent sign and a dollar sign, so quoting in the unit and the
    // entry is exercised.
    m_home = m_dir->path() + QStringLiteral("/platform home 50% $HOME");
    m_root = m_dir->path() + QStringLiteral("/os-root");
    m_xdg = m_dir->path() + QStringLiteral("/xdg");
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/bin/x64")));
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/conf/platform")));
    QVERIFY(QDir().mkpath(m_root));
    // A minimal agent that exits 0; registering only needs it to exist.
    QVERIFY(writeExecutable(m_home + QStringLiteral("/bin/x64/deck_boot_agent"), "#!/bin/sh\nexit 0\n"));
    qputenv(tarn_public::PlatformHome::EnvVar, m_home.toLocal8Bit());
    // m_xdg comes first; as autostartFolder shows, entryPath uses the first absolute entry.
    qputenv("XDG_CONFIG_DIRS", (m_xdg + QStringLiteral(":/etc/xdg")).toLocal8Bit());
    QVERIFY(setSystemdRoot(m_root));
    // Never the machine's own service manager.
    QCOMPARE(QString::fromStdString(tarn_public::getPlatformSetting("systemd_root", "/")), m_root);
    QCOMPARE(QString::fromStdString(nodedeck::os::LogonStart::entryPath()),
             m_xdg + QStringLiteral("/autostart/nodedeck.desktop"));
}

void TestAutoStartOs::cleanup()
{
    qunsetenv(tarn_public::PlatformHome::EnvVar);
    qunsetenv("XDG_CONFIG_DIRS");
    m_dir.reset();
}

void TestAutoStartOs::serviceLifecycle()
{
    // When nothing is registered, isServiceRegistered returns false and leaves the error
    // untouched.
    QString error = QStringLiteral("untouched");
    QVERIFY(!isServiceRegistered(error));
    QCOMPARE(error, QStringLiteral("untouched"));

    QVERIFY(registerService(error));
    QCOMPARE(error, QStringLiteral("untouched"));
    const QByteArray unit = readAll(unitPath());
    const QString agent = m_home + QStringLiteral("/bin/x64/deck_boot_agent");
    QVERIFY2(unit.contains("\nDescription=TARN监控系统加载服务\n"), unit.constData());
    // The agent path is quoted, and each '%' is doubled because systemd treats '%' as a specifier.
    // For example, "50%" is written as "50%%".
    QVERIFY2(unit.contains("\nExecStart=\"" + QString(agent).replace('%', "%%").toUtf8() + "\"\n"), unit.constData());
    QVERIFY(unit.contains("\nUser=root\n"));
    QVERIFY(unit.contains("[Install]\nWantedBy=multi-user.target\n"));
    // Neither the group nor others may write the unit.
    QCOMPARE(QFileInfo(unitPath()).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFileDevice::Permissions());
    QByteArray out;
    // systemctl, reading the same root offline, reports the unit enabled, and the wants link
    // exists.
    QCOMPARE(systemctl({QStringLiteral("is-enabled"), Unit}, &out), 0);
    QCOMPARE(out.trimmed(), QByteArray("enabled"));
    QVERIFY(QFileInfo(wantsLink()).isSymLink());

    // systemd reads the program back as the agent, blanks, '%' and '$' included.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    // The check runs only where systemd-analyze is installed. Output mentioning ExecStart or "not
    // executable" means systemd misread the path.
    if (!analyze.isEmpty()) {
        QCOMPARE(run(analyze, {QStringLiteral("verify"), unitPath()}, &out), 0);
        QVERIFY2(!out.contains("ExecStart") && !out.contains("not executable"), out.constData());
    }

    // When registered, the call returns true and still sets the error text, which registerService
    // then reuses to refuse.
    QVERIFY(isServiceRegistered(error));
    QCOMPARE(error, QStringLiteral("已设置服务自启动，若需重新设置，请先取消！"));

    error.clear();
    // A second register is refused, and the unit file stays byte for byte the same.
    QVERIFY(!registerService(error));
    QCOMPARE(error, QStringLiteral("已设置服务自启动，若需重新设置，请先取消！"));
    QCOMPARE(readAll(unitPath()), unit);

    error = QStringLiteral("untouched");
    QVERIFY(unregisterService(error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(!QFileInfo::exists(unitPath()));
    QVERIFY(!QFileInfo(wantsLink()).isSymLink());
    QVERIFY(!isServiceRegistered(error));

    // Unregistering when nothing is registered returns false with its own message.
    QVERIFY(!unregisterService(error));
    QCOMPARE(error, QStringLiteral("未设置服务自启动，无需取消！"));
}

void TestAutoStartOs::registerWithoutProgram()
{
    // Without the agent, nothing is written; the error ends with a newline.
    QVERIFY(QFile::remove(m_home + QStringLiteral("/bin/x64/deck_boot_agent")));
    QString error;
    QVERIFY(!registerService(error));
    QCOMPARE(error, QStringLiteral("文件不存在！\n"));
    QVERIFY(!QFileInfo::exists(unitPath()));
}

void TestAutoStartOs::programPathSystemdCannotRun()
{
    // systemd cannot run a program whose path holds a quote: refused
    // before anything is written, and nothing half-registered stays.
    const QString home = m_dir->path() + QStringLiteral("/quoted \"home\"");
    QVERIFY(QDir().mkpath(home + QStringLiteral("/bin/x64")));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/conf/platform")));
    // The copied settings keep systemd_root at m_root, so a refusal cannot come from a different
    // root.
    QVERIFY(QFile::copy(m_home + QStringLiteral("/conf/platform/platform.xml"),
                        home + QStringLiteral("/conf/platform/platform.xml")));
    QVERIFY(writeExecutable(home + QStringLiteral("/bin/x64/deck_boot_agent"), "#!/bin/sh\n"));
    qputenv(tarn_public::PlatformHome::EnvVar, home.toLocal8Bit());
    QString error;
    QVERIFY(!registerService(error));
    // The refusal leaves no unit and no registration behind.
    QCOMPARE(error, QStringLiteral("注册服务失败，请确认是否具有权限！"));
    QVERIFY(!QFileInfo::exists(unitPath()));
    QVERIFY(!isServiceRegistered(error));

    std::string text;
    // unitText also refuses backslashes, line feeds and relative paths, and leaves text empty each
    // time.
    QVERIFY(!nodedeck::os::SystemdUnit::unitText("/a\\b", text));
    QVERIFY(!nodedeck::os::SystemdUnit::unitText("/a\nb", text));
    QVERIFY(!nodedeck::os::SystemdUnit::unitText("relative/agent", text));
    QVERIFY(text.empty());
}

void TestAutoStartOs::serviceManagerUnreachable()
{
    // The unit folder cannot be made: the root is a plain file.
    const QString file = m_dir->path() + QStringLiteral("/not-a-folder");
    QVERIFY(writeExecutable(file, "x"));
    QVERIFY(setSystemdRoot(file));
    QString error;
    QVERIFY(!registerService(error));
    QCOMPARE(error, QStringLiteral("打开服务管理器失败，请确认是否具有权限！"));
    // The failed attempt leaves the file's content unchanged.
    QCOMPARE(readAll(file), QByteArray("x"));
}

void TestAutoStartOs::logonEntryWrittenReplacedRemoved()
{
    const QString entry = m_xdg + QStringLiteral("/autostart/nodedeck.desktop");
    QVERIFY(!isHmiAutoStartSet());
    // Removing a missing entry counts as success, and does so again after a real removal.
    QVERIFY(removeHmiAutoStart()); // nothing to remove is success

    // With umask 0, any group or other write bit in the modes the code sets would show. The old
    // mask is restored right after the call.
    const mode_t oldMask = ::umask(0);
    QString error = QStringLiteral("untouched");
    const bool written = setHmiAutoStart(error, QStringLiteral("/opt/first"));
    ::umask(oldMask);
    QVERIFY(written);
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(isHmiAutoStartSet());
    QByteArray text = readAll(entry);
    QVERIFY2(text.startsWith("[Desktop Entry]\n"), text.constData());
    QVERIFY2(text.contains("\nExec=\"/opt/first/nodedeck\" -hide\n"), text.constData());
    QVERIFY(text.contains("\nType=Application\n"));
    // Explicit modes, whatever the umask.
    QCOMPARE(QFileInfo(entry).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFileDevice::Permissions());
    QCOMPARE(QFileInfo(m_xdg + QStringLiteral("/autostart")).permissions() & (QFile::WriteGroup | QFile::WriteOther),
             QFileDevice::Permissions());

    // A trailing slash on the folder still yields a single slash before nodedeck.
    QVERIFY(setHmiAutoStart(error, QStringLiteral("/opt/second/")));
    text = readAll(entry);
    QVERIFY2(text.contains("\nExec=\"/opt/second/nodedeck\" -hide\n"), text.constData());
    QVERIFY(!text.contains("first"));
    // Hidden files are listed too, so a leftover dot-named temporary file would fail this check.
    QCOMPARE(QDir(m_xdg + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("nodedeck.desktop")}); // no temporary file left

    QVERIFY(removeHmiAutoStart());
    QVERIFY(!isHmiAutoStartSet());
    QVERIFY(removeHmiAutoStart());

    // A launcher path that an entry cannot hold.
    QVERIFY(!setHmiAutoStart(error, QStringLiteral("/opt/line\nbreak")));
    // A launcher path with a line feed is refused with this error, and no entry is created.
    QCOMPARE(error, QStringLiteral("启动文件无法写入"));
    QVERIFY(!isHmiAutoStartSet());
}

void TestAutoStartOs::logonEntryReplacesASymlink()
{
    // A link planted at the entry is replaced, never written through.
    const QString victim = m_dir->path() + QStringLiteral("/victim");
    // The link target holds "keep"; writing through the link would change it.
    QVERIFY(writeExecutable(victim, "keep"));
    QVERIFY(QDir().mkpath(m_xdg + QStringLiteral("/autostart")));
    const QString entry = m_xdg + QStringLiteral("/autostart/nodedeck.desktop");
    // The entry path is a symlink to the victim before the call.
    QVERIFY(QFile::link(victim, entry));
    QString error;
    QVERIFY(setHmiAutoStart(error, QStringLiteral("/opt/x")));
    // The victim is unchanged, and the entry is now a regular file with the new Exec line.
    QCOMPARE(readAll(victim), QByteArray("keep"));
    QVERIFY(!QFileInfo(entry).isSymLink());
    QVERIFY(readAll(entry).contains("/opt/x/nodedeck"));
}

void TestAutoStartOs::execLineReadBackByDesktopLauncher()
{
    // The test is skipped where gio is not installed.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        QSKIP("gio (libglib2.0-bin) is not installed");
    // Blanks, quotes and the characters that quoting must escape.
    const QString dir = m_dir->path() + QStringLiteral("/my \"launcher\" dir $PATH `id` back\\slash 'x'");
    QVERIFY(QDir().mkpath(dir));
    const QString record = m_dir->path() + QStringLiteral("/argv.txt");
    // The launcher script writes $0 and each argument on its own line into the record file.
    QVERIFY(writeExecutable(dir + QStringLiteral("/nodedeck"),
                            "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                + record.toUtf8() + "'\n"));
    QString error;
    QVERIFY(setHmiAutoStart(error, dir));
    // gio launch parses the Exec line the way a desktop session does at logon.
    QCOMPARE(run(gio, {QStringLiteral("launch"), QString::fromStdString(nodedeck::os::LogonStart::entryPath())}), 0);
    // The launched program runs separately from gio, so the test waits for the record to appear
    // and fill.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 20000);
    // Exactly two arguments must arrive, the full path and -hide, so quoting kept blanks, quotes,
    // $, backquotes and backslashes intact.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readAll(record)).split('\n', Qt::SkipEmptyParts),
                              QStringList({dir + QStringLiteral("/nodedeck"), QStringLiteral("-hide")}), 10000);
}

void TestAutoStartOs::autostartFolder_data()
{
    QTest::addColumn<QByteArray>("dirs");
    QTest::addColumn<QString>("entry");
    // Unset and empty both fall back to /etc/xdg.
    QTest::newRow("unset") << QByteArray() << "/etc/xdg/autostart/nodedeck.desktop";
    QTest::newRow("empty") << QByteArray("") << "/etc/xdg/autostart/nodedeck.desktop";
    // The first entry wins, and its trailing slash is not doubled.
    QTest::newRow("first of several") << QByteArray("/etc/xdg/xdg-custom/:/etc/xdg")
                                      << "/etc/xdg/xdg-custom/autostart/nodedeck.desktop";
    // Relative and empty entries are skipped, so /srv/cfg is the first usable one.
    QTest::newRow("relative entries skipped") << QByteArray("relative::/srv/cfg") << "/srv/cfg/autostart/nodedeck.desktop";
}

void TestAutoStartOs::autostartFolder()
{
    QFETCH(QByteArray, dirs);
    QFETCH(QString, entry);
    // A null array means unset, while "" sets the variable to empty; the two rows differ only in
    // this.
    if (dirs.isNull())
        qunsetenv("XDG_CONFIG_DIRS");
    else
        qputenv("XDG_CONFIG_DIRS", dirs);
    QCOMPARE(QString::fromStdString(nodedeck::os::LogonStart::entryPath()), entry);
}

void TestAutoStartOs::desktopEntryRefusesUnwritablePaths_data()
{
    QTest::addColumn<QByteArray>("path");
    // Paths the desktop entry cannot hold: relative, empty, control characters, and malformed or
    // overlong UTF-8.
    QTest::newRow("relative") << QByteArray("bin/nodedeck");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("line feed") << QByteArray("/a\nb/nodedeck");
    QTest::newRow("tab") << QByteArray("/a\tb/nodedeck");
    QTest::newRow("invalid utf-8") << QByteArray("/a\xff/nodedeck");
    QTest::newRow("overlong utf-8") << QByteArray("/a\xc0\xaf/nodedeck");
}

void TestAutoStartOs::desktopEntryRefusesUnwritablePaths()
{
    QFETCH(QByteArray, path);
    // The sentinel shows that a refused path leaves text untouched.
    std::string text = "kept";
    QVERIFY(!nodedeck::os::LogonScriptText::desktopEntry(path.toStdString(), text));
    QCOMPARE(text, std::string("kept"));
}

void TestAutoStartOs::windowsScriptText_data()
{
    QTest::addColumn<QString>("dir");
    // Backslash and forward-slash folders give the same script: a native path to nodedeck.exe,
    // with doubled quotes inside the VBScript string.
    QTest::newRow("native") << QStringLiteral("D:\\app");
    QTest::newRow("forward slashes") << QStringLiteral("D:/app");
}

void TestAutoStartOs::windowsScriptText()
{
    QFETCH(QString, dir);
    QCOMPARE(QString::fromStdString(nodedeck::os::LogonScriptText::vbsText(dir.toStdString())),
             QStringLiteral("Set WshShell = CreateObject(\"WScript.Shell\" )\n"
                            "WshShell.Run \"\"\"D:\\app\\nodedeck.exe\"\" -hide\"\n"
                            "Set WshShell = Nothing"));
}

QTEST_GUILESS_MAIN(TestAutoStartOs)
#include "tst_autostartos.moc"
