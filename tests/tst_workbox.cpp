// The workbox rows: buttons from the settings file and what a click starts.
// The programs and scripts are stand-ins written into the test home that
// record the arguments they receive; the home lies under a folder with a
// blank in its name, so that every found path must reach the program whole.

#include "dbcheck/DbCheck.h"
#include "model/DataMng.h"
#include "platform/log/AuditTrail.h"
#include "platform/perm/CLoginDlg.h"
#include "tests/support/TestHome.h"
#include "tools/ButtonForm.h"
#include "tools/ToolRunner.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Records its program path and each argument in brackets, one a line, into
// $ND_RECORD/<name>.args (whole or not at all), and counts its runs in
// $ND_RECORD/<name>.runs. With ND_HOLD set it waits (at most 60 s) until the
// file $ND_RECORD/release exists.
const QByteArray Recorder =
    "#!/bin/sh\n"
    "name=$(basename \"$0\")\n"
    "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >\"$ND_RECORD/$name.tmp\"\n"
    "mv \"$ND_RECORD/$name.tmp\" \"$ND_RECORD/$name.args\"\n"
    "echo run >>\"$ND_RECORD/$name.runs\"\n"
    "if [ -n \"$ND_HOLD\" ]; then\n"
    "  i=0\n"
    "  while [ ! -e \"$ND_RECORD/release\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
    "fi\n";

// Written into every home as conf/product/nodedeck.json. Each numN entry gives a button's two
// labels, its command, its argument text and its icon. page1 lists the keys for the first tab, and
// page3 holds one group for the workbox. The entries cover a program found in the home, a name
// found only on PATH with a quoted argument, an upper-case suffix, a name with a directory part,
// and commands whose argument text the tests expect to be dropped (num3, num5).
const QByteArray Settings =
    "{\n"
    "  \"buttoninfo\": {\n"
    "    \"count\": 10,\n"
    "    \"num0\": {\"zh\": \"程序X\", \"en\": \"Program X\", \"cmd\": \"x.exe\", \"param\": \"-a -b\", \"icon\": \":/res/designer.png\"},\n"
    "    \"num1\": {\"zh\": \"未知\", \"en\": \"Unknown\", \"cmd\": \"nd_unknown_tool.exe\", \"param\": \"\\\"two words\\\" plain\", \"icon\": \"\"},\n"
    "    \"num2\": {\"zh\": \"大写\", \"en\": \"Upper\", \"cmd\": \"x.EXE\", \"param\": \"\", \"icon\": \"\"},\n"
    "    \"num3\": {\"zh\": \"数据库检查\", \"en\": \"Database check\", \"cmd\": \"DbCheck\", \"param\": \"-ignored\", \"icon\": \"\"},\n"
    "    \"num4\": {\"zh\": \"报表\", \"en\": \"Report\", \"cmd\": \"ReportComposer.exe\", \"param\": \"-edit\", \"icon\": \"\"},\n"
    "    \"num5\": {\"zh\": \"批处理\", \"en\": \"Batch\", \"cmd\": \"slow.bat\", \"param\": \"-unused\", \"icon\": \"\"},\n"
    "    \"num6\": {\"zh\": \"命令窗口\", \"en\": \"Console\", \"cmd\": \"env_console.bat\", \"param\": \"\", \"icon\": \"\"},\n"
    "    \"num7\": {\"zh\": \"平台命令窗口\", \"en\": \"Platform console\", \"cmd\": \"env_console-platform.bat\", \"param\": \"\", \"icon\": \"\"},\n"
    "    \"num8\": {\"zh\": \"越界\", \"en\": \"Outside\", \"cmd\": \"../x.exe\", \"param\": \"\", \"icon\": \"\"},\n"
    "    \"num9\": {\"zh\": \"无参数\", \"en\": \"No argument\", \"cmd\": \"x.exe\", \"param\": \"\", \"icon\": \"\"}\n"
    "  },\n"
    "  \"page1\": [\"num2\", \"num0\", \"missing\"],\n"
    "  \"page3\": {\"count\": 1, \"group0\": {\"zh\": \"工具\", \"en\": \"Tools\", \"value\": [\"num2\", \"num0\"]}}\n"
    "}\n";

} // namespace

