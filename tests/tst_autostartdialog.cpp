// The auto-start settings dialog and the flow that applies the operator's
// choice, on a test home whose service manager is systemctl on a temporary
// root and whose autostart folder is temporary.

#include "platform/log/AuditTrail.h"
#include "platform/os/LogonStart.h"
#include "platform/util/PlatformConfig.h"
#include "tests/support/TestHome.h"
#include "tools/AutoStart.h"
#include "tools/AutoStartFlow.h"
#include "tools/AutoStartOps.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs action on the next modal dialog that comes up (bounded wait).
void onModalDialog(std::function<void(AutoStart *)> action)
{
    // The timer and the clock live on the heap because the poll outlives this call. The lambda
    // frees both once it is done. runFlow arms the poll before starting the flow, so the poll is
    // already pending when the modal dialog's event loop runs.
    auto *poll = new QTimer;
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    QObject::connect(poll, &QTimer::timeout, [poll, elapsed, action]() {
        auto *dialog = qobject_cast<AutoStart *>(QApplication::activeModalWidget());
        // Polling continues every 20 ms while no AutoStart is the active modal widget and less
        // than 10000 ms have passed. Once either changes, the poll ends for good.
        if (!dialog && elapsed->elapsed() < 10000)
            return;
        poll->stop();
        // deleteLater, not delete, because this runs inside the timer's own timeout signal.
        poll->deleteLater();
        delete elapsed;
        // After the 10 s limit with no dialog, action is never called.
        if (dialog)
            action(dialog);
    });
    poll->start(20);
}

// Looks the check box up by object name. It returns null when there is none, and callers use the
// result without checking.
QCheckBox *box(QWidget *dialog, const char *name)
{
    return dialog->findChild<QCheckBox *>(QString::fromLatin1(name));
}

void press(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    // Clicks the standard button in the child named buttonBox. It assumes both exist.
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(which)->click();
}

} // namespace

class TestAutoStartDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openingState_data();
    void openingState();
    void systemBoxGovernsHmiBox();
    void showRestoresOpeningState();

    void cancelChangesNothing();
    void acceptWithoutChangeRunsNothing();
    void setAndRemoveBoth();
    void failureIsReported();
    void testHomeKeepsAutoStartInside();

private:
    // Where a registered unit lands under the temporary systemd root that init writes into the
    // home's settings.
    QString unitPath() const { return m_root.path() + QStringLiteral("/etc/systemd/system/velora_launcher.service"); }
    // The desktop entry under the temporary XDG folder; init checks that LogonStart resolves the
    // same path.
    QString entryPath() const { return m_xdg.path() + QStringLiteral("/autostart/nodedeck.desktop"); }
    // Runs the flow, answering the dialog with answer; its result and log text.
    bool runFlow(std::function<void(AutoStart *)> answer, QString *log);

    // m_home is rebuilt for every test, while m_root and m_xdg are made once with the test object
    // and shared by all tests. That is why cleanup removes the entry and the service, so each test
    // starts with neither set.
    std::unique_ptr<TestHome> m_home;
    QTemporaryDir m_root;
    QTemporaryDir m_xdg;
};

