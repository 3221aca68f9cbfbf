/*
 * Drives CLoginDlg through its permission check the way an operator would, each test starting from
 * a fresh TestHome. It checks the dialog's result, the message it shows, that the password field
 * is left empty, the user name it reports and what the audit trail holds afterwards. Operator
 * finds the dialog's widgets by object name. Inside run() it types and presses buttons from a
 * zero-delay timer while exec() blocks. Each test calls prepare() before building Operator and
 * checks complete() first, because Operator uses the widget pointers without testing them.
 */
#include "platform/log/AuditTrail.h"
#include "platform/perm/CLoginDlg.h"
#include "tests/support/TestHome.h"
#include "platform/perm/UserStore.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>

namespace {

// Permissions passed to setCheckPerm(). The tests expect the home's operator user to hold both,
// and the viewer user added in refusesThenAllowsAnotherTry to hold only ReportEdit.
const QString SystemExit = QStringLiteral("FUNC_NOM_SYSTEM_EXIT");
const QString ReportEdit = QStringLiteral("FUNC_NOM_RPT_EDIT");

// Texts the dialog must show in its message label and store as a refusal's audit outcome. They are
// compared exactly, so any change to the dialog's wording must be copied here.
const QString BadCredentials = QStringLiteral("用户名或密码错误");
const QString NoPermission = QStringLiteral("该用户没有此操作权限");
const QString Unavailable = QStringLiteral("用户信息不可用,请联系管理员");

// Works the dialog's form the way an operator does while exec() runs.
struct Operator
{
    // A widget whose object name the dialog does not use leaves its pointer null, and complete()
    // then fails.
    explicit Operator(CLoginDlg &dialog)
        : dlg(dialog)
        , user(dialog.findChild<QLineEdit *>(QStringLiteral("userEdit")))
        , password(dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit")))
        , message(dialog.findChild<QLabel *>(QStringLiteral("messageLabel")))
        , buttons(dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
    {
    }

    bool complete() const
    {
        // Both buttons must exist as well, since enter() and cancel() click them without a null
        // check.
        return user && password && message && buttons && buttons->button(QDialogButtonBox::Ok)
            && buttons->button(QDialogButtonBox::Cancel);
    }

    void enter(const QString &name, const QString &pw)
    {
        // Each field is cleared before typing, so text kept from an earlier try (the dialog keeps
        // the user name after a refusal) is replaced rather than appended to.
        user->clear();
        QTest::keyClicks(user, name);
        password->clear();
        QTest::keyClicks(password, pw);
        // The check runs inside this click. On success the dialog closes; on refusal it stays open
        // with a message, which is what the scripts test with isVisible().
        buttons->button(QDialogButtonBox::Ok)->click();
    }

    void cancel()
    {
        // After an accepted entry the dialog is hidden, so this does nothing and the Accepted
        // result stands.
        if (dlg.isVisible())
            buttons->button(QDialogButtonBox::Cancel)->click();
    }

    // Runs the dialog modally; the script plays the operator.
    int run(const std::function<void()> &script)
    {
        // The script fires from the event loop that exec() starts, so it runs while the dialog is
        // shown and modal.
        QTimer::singleShot(0, &dlg, script);
        // A result of -1 therefore means the script left the dialog open, and it matches neither
        // Accepted nor Rejected in the checks.
        QTimer::singleShot(60000, &dlg, [this] { dlg.done(-1); }); // never hang the test
        return dlg.exec();
    }

    CLoginDlg &dlg;
    // Child widgets owned by the dialog; an Operator must not outlive the dialog it was built on.
    QLineEdit *user;
    QLineEdit *password;
    QLabel *message;
    QDialogButtonBox *buttons;
};

// The records of the home's audit trail.
QVector<tarn_public::AuditRecord> auditRecords()
{
    QVector<tarn_public::AuditRecord> records;
    // Starts at -1 so the check below passes only if readAll reports exactly zero skipped lines.
    int skipped = -1;
    // A failed read or any skipped line becomes one default record. Tests expecting no records
    // then fail, and tests expecting one see empty fields that do not match.
    if (!tarn_public::AuditTrail().readAll(records, &skipped) || skipped != 0)
        records = {tarn_public::AuditRecord()}; // shows as an odd record
    return records;
}

QByteArray auditFileContent()
{
    // The raw bytes let a test search for a password anywhere in the file, not only in parsed
    // fields; this returns empty when the file cannot be opened.
    QFile file(tarn_public::AuditTrail::defaultFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void prepare(CLoginDlg &dlg, const QString &permission)
{
    // Every test sets the permission, button text and title through this, and form() checks the
    // last two.
    dlg.setCheckPerm(permission);
    dlg.setOkButtonText(QStringLiteral("验证"));
    dlg.setTitle(QStringLiteral("权限验证"));
}

} // namespace

class TestLoginDlg : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void acceptsHolderOfPermission_data();
    void acceptsHolderOfPermission();
    void refusesThenAllowsAnotherTry_data();
    void refusesThenAllowsAnotherTry();
    void cancelRejects();
    void undoCannotBringPasswordBack();
    void unavailableUsersFile_data();
    void unavailableUsersFile();
};

void TestLoginDlg::form()
{
    // The tests rely on this home's users file holding an "operator" user whose password is
    // operatorPassword().
    TestHome home;
    CLoginDlg dlg;
    prepare(dlg, SystemExit);
    Operator op(dlg);
    QVERIFY(op.complete());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("权限验证"));
    QCOMPARE(op.buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("验证"));
    // The password field must hide what is typed.
    QCOMPARE(op.password->echoMode(), QLineEdit::Password);
    // No message is shown before the first try.
    QVERIFY(op.message->text().isEmpty());
}

void TestLoginDlg::acceptsHolderOfPermission_data()
{
    QTest::addColumn<QString>("permission");
    QTest::newRow("stop system") << SystemExit;
    QTest::newRow("report editor") << ReportEdit;
}

void TestLoginDlg::acceptsHolderOfPermission()
{
    QFETCH(QString, permission);
    TestHome home;
    CLoginDlg dlg;
    prepare(dlg, permission);
    Operator op(dlg);
    QVERIFY(op.complete());

    // Non-empty at the start, so the check below fails if the script never ran.
    QString passwordLeft = QStringLiteral("unset");
    const int result = op.run([&] {
        op.enter(QStringLiteral("operator"), home.operatorPassword());
        passwordLeft = op.password->text();
        op.cancel(); // only reached when the entry was refused
    });
    // Accepted is reached only if the first entry passed, since the script's cancel() would
    // otherwise reject.
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(passwordLeft.isEmpty());
    QCOMPARE(dlg.userName(), QStringLiteral("operator"));
    QVERIFY(auditRecords().isEmpty()); // a passed check is recorded with the command it allows
}

// One refused try, answered in the dialog, then the right entry.
void TestLoginDlg::refusesThenAllowsAnotherTry_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password"); // "@" stands for the operator's password
    QTest::addColumn<QString>("message");
    // The operator named by the audit record of the refusal; "-": no record.
    // An unknown name stays out: it may be a password typed into the wrong field.
    QTest::addColumn<QString>("audited");

