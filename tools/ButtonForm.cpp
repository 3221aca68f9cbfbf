/*
 * Builds a row of tool buttons from keys looked up through DataMng, and dispatches each click by
 * the button's command text. setButtons creates the row's layout on m_ui->widget. Each button's
 * click lambda captures the button and a copy of its ButtonInfo, so onButtonClicked receives the
 * command and its arguments. Commands containing ReportComposer must first pass checkPermission,
 * which sets m_operator, and their outcome is then written to the audit trail. Batch files go
 * through the form's ToolRunner, keyed by their button, so one button cannot start a second run of
 * its file.
 */
#include "tools/ButtonForm.h"
#include "ui_buttonform.h"

#include "dbcheck/DbCheck.h"
#include "model/DataMng.h"
#include "platform/log/AuditOperator.h"
#include "platform/log/AuditTrail.h"
#include "platform/perm/CLoginDlg.h"
#include "tools/AutoStartFlow.h"
#include "tools/ToolRunner.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

namespace {

// A text of the settings file fit for the status line: no control characters.
QString printable(const QString &text)
{
    // Each character of the Other_Control category, such as a newline or tab, becomes U+FFFD, so a
    // command name from the settings cannot break or reformat the status line.
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        result.append(c.category() == QChar::Other_Control ? QChar(0xFFFD) : c);
    return result;
}

} // namespace

ButtonForm::ButtonForm(int kind, bool isChinese, QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ButtonForm)
    , m_kind(kind)
    , m_isChinese(isChinese)
    , m_runner(new ToolRunner(this))
{
    m_ui->setupUi(this);
    m_ui->label->setTextFormat(Qt::PlainText); // a title from the settings file, never markup
}

ButtonForm::~ButtonForm() = default;

void ButtonForm::setButtons(const QStringList &keys)
{
    auto *layout = new QHBoxLayout(m_ui->widget);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both kinds get a stretch, but on opposite sides of the buttons. The first tab's stretch
    // comes before them and pushes them right. The workbox's stretch is added after the loop and
    // leaves them at the left.
    if (m_kind == KindFirstTab) {
        m_ui->frame->setObjectName(QStringLiteral("frame_page1"));
        layout->addStretch();
    } else if (m_kind == KindWorkbox) {
        m_ui->frame->setObjectName(QStringLiteral("frame_page3"));
    }

    const DataMng *data = DataMng::instance();
    for (const QString &key : keys) {
        ButtonInfo info;
        // A key that DataMng does not know leaves no button and no gap.
        if (!data->getButtonInfo(key, info))
            continue;
        auto *button = new QToolButton(m_ui->widget);
        button->setObjectName(key);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(45, 45));
        button->setFixedSize(80, 80);
        button->setIcon(QIcon(info.icon));
        button->setText(m_isChinese ? info.zh : info.en);
        // info is captured by value, so the command and its arguments outlive the loop's local
        // ButtonInfo.
        connect(button, &QToolButton::clicked, this,
                [this, button, info]() { onButtonClicked(button, info.cmd, info.param); });
        layout->addWidget(button);
    }

    if (m_kind == KindWorkbox)
        layout->addStretch();
}

void ButtonForm::setTitle(const QString &title)
{
    m_ui->label->setText(title);
}

void ButtonForm::setTitleHidden(bool hidden)
{
    m_ui->label->setHidden(hidden);
}

bool ButtonForm::checkPermission()
{
    // The dialog is modal. When it is cancelled, the result is false and m_operator keeps its
    // previous value.
    CLoginDlg dialog(nullptr);
    dialog.setCheckPerm(QStringLiteral("FUNC_NOM_RPT_EDIT"));
    dialog.setOkButtonText(tr("验证"));
    dialog.setTitle(tr("权限验证"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_operator = dialog.userName();
    return true;
}

void ButtonForm::onButtonClicked(QToolButton *button, const QString &cmd, const QString &param)
{
    // The order of these checks matters. DbCheck, AutoStart and env_console.bat are handled before
    // the permission check and before the generic ".bat" branch. As a result, env_console.bat
    // always opens in a console and never goes to runBatch, and its result is not reported.
    if (cmd == QLatin1String("DbCheck")) {
        DbCheck dialog;
        dialog.exec();
        return;
    }
    if (cmd == QLatin1String("AutoStart")) {
        QString logText;
        if (AutoStartFlow::run(this, &logText)) // sent also when empty: nothing changed
            emit sigLogText(logText);
        return;
    }
    if (cmd == QLatin1String("env_console.bat")) {
        m_runner->startConsole(cmd);
        return;
    }

    // A substring test, so "ReportComposer.exe" also matches; after permission it still starts
    // through the ".exe" branch below.
    const bool isReport = cmd.contains(QLatin1String("ReportComposer"));
    if (isReport && !checkPermission())
        return;

    // This default reaches the audit record only when a report command matches none of the
    // branches below.
    QString outcome = QStringLiteral("not started: unknown kind of command");
    if (cmd == QLatin1String("env_console-platform.bat")) {
        outcome = m_runner->startConsole(cmd) ? QStringLiteral("started") : QStringLiteral("not started");
    } else if (cmd.endsWith(QLatin1String(".exe"))) {
        outcome = m_runner->startProgram(cmd, param) ? QStringLiteral("started") : QStringLiteral("not started");
    } else if (cmd.endsWith(QLatin1String(".bat"))) {
        // The window keeps working while the batch file runs; its button
        // starts it again only once it has ended.
        const ToolRunner::BatchStart result = m_runner->runBatch(button, cmd);
        outcome = result == ToolRunner::BatchStart::Started ? QStringLiteral("started") : QStringLiteral("not started");
        // Only AlreadyRunning writes a line to the log; a plain NotStarted is visible only in the
        // audit outcome of a report command.
        if (result == ToolRunner::BatchStart::AlreadyRunning) {
            outcome = tr("%1 仍在运行，未再次启动").arg(printable(cmd));
            emit sigLogText(outcome);
        }
    }
    if (isReport) {
        const tarn_public::AuditOperator who(m_operator, QStringLiteral("FUNC_NOM_RPT_EDIT"));
        tarn_public::AuditRecord record = tarn_public::AuditTrail::launcherRecord(QStringLiteral("tool.report"));
        record.node = DataMng::instance()->getHostName();
        // The arguments stay out: a settings file may pass a secret there.
        record.detail = cmd;
        record.outcome = outcome;
        tarn_public::AuditTrail::record(record);
    }
}
