/*
 * Keeps a reference-counted list of connection parameters for the time-series store and hands out
 * connections from it. The first initTsdbApi loads the database settings and turns each tsdb
 * candidate into parameters. getOneUseableConn tries the candidates in that order, and the last
 * releaseTsdbApi empties the list. The counter and the list share one mutex.
 */
#include "platform/tsdb/TsdbApi.h"

#include "platform/dbms/CDbConnFactory.h"
#include "platform/log/LogText.h"
#include "platform/log/LogMacros.h"
#include "platform/sysinfo/CSysInfoSettings.h"

#include <QVector>

#include <mutex>

namespace tarn_dbms {

namespace {

std::mutex tsdbMutex;
int tsdbUsers = 0;
QVector<CDbPara> tsdbCandidates;

} // namespace

bool initTsdbApi()
{
    std::lock_guard<std::mutex> lock(tsdbMutex);
    // The count rises before loading, so even a failed first call counts as a user and needs its
    // release.
    if (tsdbUsers++ > 0)
        return true;
    tsdbCandidates.clear();
    tarn_public::CSysInfoSettings settings;
    std::string error;
    if (!settings.load(error)) {
        LOG_ERROR("initTsdbApi(): %s", tarn_public::logText(error).c_str());
        return false;
    }
    for (const auto &conn : settings.timeSeries) {
        CDbPara para;
        QString reason;
        // A candidate that cannot be turned into parameters is logged and skipped, and the others
        // still load.
        if (CDbConnFactory::makePara(settings, conn, para, reason))
            tsdbCandidates.push_back(para);
        else
            LOG_ERROR("initTsdbApi(): %s", tarn_public::logText(reason).c_str());
    }
    // Fails only when no candidate is left.
    return !tsdbCandidates.isEmpty();
}

void releaseTsdbApi()
{
    std::lock_guard<std::mutex> lock(tsdbMutex);
    // A release at zero is ignored, so the count never goes negative.
    if (tsdbUsers == 0)
        return;
    if (--tsdbUsers == 0)
        tsdbCandidates.clear();
}

boost::shared_ptr<CTsdbConn> getOneUseableConn(bool check)
{
    QVector<CDbPara> candidates;
    {
        std::lock_guard<std::mutex> lock(tsdbMutex);
        if (tsdbUsers == 0)
            return {};
        // The list is copied under the lock and the connections are opened without it, so a slow
        // open blocks neither other threads nor a release.
        candidates = tsdbCandidates;
    }
    for (const CDbPara &para : candidates) {
        boost::shared_ptr<CTsdbConn> conn(new CTsdbConn(para));
        // A candidate that fails to connect is freed when conn leaves scope, and the next one is
        // tried.
        if (conn->connect(check))
            return conn;
    }
    return {};
}

} // namespace tarn_dbms
