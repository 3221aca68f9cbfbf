#pragma once

#include "dbcheck/DbCheckThread.h"
#include "platform/dbms/CDbPara.h"
#include "platform/sysinfo/SDatabaseInfo.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DbCheck;
}

// The database check dialog: starts a check when it opens and on "刷新",
// refuses to close while a check runs (offering to abort it), and shows the
// results of each successful check: the four kinds of database access, the
// domain's database nodes, their synchronisation, and their synchronisation
// services with the holder of the floating address. A failed check shows
// only its message; the displays keep the last successful results.
class DbCheck : public QDialog
{
    Q_OBJECT

public:
    explicit DbCheck(QWidget *parent = nullptr);
    ~DbCheck() override;

    // Connection parameters of a database record (the host is left to the
    // caller); false for a database type outside 1 to 4.
    static bool getDbPara(tarn_public::SDatabaseInfo &db, tarn_dbms::CDbPara &para);

public slots:
    void brush();
    void slotDbCheckFinished();
    // Escape: the same guard as closing the window.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool isChecking() const;
    // Offers to abort the running check; the dialog stays open either way.
    void askAbort();
    void showConnStates();
    void showNodeTable();
    void showSyncState();
    void showServiceState();

    std::unique_ptr<Ui::DbCheck> m_ui;
    DbCheckThread m_worker;
    // From start() until the finished signal has been handled.
    bool m_checking = false;
};
