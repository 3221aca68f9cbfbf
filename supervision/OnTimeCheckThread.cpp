/*
 * Answers whether the base application's database is loaded in the local real-time database. Each
 * brush() stores that answer in DataMng and asks for the running or the stopped panel page.
 */
#include "supervision/OnTimeCheckThread.h"

#include "platform/rdb/CRdbMngIntereface.h"
#include "model/DataMng.h"
#include "model/SharedConstants.h"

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
    emit changeTab(loaded ? PANEL_PAGE_RUNNING : PANEL_PAGE_STOPPED);
}

void OnTimeCheckThread::blockOwnSignals()
{
    blockSignals(true);
}

void OnTimeCheckThread::unblockOwnSignals()
{
    blockSignals(false);
}