// Each test builds its own ButtonForm over a fresh home made in init, and sees program runs only
// through the files the recorder script leaves in m_recordDir.
class TestWorkbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsKeepKeyOrder_data();
    void rowsKeepKeyOrder();
    void programStarts_data();
    void programStarts();
    void reportComposerAsksPermissionFirst_data();
    void reportComposerAsksPermissionFirst();
    void dbCheckOpensDialogIgnoringParam();
    void batchFileRunsOnceAtATime();
    void consoleOpensInTerminalWhereThereIsOne();

private:
    void installRecorder(const QString &path) const;
    QString record(const QString &name) const;
    int runs(const QString &name) const;
    QToolButton *button(ButtonForm &form, const QString &key) const;
    // Clicks and answers the modal dialog that the click opens with `answer`.
    void clickWithDialog(QToolButton *button, std::function<void(QWidget *)> answer);

    // Holds every folder the test makes; its "with blank" subfolder puts a space into every path
    // below it.
    QTemporaryDir m_base;
    // Prepended to PATH in init; it holds programs outside the home, such as nd_unknown_tool and,
    // for one test, x-terminal-emulator.
    QString m_pathDir;
    // The recorder writes here; it is emptied before each test so that an empty folder means
    // nothing ran.
    QString m_recordDir;
    // PATH as it was at start, restored by cleanup.
    QByteArray m_path;
    // Made anew in init and destroyed in cleanup, so no test sees another's settings files.
    std::unique_ptr<TestHome> m_home;
};

void TestWorkbox::initTestCase()
{
    QVERIFY(m_base.isValid());
    // Homes made from here on lie in a folder whose name has a blank.
    QVERIFY(QDir(m_base.path()).mkpath(QStringLiteral("with blank/tmp")));
    // Set before init makes the first home, so each home's root contains a blank, which init
    // checks.
    qputenv("TMPDIR", (m_base.path() + QStringLiteral("/with blank/tmp")).toLocal8Bit());
    m_pathDir = m_base.path() + QStringLiteral("/with blank/path");
    m_recordDir = m_base.path() + QStringLiteral("/with blank/record");
    QVERIFY(QDir().mkpath(m_pathDir));
    QVERIFY(QDir().mkpath(m_recordDir));
    // The recorder script reads ND_RECORD to know where to write, and every started process
    // inherits it.
    qputenv("ND_RECORD", m_recordDir.toLocal8Bit());
    // A program the platform does not have, found on the search path.
    installRecorder(m_pathDir + QStringLiteral("/nd_unknown_tool"));
    // Saved before PATH is changed, so init can prepend m_pathDir without stacking it test after
    // test.
    m_path = qgetenv("PATH");
}

void TestWorkbox::init()
{
    // Starting from an empty record folder lets the checks that nothing may run compare against an
    // empty listing.
    QDir(m_recordDir).removeRecursively();
    QVERIFY(QDir().mkpath(m_recordDir));
    // ':' is the POSIX separator; m_pathDir comes first so its programs win over any program of
    // the same name later on PATH.
    qputenv("PATH", m_pathDir.toLocal8Bit() + ':' + m_path);
    // No desktop by default: the console test expects the script to run directly until it sets
    // DISPLAY itself, and scripts wait only where a test sets ND_HOLD.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("ND_HOLD");

    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(m_home->root().contains(QLatin1Char(' ')));
    QVERIFY(m_home->writeFile(QStringLiteral("conf/product/nodedeck.json"), Settings));
    // The files carry the names the tests expect to be run, not the names in the settings: x.exe
    // runs x and slow.bat runs slow.sh. x.EXE exists under its exact name, so num2 starting
    // nothing cannot come from a missing file.
    for (const char *name : {"x", "x.EXE", "ReportComposer", "slow.sh", "env_console.sh", "env_console-platform.sh"})
        installRecorder(m_home->path(QStringLiteral("bin/x64/")) + QLatin1String(name));
    m_home->enter();
}

void TestWorkbox::cleanup()
{
    DataMng::release();
    m_home.reset();
    qputenv("PATH", m_path);
}

