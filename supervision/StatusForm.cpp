/*
 * Shows the latest progress text given to slotLogText and the network state as a green or red
 * label; each call replaces what was shown before.
 */
#include "supervision/StatusForm.h"
#include "ui_statusform.h"

StatusForm::StatusForm(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::StatusForm)
{
    m_ui->setupUi(this);
}

StatusForm::~StatusForm()
{
}

void StatusForm::slotLogText(QString logText)
{
    m_ui->statusText->setText(logText);
}

void StatusForm::setNetOnline()
{
    m_ui->netText->setStyleSheet(QStringLiteral("QLabel{color:green}"));
    m_ui->netText->setText(tr("正常"));
}

void StatusForm::setNetOffline()
{
    m_ui->netText->setStyleSheet(QStringLiteral("QLabel{color:red}"));
    m_ui->netText->setText(tr("异常"));
}
