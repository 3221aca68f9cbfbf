/*
 * Fills the version tab once, at construction, from DataMng's setup map. An event filter on the
 * main path label turns a double-click on it into a file-manager reveal.
 */
#include "tools/VersionForm.h"
#include "ui_versionform.h"

#include "model/DataMng.h"
#include "tools/PathReveal.h"

#include <QEvent>

VersionForm::VersionForm(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::VersionForm)
{
    m_ui->setupUi(this);
    // The values come from the setup file: shown as they are, never as markup.
    for (QLabel *value : {m_ui->versionValue, m_ui->mainValue, m_ui->dbValue, m_ui->webValue, m_ui->mainPathValue,
                          m_ui->dbPathValue})
        value->setTextFormat(Qt::PlainText);
    fillValues();
    m_ui->mainPathValue->installEventFilter(this);
}

VersionForm::~VersionForm() = default;

void VersionForm::fillValues()
{
    const QMap<QString, QString> setup = DataMng::instance()->getSetupConfig();
    // Only "1" counts as installed. A missing key defaults to "0", and any other value, for
    // example "2", also shows as not installed.
    const auto installed = [this, &setup](const char *key) {
        return setup.value(QLatin1String(key), QStringLiteral("0")) == QLatin1String("1") ? tr("已安装")
                                                                                           : tr("未安装");
    };

    m_ui->versionValue->setText(setup.value(QStringLiteral("software_version"), tr("无版本信息")));
    m_ui->mainValue->setText(installed("isMain"));
    m_ui->dbValue->setText(installed("isDb"));
    m_ui->webValue->setText(installed("isWeb"));

    // This test differs from installed(): any value other than "0" shows MainPath, or an empty
    // text when that key is missing.
    if (setup.value(QStringLiteral("isMain"), QStringLiteral("0")) == QLatin1String("0"))
        m_ui->mainPathValue->setText(tr("无主程序路径"));
    else
        m_ui->mainPathValue->setText(setup.value(QStringLiteral("MainPath"), QString()));

    // With the database installed, the whole database path row is hidden, so that row appears only
    // with its placeholder text.
    if (setup.value(QStringLiteral("isDb"), QStringLiteral("0")) == QLatin1String("0"))
        m_ui->dbPathValue->setText(tr("无数据库路径"));
    else
        m_ui->db_layout->hide();
}

bool VersionForm::eventFilter(QObject *watched, QEvent *event)
{
    // Every double-click reaching this filter is consumed, while all other events pass on. The
    // filter is installed only on mainPathValue.
    if (event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (watched == m_ui->mainPathValue)
        PathReveal::reveal(m_ui->mainPathValue->text());
    return true;
}
