#include "supervision/OnTimeCheckThread.h"

#include "platform/rdb/CRdbMngIntereface.h"
#include "model/DataMng.h"

bool isMemDbLoaded()
{
    return tarn_dbms::CRdbMngIntereface::isLoadAppDb("base");
}

OnTimeCheckThread::OnTimeCheckThread(QObject *parent)
    : QObject(parent)
{
}

void OnTimeCheckThread::brush()
{
    const bool loaded = isMemDbLoaded();
    DataMng::instance()->setBaseDbLoaded(loaded);
    emit changeTab(loaded ? 2 : 0);
}

void OnTimeCheckThread::blockOwnSignals()
{
    blockSignals(true);
}

void OnTimeCheckThread::unblockOwnSignals()
{
    blockSignals(false);
}
