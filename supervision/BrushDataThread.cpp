/*
 * Keeps DataMng's application and process run-state lists current from a timer thread.
 * beforeExecute seeds the working lists from the model. Each execute then reads the redundancy and
 * process run tables into those lists, measures memory and CPU through the sigar handle opened in
 * the constructor, and fills in the model texts. It then publishes both lists together with the
 * summed memory. A change of host name only reconnects the database client and skips that period.
 * init_rdb must run before the first period, and the destructor stops the thread before it closes
 * the sigar handle.
 */
#include "supervision/BrushDataThread.h"

#include "platform/rdb/CRdbSchema.h"
#include "model/DataMng.h"
#include "platform/log/LogMacros.h"
#include "platform/log/LogText.h"
#include "model/SharedConstants.h"

#include <map>
#include <utility>

using nodedeck::SApp;
using nodedeck::SProcess;

BrushDataThread::BrushDataThread()
    : tarn_public::CTimerThreadBase("CGetRunProcThread", 1000, 180000, true)
{
    // One handle lives as long as the thread and is shared by both measurement methods; the
    // destructor closes it only when it is not null.
    sigar_open(&sigarHandle);
}

BrushDataThread::~BrushDataThread()
{
    quit(); // no period may run while the members go
    if (sigarHandle)
        sigar_close(sigarHandle);
}

int BrushDataThread::init_rdb(int domainId, int appId)
{
    // The host name is kept so that execute can notice when DataMng reports a different one and
    // reconnect.
    hostName = DataMng::instance()->getHostName();
    rdbDomainId = domainId;
    rdbAppId = appId;
    // The domain and application ids are stored because execute reconnects with the same pair
    // after a host change.
    rdbApi.connect(rdbDomainId, rdbAppId);
    return 0;
}

int BrushDataThread::beforeExecute()
{
    // Seeds the working lists before the first period, so a period whose tables cannot be read
    // still has deployed applications and model processes to reset and publish.
    const DataMng *data = DataMng::instance();
    workApps = data->getAllDeployedApps();
    workProcs = data->getModelProcs();
    return 0;
}

void BrushDataThread::execute()
{
    DataMng *data = DataMng::instance();

    const QString currentHost = data->getHostName();
    // A changed host name reconnects the client and ends the period without publishing, and the
    // next period reads under the new name. Example: a rename seen at second 10 leaves DataMng's
    // lists untouched until second 11.
    if (currentHost != hostName) {
        hostName = currentHost;
        rdbApi.connect(rdbDomainId, rdbAppId);
        return;
    }

    // The && short-circuits, so if the redundancy table fails the process table is not read and
    // both lists fall back to reset_run_state. readGood is stored before publishing, so
    // lastReadGood already reflects this period.
    const bool good = query_app_state() && query_proc_state();
    readGood = good;
    float totalMemory = 0;
    memoryFailures.newRound();
    cpuFailures.newRound();
    if (good) {
        const std::string host = hostName.toStdString();
        for (SProcess &proc : workProcs) {
            // Only processes of this host with a process id above 1 and a startup flag of 1 are
            // measured; all others publish 0 memory and 0 CPU. totalMemory therefore sums MB of
            // local running processes only: for example, 120.5 MB and 30 MB give 150.5.
            if (proc.nodeName == host && proc.procId > 1 && proc.isStartup == 1) {
                proc.memory = get_proc_memory(proc.procId, proc.procName);
                proc.cpu = get_proc_cpu(proc.procId, proc.procName);
            } else {
                proc.memory = 0;
                proc.cpu = 0;
            }
            totalMemory += proc.memory;
        }
    } else {
        reset_run_state();
    }

    // Texts are copied from the model every period because query_app_state builds fresh records
    // that carry none.
    for (SApp &app : workApps) {
        const ModelApp model = data->getModelApp(app.appId);
        app.tagName = model.tagName;
        app.description = model.description;
    }
    // The lists hold the rows of every node, so the same few model texts are
    // asked for many times: ask the model once per application and process.
    std::map<int, std::string> appTexts;
    // Process texts are keyed by application id and process name together, because
    // getProcDescription is asked with both.
    std::map<std::pair<int, std::string>, std::string> procTexts;
    for (SProcess &proc : workProcs) {
        auto app = appTexts.find(proc.appId);
        if (app == appTexts.end())
            app = appTexts.emplace(proc.appId, data->getAppDescription(proc.appId)).first;
        proc.appDescription = app->second;
        auto key = std::make_pair(proc.appId, proc.procName);
        auto text = procTexts.find(key);
        if (text == procTexts.end())
            text = procTexts.emplace(key, data->getProcDescription(proc.appId, proc.procName)).first;
        proc.description = text->second;
    }

    // Both lists are published even after a failed read; they then carry the reset states.
    data->setRunApps(workApps);
    data->setRunProcs(workProcs, totalMemory);
}

