#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class LoginDlg;
}

// The permission dialog: the operator identifies himself with user name and
// password, and exec() returns QDialog::Accepted only when the password is
// right and the user holds the permission given to setCheckPerm(). A wrong
// entry is answered in the dialog and may be tried again; Cancel rejects.
// Users and permissions come from the users file of the platform home
// (UserStore), read anew for every try.
class CLoginDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CLoginDlg(QWidget *parent = nullptr);
    ~CLoginDlg() override;

    void setCheckPerm(const QString &permission);
    void setOkButtonText(const QString &text);
    void setTitle(const QString &text);

    // The operator who passed the check: read after exec() returned 1.
    // Empty until a check has passed.
    QString userName() const;

public slots:
    // Checks the entry; closes the dialog as accepted only when it passes.
    void accept() override;

private:
    void refuse(const QString &message);
    // Puts a refused check on the operator's audit trail.
    void auditRefusal(const QString &user, const QString &outcome);
    // Empties the password field together with its undo history.
    void clearPassword();

    std::unique_ptr<Ui::LoginDlg> m_ui;
    QString m_permission;
    QString m_userName;
};