    // Rows give the typed user, the typed password, the expected message and the expected audited
    // name. The unknown user is still recorded, with an empty name; an empty password gets a
    // message but no record.
    QTest::newRow("wrong password") << "operator" << "wrong" << BadCredentials << "operator";
    QTest::newRow("unknown user") << "intruder" << "@" << BadCredentials << "";
    QTest::newRow("missing permission") << "viewer" << "viewer-pw" << NoPermission << "viewer";
    QTest::newRow("empty password") << "operator" << "" << QStringLiteral("请输入用户名和密码") << "-";
}

void TestLoginDlg::refusesThenAllowsAnotherTry()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, audited);

    TestHome home;
    {
        // Scoped so the store is saved and gone before the dialog reads the users file.
        UserStore store;
        QCOMPARE(store.load(), UserStore::LoadResult::Loaded);
        QVERIFY(store.addUser(QStringLiteral("viewer"), QStringLiteral("viewer-pw")));
        QVERIFY(store.grant(QStringLiteral("viewer"), ReportEdit));
        QVERIFY(store.save());
    }
    // Turns "@" into the real password; "wrong" and "viewer-pw" have no "@" and stay as they are.
    password.replace(QLatin1Char('@'), home.operatorPassword());

    CLoginDlg dlg;
    prepare(dlg, SystemExit);
    Operator op(dlg);
    QVERIFY(op.complete());

    bool openAfterRefusal = false;
    QString shown;
    QString passwordLeft = QStringLiteral("unset");
    QString userLeft;
    const int result = op.run([&] {
        op.enter(user, password);
        // True only if the first entry was refused. If it was accepted the script stops here and
        // the check below fails.
        openAfterRefusal = dlg.isVisible();
        // Only a visible label counts, so text set on a hidden label fails the comparison.
        shown = op.message->isVisible() ? op.message->text() : QString();
        passwordLeft = op.password->text();
        // The dialog must keep the typed user name after a refusal, while the password is emptied.
        userLeft = op.user->text();
        if (!openAfterRefusal)
            return;
        // A correct second entry must be accepted; cancel() after it does nothing then.
        op.enter(QStringLiteral("operator"), home.operatorPassword());
        op.cancel();
    });
    QVERIFY(openAfterRefusal);
    QCOMPARE(shown, message);
    QVERIFY(passwordLeft.isEmpty());
    QCOMPARE(userLeft, user);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(dlg.userName(), QStringLiteral("operator"));

    const QVector<tarn_public::AuditRecord> records = auditRecords();
    // "-" expects no record; any other value, including empty, expects exactly one.
    QCOMPARE(records.size(), audited == QLatin1String("-") ? 0 : 1);
    if (!records.isEmpty()) {
        const tarn_public::AuditRecord &r = records.first();
        QCOMPARE(r.action, QStringLiteral("permission.refused"));
        QCOMPARE(r.source, QStringLiteral("nodedeck"));
        QCOMPARE(r.operatorName, audited);
        QCOMPARE(r.permission, SystemExit);
        QCOMPARE(r.outcome, message);
        // Time stored in UTC and within ten minutes of now.
        QCOMPARE(r.when.timeSpec(), Qt::UTC);
        QVERIFY(qAbs(r.when.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }
    const QByteArray trail = auditFileContent();
    // The typed password must not appear in the trail. An empty password is excused, because every
    // byte array contains the empty one.
    QVERIFY(!trail.contains(password.toUtf8()) || password.isEmpty());
    QVERIFY(!trail.contains(home.operatorPassword().toUtf8()));
}

void TestLoginDlg::cancelRejects()
{
    TestHome home;
    CLoginDlg dlg;
    prepare(dlg, SystemExit);
    Operator op(dlg);
    QVERIFY(op.complete());

    // Cancel with nothing typed rejects.
    QCOMPARE(op.run([&] { op.cancel(); }), int(QDialog::Rejected));

    // After a refused try as well; a right entry typed but not confirmed counts for nothing.
    CLoginDlg again;
    prepare(again, SystemExit);
    Operator op2(again);
    QString shown;
    const int result = op2.run([&] {
        op2.enter(QStringLiteral("operator"), QStringLiteral("wrong"));
        shown = op2.message->text();
        // A correct password put in the field but never confirmed with Ok must not turn the Cancel
        // into an acceptance.
        op2.password->setText(home.operatorPassword());
        op2.cancel();
    });
    QCOMPARE(shown, BadCredentials);
    QCOMPARE(result, int(QDialog::Rejected));
}

// The field is emptied after every try, and its undo history with it. (In
// password mode the field refuses to undo a removal, but the history would
// still hold the text: shown as plain text, undo would bring it back.)
void TestLoginDlg::undoCannotBringPasswordBack()
{
    TestHome home;
    CLoginDlg dlg;
    prepare(dlg, SystemExit);
    Operator op(dlg);
    QVERIFY(op.complete());
    // Both start at values that fail the final checks, so the checks pass only if the script
    // really ran.
    QString afterUndo = QStringLiteral("unset");
    bool undoAvailable = true;
    op.run([&] {
        op.enter(QStringLiteral("operator"), QStringLiteral("typed-secret"));
        // Shown as plain text, so undo is no longer blocked by password mode and would bring back
        // anything still in the history.
        op.password->setEchoMode(QLineEdit::Normal);
        undoAvailable = op.password->isUndoAvailable();
        // Undoing twice would reach past both the clearing and the typing if either were still in
        // the history.
        op.password->undo();
        op.password->undo();
        afterUndo = op.password->text();
        op.cancel();
    });
    QVERIFY(!undoAvailable);
    QCOMPARE(afterUndo, QString());
}

void TestLoginDlg::unavailableUsersFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::newRow("missing") << QByteArray();
    // A JSON document cut off in the middle, so the file exists but cannot be parsed.
    QTest::newRow("corrupt") << QByteArray("{\"version\":1,\"users\":{\"operator\":");
}

