#pragma once

#include "dbcheck/SDbCheckInfo.h"
#include "platform/sysinfo/CSysInfoInterface.h"

#include <QCoreApplication>
#include <QString>

namespace tarn_dbms {
class CDbBaseApi;
}

// How far the databases of the domain have got in synchronisation: a
// database's sync ID is the largest ID of its table dbop_list (-1: not read).
class DbCheckSync
{
    Q_DECLARE_TR_FUNCTIONS(DbCheckSync)

public:
    // What the dialog shows of the sync IDs of a check.
    struct Judgement
    {
        QString stateText;      // "syncStatus"
        QString maxText;        // "maxSyncID": furthest host and its sync ID
        QString styleSheet;     // for both labels
    };

    DbCheckSync();

    // The sync ID through an open connection; -1 when it cannot be read, 0
    // for an empty table or a value that is not a 32-bit number.
    static int readSyncId(tarn_dbms::CDbBaseApi &db);
    // The sync ID of a database reached over the node's networks: the first
    // address that connects decides; -1 when none does or the node is out of service.
    static int getSyncMaxId(tarn_public::SDatabaseInfo &db, tarn_public::SNodeInfo &node);
    // The same, looking the node up by the record's node name.
    int getNodeSyncId(tarn_public::SDatabaseInfo &db);

    // The judgement over the records in key order. The first record that
    // was read is the reference; a record that was not read is reported as
    // such and never becomes the reference. The last difference or failure
    // in key order is shown; while the synchronisation service is not
    // enabled the state reads "未启用".
    static Judgement judge(const DbCheckResultMap &results, bool syncEnabled);

private:
    boost::shared_ptr<tarn_public::CSysInfoInterface> m_sysInfo;
};
