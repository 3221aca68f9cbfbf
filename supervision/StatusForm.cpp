#include "supervision/StatusForm.h"
#include "ui_statusform.h"

StatusForm::StatusForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::StatusForm)
{
    ui->setupUi(this);
}

StatusForm::~StatusForm()
{
    delete ui;
}

void StatusForm::slotLogText(QString logText)
{
    ui->statusText->setText(logText);
}

void StatusForm::setNetOnline()
{
    ui->netText->setStyleSheet(QStringLiteral("QLabel{color:green}"));
    ui->netText->setText(tr("正常"));
}

void StatusForm::setNetOffline()
{
    ui->netText->setStyleSheet(QStringLiteral("QLabel{color:red}"));
    ui->netText->setText(tr("异常"));
}