bool BrushDataThread::query_app_state()
{
    tarn_idlfile::RdbRet ret;
    // The whole run-redundancy table is read in one query, and a failed query makes the period
    // count as unreadable.
    if (!rdbApi.queryTotal(TABLE_RUN_REDUNDANCY, tarn_dbms::CRdbSchema::runRedundancyReadColumns(), ret, false, false)
        || ret.msgrecord_size() < 0)
        return false;

    DataMng *data = DataMng::instance();
    const std::string host = hostName.toStdString();
    // The list is replaced rather than merged, so an application missing from the table drops out
    // of the published list.
    workApps.clear();
    workApps.reserve(static_cast<size_t>(ret.msgrecord_size()));
    for (int i = 0; i < ret.msgrecord_size(); ++i) {
        const tarn_idlfile::RdbRecord &record = ret.msgrecord(i);
        SApp app;
        app.appId = record.msgvaluearray(tarn_dbms::CRdbSchema::RedAppId).nvalue();
        app.nodeName = record.msgvaluearray(tarn_dbms::CRdbSchema::RedNodeName).strvalue();
        app.isActive = record.msgvaluearray(tarn_dbms::CRdbSchema::RedIsActive).nvalue();
        app.isMaster = record.msgvaluearray(tarn_dbms::CRdbSchema::RedIsMaster).nvalue();
        app.isSlave = record.msgvaluearray(tarn_dbms::CRdbSchema::RedIsSlave).nvalue();
        // Only this loop sets the flag to true, and only for this node's base application row when
        // it is running, master and not slave; in this file only reset_run_state sets it to false.
        if (app.appId == BASE_APP_ID && app.nodeName == host && app.isActive == RUN_STATE_RUNNING && app.isMaster == 1 && app.isSlave == 0)
            data->setBaseMaster(true);
        workApps.push_back(std::move(app));
    }
    return true;
}

bool BrushDataThread::query_proc_state()
{
    tarn_idlfile::RdbRet ret;
    if (!rdbApi.queryTotal(TABLE_RUN_PROC, tarn_dbms::CRdbSchema::runProcReadColumns(), ret, false, false)
        || ret.msgrecord_size() < 0)
        return false;

    // The process list is rebuilt from the table, so the measurements in execute apply to these
    // fresh rows.
    workProcs.clear();
    workProcs.reserve(static_cast<size_t>(ret.msgrecord_size()));
    for (int i = 0; i < ret.msgrecord_size(); ++i) {
        const tarn_idlfile::RdbRecord &record = ret.msgrecord(i);
        SProcess proc;
        proc.appId = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcAppId).nvalue();
        proc.nodeName = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcNodeName).strvalue();
        proc.procName = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcName).strvalue();
        proc.procParam = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcParam).strvalue();
        // The process id is read as a 64-bit value, matching the int64_t passed to the sigar
        // reads.
        proc.procId = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcId).lvalue();
        proc.isStartup = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcIsStartup).nvalue();
        proc.toQuit = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcToQuit).nvalue();
        proc.isQuit = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcIsQuit).nvalue();
        proc.isMaster = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcIsMaster).nvalue();
        proc.isSlave = record.msgvaluearray(tarn_dbms::CRdbSchema::ProcIsSlave).nvalue();
        workProcs.push_back(std::move(proc));
    }
    return true;
}

void BrushDataThread::reset_run_state()
{
    DataMng *data = DataMng::instance();
    // Applications return to the model's deployed list, but processes keep the last rows read with
    // their ids; only their states and measurements are overwritten.
    workApps = data->getAllDeployedApps();
    data->setBaseMaster(false);
    // One state goes to every application and to every process's startup flag, so all rows show
    // the same value.
    const int state = data->isBaseDbLoaded() ? RUN_STATE_UNKNOWN : RUN_STATE_STOPPED;
    for (SApp &app : workApps)
        app.isActive = state;
    for (SProcess &proc : workProcs) {
        proc.isStartup = state;
        proc.memory = 0;
        proc.cpu = 0;
    }
}

float BrushDataThread::get_proc_memory(int64_t pid, const std::string &procName)
{
    sigar_proc_mem_t mem{};
    const int status = sigar_proc_mem_get(sigarHandle, static_cast<sigar_pid_t>(pid), &mem);
    if (status == SIGAR_OK) {
        memoryFailures.succeeded(pid);
        // Resident bytes become MB: 157286400 bytes / 1024 / 1024 gives 150.0.
        return static_cast<float>(mem.resident) / 1024 / 1024;
    }
    // The filter decides whether this failure for this pid is logged, so a process whose read
    // fails every second with the same status does not repeat the error each period.
    if (memoryFailures.shouldLog(pid, procName, status))
        LOG_ERROR("获取进程内存失败!name:[%s],pid:[%lld],错误码:%d", tarn_public::logText(procName).c_str(),
                  static_cast<long long>(pid), status);
    return 0;
}

float BrushDataThread::get_proc_cpu(int64_t pid, const std::string &procName)
{
    sigar_proc_cpu_t cpu{};
    const int status = sigar_proc_cpu_get(sigarHandle, static_cast<sigar_pid_t>(pid), &cpu);
    if (status == SIGAR_OK) {
        cpuFailures.succeeded(pid);
        // sigar gives the share as a fraction, so 0.25 means a quarter of one processor.
        return static_cast<float>(cpu.percent);
    }
    if (cpuFailures.shouldLog(pid, procName, status))
        LOG_ERROR("获取cpu失败!name:[%s],pid:[%lld],错误码:%d", tarn_public::logText(procName).c_str(),
                  static_cast<long long>(pid), status);
    return 1.0f;
}
