/*
 * Reads the sync ID of a database, which is the largest ID of its dbop_list table, either through
 * a connection that is already open or by trying a node's addresses in turn. It also turns a map
 * of such IDs into the text and colour that the dialog shows. The constructor fetches the system
 * information interface that only getNodeSyncId needs; the static members work without it. judge
 * takes the first readable ID as the reference and keeps track of the furthest host.
 */
#include "dbcheck/DbCheckSync.h"

#include "dbcheck/DbCheck.h"
#include "platform/dbms/CDbBaseApi.h"
#include "platform/log/LogText.h"
#include "platform/log/LogMacros.h"


#include <limits>

namespace {

// Style sheets that judge returns for both labels.
const char *const Red = "QLabel{color:red}";
const char *const Green = "QLabel{color:green}";
const char *const Black = "QLabel{color:black}";

} // namespace

DbCheckSync::DbCheckSync()
{
    // On failure m_sysInfo may stay empty, and getNodeSyncId then answers -1.
    if (!tarn_public::createSysInfoInstance(m_sysInfo))
        LOG_ERROR("创建系统信息访问库失败");
}

int DbCheckSync::readSyncId(tarn_dbms::CDbBaseApi &db)
{
    const QVariant value = db.getMaxValueByCol(QStringLiteral("dbop_list"), QStringLiteral("ID"));
    if (!value.isValid())
        return -1;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

int DbCheckSync::getSyncMaxId(tarn_public::SDatabaseInfo &db, tarn_public::SNodeInfo &node)
{
    if (!node.enabled)
        return -1;
    // Each address gets a fresh parameter set. A failed parameter lookup skips only that address,
    // and a connection that does not open moves on to the next address.
    for (int i = 1; i <= node.addrCount; ++i) {
        tarn_dbms::CDbPara para;
        if (i == 1)
            para.setHostName(QString::fromStdString(node.netInfo[1]));
        else if (i == 2)
            para.setHostName(QString::fromStdString(node.netInfo[5]));
        const QString label = QStringLiteral("%1/%2").arg(QString::fromStdString(node.nodeName), para.getHostName());
        if (!DbCheck::getDbPara(db, para)) {
            LOG_ERROR("[%s]数据库类型错误!参数错误，直接默认为数据库状态不正常", tarn_public::logText(label).c_str());
            continue;
        }
        tarn_dbms::CDbBaseApi api(para);
        if (api.open()) {
            const int syncId = readSyncId(api);
            api.close();
            // The first connection that opens decides, even when it reads 0 or -1, and later
            // addresses are not tried.
            return syncId;
        }
        api.close();
    }
    return -1;
}

int DbCheckSync::getNodeSyncId(tarn_public::SDatabaseInfo &db)
{
    if (!m_sysInfo)
        return -1;
    tarn_public::SNodeInfo node;
    if (m_sysInfo->getNodeInfo(db.nodeName, node) != 0)
        return -1;
    return getSyncMaxId(db, node);
}

DbCheckSync::Judgement DbCheckSync::judge(const DbCheckResultMap &results, bool syncEnabled)
{
    QString state = tr("未知");
    QString host = tr("未知");
    int largest = -1;
    bool haveReference = false;
    // Black survives only for an empty map, which gives "未知(-1)" for maxText; any record turns the
    // colour red or green.
    const char *colour = Black;

    for (const auto &entry : results) {
        const SDbCheckInfo &record = entry.second;
        const int s = record.syncId;
        if (s == -1) {
            state = tr("读取失败：%1").arg(record.nodeName);
            colour = Red;
            continue;
        }
        if (!haveReference) {
            haveReference = true;
            largest = s;
            host = record.nodeName;
            // A failure reported before the reference stays reported.
            if (colour == Black) {
                state = tr("正常");
                colour = Green;
            }
            continue;
        }
        // Example in key order A:10, B:7, C:12. A becomes the reference and shows green. B gives a
        // difference of 3 and turns red. C gives a difference of 2, becomes the largest and turns
        // red. The result is "C(12)" with a difference of 2.
        if (s < largest) {
            // The subtraction is done in 64 bits so that two extreme int IDs cannot overflow it.
            state = tr("同步ID相差：%1").arg(static_cast<qint64>(largest) - s);
            colour = Red;
        } else if (s > largest) {
            state = tr("同步ID相差：%1").arg(static_cast<qint64>(s) - largest);
            largest = s;
            host = record.nodeName;
            colour = Red;
        }
    }

    Judgement judgement;
    judgement.maxText = QStringLiteral("%1(%2)").arg(host).arg(largest);
    // With the service off, only the state text is replaced; the furthest host and the colour
    // still come from the IDs.
    judgement.stateText = syncEnabled ? state : tr("未启用");
    judgement.styleSheet = QLatin1String(colour);
    return judgement;
}
