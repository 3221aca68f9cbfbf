#include "platform/perm/CLoginDlg.h"

#include "platform/log/AuditTrail.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"
#include "platform/perm/UserStore.h"
#include "ui_logindlg.h"

#include <QPushButton>
#include <QSysInfo>

#include <sodium.h>

CLoginDlg::CLoginDlg(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::LoginDlg)
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_ui->passwordEdit->setEchoMode(QLineEdit::Password);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    m_ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    m_ui->messageLabel->hide();
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &CLoginDlg::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &CLoginDlg::reject);
    m_ui->userEdit->setFocus();
    UserStore::prepareDecoy(); // an unknown user's first try costs what any other does
}

CLoginDlg::~CLoginDlg()
{
    clearPassword();
}

void CLoginDlg::clearPassword()
{
    // setText, not clear(): clear() is an edit that undo() takes back, and
    // the field's undo history would still hold the typed password.
    m_ui->passwordEdit->setText(QString());
}

void CLoginDlg::setCheckPerm(const QString &permission)
{
    m_permission = permission;
}

void CLoginDlg::setOkButtonText(const QString &text)
{
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setText(text);
}

void CLoginDlg::setTitle(const QString &text)
{
    setWindowTitle(text);
}

QString CLoginDlg::userName() const
{
    return m_userName;
}

void CLoginDlg::auditRefusal(const QString &user, const QString &outcome)
{
    tarn_public::AuditRecord record;
    record.operatorName = user;
    record.node = QSysInfo::machineHostName();
    record.permission = m_permission;
    record.action = QStringLiteral("permission.refused");
    record.outcome = outcome;
    tarn_public::AuditTrail::record(record);
}

void CLoginDlg::refuse(const QString &message)
{
    m_ui->messageLabel->setText(message);
    m_ui->messageLabel->show();
    m_ui->passwordEdit->setFocus();
}

void CLoginDlg::accept()
{
    const QString user = m_ui->userEdit->text().trimmed();
    m_userName.clear();
    QString password = m_ui->passwordEdit->text();
    // Once the field is cleared this copy is the only one left to wipe.
    clearPassword();

    if (user.isEmpty() || password.isEmpty()) {
        refuse(tr("请输入用户名和密码"));
        return;
    }

    UserStore store;
    UserStore::VerifyResult result = UserStore::VerifyResult::StoreUnavailable;
    bool knownUser = false;
    if (store.load() == UserStore::LoadResult::Loaded) {
        result = store.verify(user, password, m_permission);
        knownUser = store.hasUser(user);
    }
    else
        LOG_ERROR("CLoginDlg::accept(): 用户信息不可用:[%s]", tarn_public::logText(store.errorString()).c_str());
    sodium_memzero(password.data(), size_t(password.size()) * sizeof(QChar));
    password.clear();

    switch (result) {
    case UserStore::VerifyResult::Granted:
        LOG_INFO("CLoginDlg::accept(): 用户[%s]通过权限[%s]验证", tarn_public::logText(user).c_str(),
                 qUtf8Printable(m_permission));
        m_ui->messageLabel->clear();
        m_userName = user;
        QDialog::accept();
        return;
    case UserStore::VerifyResult::NoPermission:
        LOG_INFO("CLoginDlg::accept(): 用户[%s]没有权限[%s]", tarn_public::logText(user).c_str(),
                 qUtf8Printable(m_permission));
        refuse(tr("该用户没有此操作权限"));
        auditRefusal(user, m_ui->messageLabel->text());
        return;
    case UserStore::VerifyResult::BadCredentials:
        // The name is not logged: operators now and then type a password into it.
        LOG_INFO("CLoginDlg::accept(): 用户名或密码错误,权限[%s]", qUtf8Printable(m_permission));
        refuse(tr("用户名或密码错误"));
        // Likewise on the audit trail: only a name the users file knows.
        auditRefusal(knownUser ? user : QString(), m_ui->messageLabel->text());
        return;
    case UserStore::VerifyResult::StoreUnavailable:
        refuse(tr("用户信息不可用,请联系管理员"));
        // Without the users file nothing tells a name from a mistyped password.
        auditRefusal(QString(), m_ui->messageLabel->text());
        return;
    }
}
