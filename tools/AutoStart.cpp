/*
 * Dialog with two check boxes for system and HMI auto-start, seeded from the flags passed in. The
 * HMI box is usable only while the system box is checked, and callers read both boxes back after
 * exec.
 */
#include "tools/AutoStart.h"
#include "ui_autostart.h"

AutoStart::AutoStart(bool hmiOn, bool sysOn, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::AutoStart)
    , m_hmiOn(hmiOn)
    , m_sysOn(sysOn)
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_ui->sysCheckBox->setChecked(sysOn);
    m_ui->hmiCheckBox->setChecked(hmiOn);
    m_ui->hmiCheckBox->setEnabled(sysOn);
    setWindowTitle(tr("自启动设置"));
}

AutoStart::~AutoStart() = default;

bool AutoStart::isSysChecked() const
{
    return m_ui->sysCheckBox->isChecked();
}

bool AutoStart::isHmiChecked() const
{
    return m_ui->hmiCheckBox->isChecked();
}

void AutoStart::showEvent(QShowEvent *event)
{
    m_ui->sysCheckBox->setChecked(m_sysOn);
    m_ui->hmiCheckBox->setChecked(m_hmiOn);
    QDialog::showEvent(event);
}

void AutoStart::on_sysCheckBox_clicked(bool checked)
{
    m_ui->hmiCheckBox->setEnabled(checked);
    // Unchecking the system box clears the HMI box; checking it again restores the HMI state given
    // to the constructor, not the last one clicked.
    m_ui->hmiCheckBox->setChecked(checked ? m_hmiOn : false);
}
