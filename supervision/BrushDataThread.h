#pragma once

#include "platform/log/FailureLogFilter.h"
#include "platform/rdb/CRdbNetApi.h"
#include "platform/util/CTimerThreadBase.h"
#include "model/SApp.h"
#include "model/SProcess.h"
#include "platform/sigar/sigar.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The run-state refresher: once a second, on its own thread, it reads both
// run-state tables, measures memory and processor share of this node's
// running processes, completes the records with the model's texts and
// publishes the lists in DataMng. A period whose tables cannot be read
// publishes the last lists with their states reset (2 "not known" while the
// base database is loaded, else 0).
class BrushDataThread : public tarn_public::CTimerThreadBase
{
public:
    BrushDataThread();
    ~BrushDataThread() override;

    int beforeExecute() override;
    void execute() override;

    // Connects the database client; called once on the GUI thread before the
    // first resume(). Always 0.
    int init_rdb(int domainId, int appId);

    // Whether the last period could read both run-state tables.
    bool lastReadGood() const { return readGood.load(); }

    // Resident memory in MB; 0 when it cannot be read (logged when the
    // failure for that process first appears or changes).
    float get_proc_memory(int64_t pid, const std::string &procName);
    // Share of one processor since the previous read (1.0 = 100 %); 1.0 when
    // it cannot be read.
    float get_proc_cpu(int64_t pid, const std::string &procName);

private:
    bool query_app_state();
    bool query_proc_state();
    void reset_run_state();

    sigar_t *sigarHandle = nullptr;
    tarn_dbms::CRdbNetApi rdbApi;
    std::vector<nodedeck::SApp> workApps;
    std::vector<nodedeck::SProcess> workProcs;
    QString hostName;
    int rdbDomainId = 0;
    int rdbAppId = 0;
    tarn_public::FailureLogFilter memoryFailures;
    tarn_public::FailureLogFilter cpuFailures;
    std::atomic<bool> readGood{false};
};