void TestAutoStartDialog::init()
{
    // A fresh home for every test, so audit records and settings never carry over between tests.
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_home->isValid());
    m_home->enter();
    QVERIFY(m_root.isValid() && m_xdg.isValid());
    QFile settings(m_home->path(QStringLiteral("conf/platform/platform.xml")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QString xml = QString::fromUtf8(settings.readAll());
    settings.close();
    // Drops any existing systemd_root element, then appends one pointing at m_root, so exactly one
    // remains. The pattern stays within one line, because '.' does not match a newline by default.
    xml.remove(QRegularExpression(QStringLiteral("<systemd_root>.*</systemd_root>")));
    xml.replace(QStringLiteral("</platform>"), "<systemd_root>" + m_root.path() + "</systemd_root></platform>");
    QVERIFY(m_home->writeFile(QStringLiteral("conf/platform/platform.xml"), xml.toUtf8()));
    // Proves the setting is read back from this home; "/" is only the fallback when it is absent.
    QCOMPARE(QString::fromStdString(tarn_public::getPlatformSetting("systemd_root", "/")), m_root.path());
    // Sends the autostart entry into m_xdg instead of the machine's configuration folders.
    qputenv("XDG_CONFIG_DIRS", m_xdg.path().toLocal8Bit());
    QCOMPARE(QString::fromStdString(nodedeck::os::LogonStart::entryPath()), entryPath());
}

void TestAutoStartDialog::cleanup()
{
    // Errors are ignored here: unregistering fails when nothing was registered, which is the usual
    // case.
    QFile::remove(entryPath());
    QString error;
    unregisterService(error);
    // Unset before the home goes, so the next init starts from a known environment.
    qunsetenv("XDG_CONFIG_DIRS");
    m_home.reset();
}

bool TestAutoStartDialog::runFlow(std::function<void(AutoStart *)> answer, QString *log)
{
    // Parent for the dialog; it only has to live for the duration of the flow.
    QWidget page;
    // Armed before the flow runs, so the answer is given from inside the dialog's modal loop.
    onModalDialog(answer);
    return AutoStartFlow::run(&page, log);
}

void TestAutoStartDialog::openingState_data()
{
    // hmiOn stands for the logon script being present, sysOn for the service being registered.
    QTest::addColumn<bool>("hmiOn");
    QTest::addColumn<bool>("sysOn");
    QTest::newRow("nothing set") << false << false;
    QTest::newRow("script without service") << true << false;
    QTest::newRow("service only") << false << true;
    QTest::newRow("both") << true << true;
}

void TestAutoStartDialog::openingState()
{
    QFETCH(bool, hmiOn);
    QFETCH(bool, sysOn);
    // The constructor takes the HMI state first, then the system state.
    AutoStart dialog(hmiOn, sysOn);
    QCOMPARE(dialog.objectName(), QStringLiteral("AutoStart"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("自启动设置"));
    QCOMPARE(dialog.minimumSize(), QSize(234, 166));
    QCOMPARE(dialog.maximumSize(), QSize(234, 166));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.isSysChecked(), sysOn);
    QCOMPARE(dialog.isHmiChecked(), hmiOn);
    // Without the service the HMI choice is not offered, whatever the script.
    QCOMPARE(box(&dialog, "hmiCheckBox")->isEnabled(), sysOn);
}

void TestAutoStartDialog::systemBoxGovernsHmiBox()
{
    AutoStart dialog(true, false);
    // Shown and waited on until exposed, so the mouse clicks below reach the boxes.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // NODEDECK_SCREENSHOT_DIR set: a picture of the dialog to look at.
    const QString shots = qEnvironmentVariable("NODEDECK_SCREENSHOT_DIR");
    // The picture is taken only when the variable is set; otherwise nothing is written.
    if (!shots.isEmpty())
        QVERIFY(dialog.grab().save(shots + QStringLiteral("/autostart.png")));
    QCheckBox *sys = box(&dialog, "sysCheckBox");
    QCheckBox *hmi = box(&dialog, "hmiCheckBox");
    // The dialog opened with the HMI start set but no service, so the HMI box starts disabled.
    QTest::mouseClick(sys, Qt::LeftButton);
    QVERIFY(sys->isChecked());
    QVERIFY(hmi->isEnabled());
    QVERIFY(hmi->isChecked()); // back to the state at opening

    // Unchecking HMI and then toggling the system box off and on brings back the opening value
    // (checked), not the operator's last choice (unchecked).
    QTest::mouseClick(hmi, Qt::LeftButton);
    QVERIFY(!dialog.isHmiChecked());
    QTest::mouseClick(sys, Qt::LeftButton);
    QVERIFY(!hmi->isEnabled());
    QVERIFY(!hmi->isChecked());
    QTest::mouseClick(sys, Qt::LeftButton);
    QVERIFY(hmi->isEnabled());
    QVERIFY(hmi->isChecked());

    // Opened without the script: checking the system box offers the HMI box unchecked.
    AutoStart none(false, false);
    none.show();
    // No wait for exposure here; a click on an un-exposed widget still toggles it.
    QTest::mouseClick(box(&none, "sysCheckBox"), Qt::LeftButton);
    QVERIFY(box(&none, "hmiCheckBox")->isEnabled());
    QVERIFY(!none.isHmiChecked());
}

void TestAutoStartDialog::showRestoresOpeningState()
{
    // Changes made while the dialog is shown are dropped by the next show. The opening values
    // (system on, HMI off) come back.
    AutoStart dialog(false, true);
    dialog.show();
    box(&dialog, "sysCheckBox")->setChecked(false);
    box(&dialog, "hmiCheckBox")->setChecked(true);
    dialog.hide();
    dialog.show();
    QVERIFY(dialog.isSysChecked());
    QVERIFY(!dialog.isHmiChecked());
}

namespace {

// Every audit record of the current home; an empty result means the flow recorded nothing.
QVector<tarn_public::AuditRecord> audited()
{
    QVector<tarn_public::AuditRecord> records;
    tarn_public::AuditTrail().readAll(records);
    return records;
}

} // namespace

void TestAutoStartDialog::cancelChangesNothing()
{
    // The sentinel shows that a cancelled flow never writes the log.
    QString log = QStringLiteral("untouched");
    // Cancel makes the flow return false, even though the system box was toggled first.
    QVERIFY(!runFlow(
        [](AutoStart *d) {
            QTest::mouseClick(box(d, "sysCheckBox"), Qt::LeftButton);
            press(d, QDialogButtonBox::Cancel);
        },
        &log));
    QCOMPARE(log, QStringLiteral("untouched"));
    QVERIFY(!QFileInfo::exists(unitPath()));
    QVERIFY(!QFileInfo::exists(entryPath()));
    QVERIFY(audited().isEmpty());
}

void TestAutoStartDialog::acceptWithoutChangeRunsNothing()
{
    // Both set, each through a file that the flow would rewrite or remove.
    QString error;
    // The entry points at a different launcher folder, so any rewrite by the flow would change its
    // bytes.
    QVERIFY(setHmiAutoStart(error, QStringLiteral("/opt/other")));
    QVERIFY(registerService(error));
    // Snapshots of the unit's time and the entry's bytes; a run that touches either shows up as a
    // mismatch.
    const QDateTime unitTime = QFileInfo(unitPath()).lastModified();
    // Empty when the entry cannot be read; the later comparison then fails against the real bytes.
    const QByteArray entry = [this] {
        QFile f(entryPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    QString log = QStringLiteral("untouched");
    QVERIFY(runFlow(
        [](AutoStart *d) {
            QVERIFY(d->isSysChecked() && d->isHmiChecked());
            press(d, QDialogButtonBox::Ok);
        },
        &log));
    // Accepting unchanged boxes returns true, leaves the log empty and runs no operation.
    QCOMPARE(log, QString());
    QCOMPARE(QFileInfo(unitPath()).lastModified(), unitTime);
    QFile f(entryPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), entry); // still the other launcher's entry
    QVERIFY(audited().isEmpty()); // nothing changed, nothing recorded
}

void TestAutoStartDialog::setAndRemoveBoth()
{
    QString log;
    QVERIFY(runFlow(
        [](AutoStart *d) {
            // With nothing registered, the HMI box is offered only after the system box is
            // checked.
            QVERIFY(!box(d, "hmiCheckBox")->isEnabled());
            QTest::mouseClick(box(d, "sysCheckBox"), Qt::LeftButton);
            QTest::mouseClick(box(d, "hmiCheckBox"), Qt::LeftButton);
            press(d, QDialogButtonBox::Ok);
        },
        &log));
    // The log joins the system message and then the HMI message, in that order.
    QCOMPARE(log, QStringLiteral("设置系统开机自启动成功...设置HMI开机自启动成功..."));
    QVERIFY(QFileInfo::exists(unitPath()));
    QVERIFY(isHmiAutoStartSet());
    QFile entry(entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The entry launches the nodedeck that sits beside this test executable, with the -hide
    // argument.
    QVERIFY(entry.readAll().contains(QCoreApplication::applicationDirPath().toUtf8() + "/nodedeck\" -hide\n"));
    // One accepted change gives one audit record, whose outcome is exactly the log text.
    QCOMPARE(audited().size(), 1);
    QCOMPARE(audited().last().action, QStringLiteral("autostart.change"));
    QCOMPARE(audited().last().outcome, log);
    QCOMPARE(audited().last().detail, QStringLiteral("system auto-start on, operator interface auto-start on"));

    // Unchecking the system box takes the HMI start with it.
    QVERIFY(runFlow(
        [](AutoStart *d) {
            // The opening state now reflects what the first run registered.
            QVERIFY(d->isSysChecked() && d->isHmiChecked());
            QTest::mouseClick(box(d, "sysCheckBox"), Qt::LeftButton);
            press(d, QDialogButtonBox::Ok);
        },
        &log));
    QCOMPARE(log, QStringLiteral("注销系统开机自启动成功...注销HMI开机自启动成功..."));
    QVERIFY(!QFileInfo::exists(unitPath()));
    QVERIFY(!isHmiAutoStartSet());
    QCOMPARE(audited().size(), 2);
    QCOMPARE(audited().last().outcome, log);
    QCOMPARE(audited().last().detail, QStringLiteral("system auto-start off, operator interface auto-start off"));
}

void TestAutoStartDialog::failureIsReported()
{
    // Without the boot agent, registering the service fails.
    QVERIFY(m_home->removeFile(QStringLiteral("bin/x64/deck_boot_agent")));
    QString log;
    QVERIFY(runFlow(
        [](AutoStart *d) {
            QTest::mouseClick(box(d, "sysCheckBox"), Qt::LeftButton);
            press(d, QDialogButtonBox::Ok);
        },
        &log));
    // Only the system step appears: the failure message, then the error text with its trailing
    // newline. The HMI box was never touched.
    QCOMPARE(log, QStringLiteral("设置系统开机自启动失败...错误:文件不存在！\n"));
    QVERIFY(!QFileInfo::exists(unitPath()));
    // A failed change is still audited, with the same text as its outcome.
    QCOMPARE(audited().size(), 1);
    QCOMPARE(audited().first().outcome, log);
}

void TestAutoStartDialog::testHomeKeepsAutoStartInside()
{
    // Any test on a test home that reaches the auto-start operations works
    // inside the home, never on this computer's service manager or /etc/xdg.
    qunsetenv("XDG_CONFIG_DIRS");
    // With XDG_CONFIG_DIRS unset, the test home alone must steer both the systemd root and the
    // autostart folder into itself.
    TestHome home;
    QVERIFY(home.isValid());
    QCOMPARE(QString::fromStdString(tarn_public::getPlatformSetting("systemd_root", "/")),
             home.path(QStringLiteral("os-root")));
    QCOMPARE(QString::fromStdString(nodedeck::os::LogonStart::entryPath()),
             home.path(QStringLiteral("xdg/autostart/nodedeck.desktop")));
    QString error;
    QVERIFY(registerService(error));
    QVERIFY(QFileInfo::exists(home.path(QStringLiteral("os-root/etc/systemd/system/velora_launcher.service"))));
    // Unregistered again so nothing stays in the second home's root.
    QVERIFY(unregisterService(error));
}

QTEST_MAIN(TestAutoStartDialog)
#include "tst_autostartdialog.moc"