void TestWorkbox::installRecorder(const QString &path) const
{
    QFile::remove(path); // the home's stand-in may be a link to a built program
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Recorder);
    file.close();
    // Owner read, write and execute only; without the execute bit the script could not be started.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString TestWorkbox::record(const QString &name) const
{
    // Empty when the program never ran. The script moves a finished temporary file into place, so
    // a non-empty result is complete and waiting for non-empty is enough.
    QFile file(m_recordDir + QLatin1Char('/') + name + QStringLiteral(".args"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int TestWorkbox::runs(const QString &name) const
{
    QFile file(m_recordDir + QLatin1Char('/') + name + QStringLiteral(".runs"));
    // One line per run, so the count equals the number of starts; 0 while the file does not exist.
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

QToolButton *TestWorkbox::button(ButtonForm &form, const QString &key) const
{
    // Buttons carry their settings key as object name, as rowsKeepKeyOrder checks; the result is
    // null when no button was made for the key.
    return form.findChild<QToolButton *>(key);
}

void TestWorkbox::clickWithDialog(QToolButton *toolButton, std::function<void(QWidget *)> answer)
{
    // click() blocks in the dialog's own event loop, so the answer must come from a timer firing
    // inside that loop. Every 20 ms the timer looks for an active modal widget and hands the first
    // one it finds to answer, once.
    bool answered = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&]() {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            poll.stop();
            answered = true;
            answer(modal);
        }
    });
    poll.start();
    // Never hang the test: whatever dialog is still open after 60 s is closed.
    QTimer::singleShot(60000, this, []() {
        // done(-1) ends exec with a result that is neither Accepted nor Rejected.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->done(-1);
    });
    toolButton->click();
    // Stops the poll when the click opened no dialog; answered then stays false and the test fails
    // instead of answering some later dialog.
    poll.stop();
    QVERIFY(answered);
}

void TestWorkbox::rowsKeepKeyOrder_data()
{
    // The kind chooses where the row sits; the two rows also cover both label languages.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("first tab") << int(ButtonForm::KindFirstTab) << true;
    QTest::newRow("workbox group") << int(ButtonForm::KindWorkbox) << false;
}

void TestWorkbox::rowsKeepKeyOrder()
{
    QFETCH(int, kind);
    QFETCH(bool, chinese);
    ButtonForm form(kind, chinese);
    // "missing" has no entry under buttoninfo and must yield no button; num2 is given before num0
    // and must be shown first.
    form.setButtons({QStringLiteral("num2"), QStringLiteral("num0"), QStringLiteral("missing")});

    auto *layout = qobject_cast<QHBoxLayout *>(form.findChild<QWidget *>(QStringLiteral("widget"))->layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 3); // two buttons and a stretch; no button for "missing"
    const bool firstTab = kind == ButtonForm::KindFirstTab;
    // The first tab's buttons sit at the right, a group's at the left.
    QVERIFY(layout->itemAt(firstTab ? 0 : 2)->spacerItem());
    // The indices are one higher on the first tab because the stretch comes first there.
    auto *first = qobject_cast<QToolButton *>(layout->itemAt(firstTab ? 1 : 0)->widget());
    auto *second = qobject_cast<QToolButton *>(layout->itemAt(firstTab ? 2 : 1)->widget());
    QVERIFY(first && second);
    QCOMPARE(first->objectName(), QStringLiteral("num2"));
    QCOMPARE(second->objectName(), QStringLiteral("num0"));
    QCOMPARE(second->text(), chinese ? QStringLiteral("程序X") : QStringLiteral("Program X"));
    // Buttons are fixed at 80 by 80, with 45 by 45 icons and the text under the icon.
    QCOMPARE(second->size(), QSize(80, 80));
    QCOMPARE(second->iconSize(), QSize(45, 45));
    QCOMPARE(second->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The frame's name follows the settings key of its kind: page1 for the first tab, page3 for
    // the workbox.
    QVERIFY(form.findChild<QFrame *>(firstTab ? QStringLiteral("frame_page1") : QStringLiteral("frame_page3")));
}

void TestWorkbox::programStarts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("program"); // the stand-in that must run, empty: none may
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("x.exe -a -b: found path and two arguments")
        << "num0" << "x" << QStringList{"-a", "-b"};
    QTest::newRow("no argument text") << "num9" << "x" << QStringList();
    // In num1 the quoted pair of words must stay one argument and lose its quotes.
    QTest::newRow("unknown name: bare name, quoted blanks one argument")
        << "num1" << "nd_unknown_tool" << QStringList{"two words", "plain"};
    QTest::newRow("upper-case .EXE: nothing") << "num2" << QString() << QStringList();
    QTest::newRow("name with a directory part: nothing") << "num8" << QString() << QStringList();
}

void TestWorkbox::programStarts()
{
    QFETCH(QString, key);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    ButtonForm form(ButtonForm::KindWorkbox, true);
    form.setButtons({key});
    QSignalSpy log(&form, &ButtonForm::sigLogText);
    // The click does not wait for the program, hence the waiting below.
    button(form, key)->click();

    if (program.isEmpty()) {
        // 1.5 s gives a wrongly started program time to leave a record; the failure message lists
        // whatever files appeared.
        QTest::qWait(1500);
        QVERIFY2(QDir(m_recordDir).entryList(QDir::Files).isEmpty(),
                 qPrintable(QDir(m_recordDir).entryList(QDir::Files).join(' ')));
    } else {
        // Up to 20 s for the recorder to finish; its first line is $0, the path the program was
        // started by.
        QTRY_VERIFY_WITH_TIMEOUT(!record(program).isEmpty(), 20000);
        QStringList lines = record(program).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString path = lines.takeFirst();
        // x.exe must resolve to the home's bin/x64/x, while a name not in the home is found on
        // PATH, where m_pathDir comes first.
        if (program == QLatin1String("x"))
            QCOMPARE(path, m_home->path(QStringLiteral("bin/x64/x")));
        else
            QCOMPARE(path, m_pathDir + QLatin1Char('/') + program);
        // The script brackets each argument, so a blank inside an argument, or an empty argument,
        // stays visible.
        QStringList expected;
        for (const QString &argument : arguments)
            expected << QLatin1Char('[') + argument + QLatin1Char(']');
        QCOMPARE(lines, expected);
    }
    // No row may write to the log, whether or not it starts a program.
    QCOMPARE(log.count(), 0);
}

void TestWorkbox::reportComposerAsksPermissionFirst_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void TestWorkbox::reportComposerAsksPermissionFirst()
{
    QFETCH(bool, accept);
    ButtonForm form(ButtonForm::KindWorkbox, true);
    form.setButtons({QStringLiteral("num4")});
    QString seenTitle;
    // Starts true, so the check below passes only if the answer callback ran and saw no run.
    bool startedBeforeAnswer = true;
    clickWithDialog(button(form, QStringLiteral("num4")), [&](QWidget *modal) {
        auto *dialog = qobject_cast<CLoginDlg *>(modal);
        QVERIFY(dialog);
        seenTitle = dialog->windowTitle();
        // Read while the dialog is still open: a run recorded now would mean the program started
        // before permission was given.
        startedBeforeAnswer = runs(QStringLiteral("ReportComposer")) > 0;
        if (!accept) {
            dialog->reject();
            return;
        }
        // Logs in as operator with the home's password; the audit record below must carry this
        // name.
        dialog->findChild<QLineEdit *>(QStringLiteral("userEdit"))->setText(QStringLiteral("operator"));
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(m_home->operatorPassword());
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(seenTitle, QStringLiteral("权限验证"));
    QVERIFY(!startedBeforeAnswer);
    if (accept) {
        QTRY_VERIFY_WITH_TIMEOUT(!record(QStringLiteral("ReportComposer")).isEmpty(), 20000);
        // The argument text -edit reaches the program as one argument after the path line.
        QVERIFY(record(QStringLiteral("ReportComposer")).endsWith(QStringLiteral("\n[-edit]\n")));
    } else {
        // After a cancel, 1.5 s gives a wrong start time to show, and no run may be counted.
        QTest::qWait(1500);
        QCOMPARE(runs(QStringLiteral("ReportComposer")), 0);
    }
    // The start is on the audit trail with the operator who allowed it.
    QVector<tarn_public::AuditRecord> audited;
    QVERIFY(tarn_public::AuditTrail().readAll(audited));
    // Exactly one record after an accepted start, and none after a cancelled one.
    QCOMPARE(audited.size(), accept ? 1 : 0);
    if (accept) {
        QCOMPARE(audited.first().action, QStringLiteral("tool.report"));
        QCOMPARE(audited.first().operatorName, QStringLiteral("operator"));
        QCOMPARE(audited.first().permission, QStringLiteral("FUNC_NOM_RPT_EDIT"));
        QCOMPARE(audited.first().outcome, QStringLiteral("started"));
        QVERIFY(audited.first().detail.startsWith(QStringLiteral("ReportComposer")));
    }
}

void TestWorkbox::dbCheckOpensDialogIgnoringParam()
{
    ButtonForm form(ButtonForm::KindWorkbox, true);
    form.setButtons({QStringLiteral("num3")});
    bool isDbCheck = false;
    bool hasParent = true;
    clickWithDialog(button(form, QStringLiteral("num3")), [&](QWidget *modal) {
        // Read inside the callback, because the dialog is gone once closed, as a later check
        // shows.
        isDbCheck = qobject_cast<DbCheck *>(modal) != nullptr;
        // The dialog must be top-level, with no parent widget.
        hasParent = modal->parentWidget() != nullptr;
        static_cast<QDialog *>(modal)->reject();
    });
    QVERIFY(isDbCheck);
    QVERIFY(!hasParent);
    QVERIFY(!form.findChild<DbCheck *>()); // gone once closed
    // DbCheck opens in-process: the -ignored argument text starts no program and leaves no record.
    QVERIFY(QDir(m_recordDir).entryList(QDir::Files).isEmpty());
}

void TestWorkbox::batchFileRunsOnceAtATime()
{
    // The script then waits for the release file, so the batch is still running when the second
    // click comes.
    qputenv("ND_HOLD", "1");
    ButtonForm form(ButtonForm::KindWorkbox, true);
    form.setButtons({QStringLiteral("num5")});
    QSignalSpy log(&form, &ButtonForm::sigLogText);
    QToolButton *batch = button(form, QStringLiteral("num5"));

    // The click returns while the script still runs: the window keeps working.
    batch->click();
    // Getting here while the script is still held shows that click() returned before the script
    // ended.
    QTRY_COMPARE_WITH_TIMEOUT(runs(QStringLiteral("slow.sh")), 1, 20000);
    // Only the path line: slow.bat's argument text -unused is not passed on.
    QCOMPARE(record(QStringLiteral("slow.sh")), m_home->path(QStringLiteral("bin/x64/slow.sh")) + '\n');

    // A second click while it runs starts nothing and says so.
    batch->click();
    // The refused click emits exactly one log message, and it names the batch command.
    QCOMPARE(log.count(), 1);
    QVERIFY(log.at(0).at(0).toString().contains(QStringLiteral("slow.bat")));

    // Once it has ended the button starts it again.
    QFile release(m_recordDir + QStringLiteral("/release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    ToolRunner *runner = form.findChild<ToolRunner *>();
    QVERIFY(runner);
    // Waits on the runner's own state rather than a fixed time, so the next click is not refused.
    QTRY_VERIFY_WITH_TIMEOUT(!runner->isBatchRunning(batch), 20000);
    // Still one run: the refused click started nothing.
    QCOMPARE(runs(QStringLiteral("slow.sh")), 1);
    batch->click();
    QTRY_COMPARE_WITH_TIMEOUT(runs(QStringLiteral("slow.sh")), 2, 20000);
    // The start after the end adds no log message.
    QCOMPARE(log.count(), 1);
}

void TestWorkbox::consoleOpensInTerminalWhereThereIsOne()
{
    ButtonForm form(ButtonForm::KindWorkbox, true);
    form.setButtons({QStringLiteral("num6"), QStringLiteral("num7")});
    const QString console = m_home->path(QStringLiteral("bin/x64/env_console.sh"));
    const QString platformConsole = m_home->path(QStringLiteral("bin/x64/env_console-platform.sh"));

    // No desktop: the script runs by itself.
    button(form, QStringLiteral("num6"))->click();
    // With DISPLAY and WAYLAND_DISPLAY unset by init, the script is started directly and with no
    // arguments.
    QTRY_COMPARE_WITH_TIMEOUT(record(QStringLiteral("env_console.sh")), console + '\n', 20000);

    // A desktop with a terminal emulator: the script runs in its window.
    installRecorder(m_pathDir + QStringLiteral("/x-terminal-emulator"));
    // Setting DISPLAY makes the desktop case apply; the emulator is then found on PATH in
    // m_pathDir.
    qputenv("DISPLAY", ":nd-test");
    button(form, QStringLiteral("num7"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!record(QStringLiteral("x-terminal-emulator")).isEmpty(), 20000);
    // -e, then the script path as a single argument with its blank kept.
    QCOMPARE(record(QStringLiteral("x-terminal-emulator")),
             m_pathDir + QStringLiteral("/x-terminal-emulator\n[-e]\n[") + platformConsole + "]\n");
    // The recorder in the emulator's place does not run its arguments, so the console script
    // itself must show no run.
    QCOMPARE(runs(QStringLiteral("env_console-platform.sh")), 0);
    // m_pathDir outlives each test, so the emulator is removed to leave later tests without a
    // terminal.
    QFile::remove(m_pathDir + QStringLiteral("/x-terminal-emulator"));
}

QTEST_MAIN(TestWorkbox)
#include "tst_workbox.moc"