void TestLoginDlg::unavailableUsersFile()
{
    QFETCH(QByteArray, content);
    TestHome home;
    const QString rel = QStringLiteral("conf/platform/users.json");
    // An empty row removes the users file; otherwise the row's bytes replace it.
    QVERIFY(content.isEmpty() ? home.removeFile(rel) : home.writeFile(rel, content));

    CLoginDlg dlg;
    prepare(dlg, SystemExit);
    Operator op(dlg);
    QVERIFY(op.complete());
    QString shown;
    bool open = false;
    const int result = op.run([&] {
        op.enter(QStringLiteral("operator"), home.operatorPassword());
        open = dlg.isVisible();
        shown = op.message->text();
        op.cancel();
    });
    QVERIFY(open);
    // A missing and an unreadable users file both give the same message, and both are refused.
    QCOMPARE(shown, Unavailable);
    QCOMPARE(result, int(QDialog::Rejected));
    // A refused dialog reports no user name.
    QVERIFY(dlg.userName().isEmpty());
    const QVector<tarn_public::AuditRecord> records = auditRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().action, QStringLiteral("permission.refused"));
    QCOMPARE(records.first().permission, SystemExit);
    QCOMPARE(records.first().outcome, Unavailable);
    QVERIFY(records.first().operatorName.isEmpty()); // nothing tells a name from a password here
}

QTEST_MAIN(TestLoginDlg)
#include "tst_logindlg.moc"
