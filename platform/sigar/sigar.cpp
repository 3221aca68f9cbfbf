#include "platform/sigar/sigar.h"

#include <libproc2/misc.h>
#include <libproc2/pids.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// One read of a process gives both its memory and its processor time.
// libproc2 finds a process by reading /proc/PID/status, then reads stat (the
// times) and statm (the sizes, which agree with the kernel's VmRSS; the
// resident count in stat runs behind it).
enum Item { ItemPid, ItemUser, ItemSystem, ItemBegan, ItemVirt, ItemRes, ItemShr };
pids_item s_items[] = {PIDS_ID_PID,   PIDS_TICS_USER, PIDS_TICS_SYSTEM, PIDS_TICS_BEGAN,
                       PIDS_MEM_VIRT, PIDS_MEM_RES,   PIDS_MEM_SHR};

// What one read of /proc gave for a process.
struct ProcRead
{
    std::chrono::steady_clock::time_point taken;
    unsigned long long userTicks = 0, sysTicks = 0, began = 0;
    unsigned long virtKib = 0, resKib = 0, shrKib = 0;
    // Which question this read has answered: each is answered from a read
    // once, a second question of the same kind reads the process again.
    bool memServed = false, cpuServed = false;
};

// A caller asks about its processes one after the other (memory, then
// processor time, then the next process). The first question of a round
// reads every process asked about lately in one go; the questions that
// follow within this time are answered from that read.
constexpr auto RoundLasts = std::chrono::milliseconds(50);
// Processes not asked about for this long are no longer read ahead.
constexpr auto WantedFor = std::chrono::seconds(5);
// Processes selected per call of libproc2.
constexpr int SelectBatch = 200;

struct CpuSample
{
    unsigned long long began = 0; // start tick, tells a reused pid apart
    sigar_uint64_t totalMs = 0;
    sigar_uint64_t takenMs = 0;
    double percent = 0;
};

sigar_uint64_t steadyMs()
{
    using namespace std::chrono;
    return static_cast<sigar_uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Boot time in seconds since the epoch ("btime" of /proc/stat), 0 if unknown.
sigar_uint64_t bootTime()
{
    FILE *f = std::fopen("/proc/stat", "re");
    if (!f)
        return 0;
    char line[256];
    unsigned long long btime = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "btime %llu", &btime) == 1)
            break;
    }
    std::fclose(f);
    return btime;
}

constexpr sigar_uint64_t ForgetAfterMs = 60000;

} // namespace

struct sigar_t
{
    pids_info *info = nullptr;
    // Reads of the current round and when each process was last asked about.
    std::unordered_map<sigar_pid_t, ProcRead> reads;
    std::unordered_map<sigar_pid_t, std::chrono::steady_clock::time_point> wanted;
    std::vector<unsigned> batch;
    long hertz = 100;
    sigar_uint64_t bootSeconds = 0;
    std::unordered_map<sigar_pid_t, CpuSample> previous;
    sigar_uint64_t lastSweepMs = 0;
};

namespace {

void storeRead(sigar_t *sigar, pids_stack *stack, std::chrono::steady_clock::time_point now)
{
    const int pid = PIDS_VAL(ItemPid, s_int, stack, sigar->info);
    if (pid <= 0)
        return;
    ProcRead &read = sigar->reads[static_cast<sigar_pid_t>(pid)];
    read.taken = now;
    read.userTicks = PIDS_VAL(ItemUser, ull_int, stack, sigar->info);
    read.sysTicks = PIDS_VAL(ItemSystem, ull_int, stack, sigar->info);
    read.began = PIDS_VAL(ItemBegan, ull_int, stack, sigar->info);
    read.virtKib = PIDS_VAL(ItemVirt, ul_int, stack, sigar->info);
    read.resKib = PIDS_VAL(ItemRes, ul_int, stack, sigar->info);
    read.shrKib = PIDS_VAL(ItemShr, ul_int, stack, sigar->info);
    read.memServed = read.cpuServed = false;
}

// Reads the asked process together with every process asked about lately
// whose read is older than a round. A process that is gone is forgotten.
void readRound(sigar_t *sigar, sigar_pid_t pid, std::chrono::steady_clock::time_point now)
{
    std::vector<unsigned> &batch = sigar->batch;
    batch.clear();
    batch.push_back(static_cast<unsigned>(pid));
    for (auto it = sigar->wanted.begin(); it != sigar->wanted.end();) {
        if (now - it->second > WantedFor) {
            sigar->reads.erase(it->first);
            it = sigar->wanted.erase(it);
            continue;
        }
        if (it->first != pid) {
            const auto read = sigar->reads.find(it->first);
            if (read == sigar->reads.end() || now - read->second.taken >= RoundLasts)
                batch.push_back(static_cast<unsigned>(it->first));
        }
        ++it;
    }
    for (unsigned one : batch)
        sigar->reads.erase(one);
    for (size_t first = 0; first < batch.size(); first += SelectBatch) {
        const int count = static_cast<int>(std::min<size_t>(SelectBatch, batch.size() - first));
        pids_fetch *fetch = procps_pids_select(sigar->info, batch.data() + first, count, PIDS_SELECT_PID);
        if (!fetch || !fetch->counts || !fetch->stacks)
            continue;
        for (int i = 0; i < fetch->counts->total && fetch->stacks[i]; ++i)
            storeRead(sigar, fetch->stacks[i], now);
    }
    for (unsigned one : batch) {
        if (!sigar->reads.count(one))
            sigar->wanted.erase(one);
    }
}

// The read that answers this question about the process; null when it does not exist.
ProcRead *readProc(sigar_t *sigar, sigar_pid_t pid, bool forMemory)
{
    if (pid == 0 || pid > static_cast<sigar_pid_t>(INT_MAX))
        return nullptr;
    const auto now = std::chrono::steady_clock::now();
    sigar->wanted[pid] = now;
    auto it = sigar->reads.find(pid);
    const bool usable = it != sigar->reads.end() && now - it->second.taken < RoundLasts &&
                        !(forMemory ? it->second.memServed : it->second.cpuServed);
    if (!usable) {
        readRound(sigar, pid, now);
        it = sigar->reads.find(pid);
        if (it == sigar->reads.end())
            return nullptr;
    }
    (forMemory ? it->second.memServed : it->second.cpuServed) = true;
    return &it->second;
}

} // namespace

int sigar_open(sigar_t **sigar)
{
    if (!sigar)
        return EINVAL;
    *sigar = nullptr;
    auto *handle = new sigar_t;
    const int rc = procps_pids_new(&handle->info, s_items, sizeof s_items / sizeof s_items[0]);
    if (rc < 0) {
        sigar_close(handle);
        return -rc > 0 ? -rc : ENOMEM;
    }
    const long hz = procps_hertz_get();
    if (hz > 0)
        handle->hertz = hz;
    handle->bootSeconds = bootTime();
    handle->lastSweepMs = steadyMs();
    *sigar = handle;
    return SIGAR_OK;
}

int sigar_close(sigar_t *sigar)
{
    if (!sigar)
        return EINVAL;
    if (sigar->info)
        procps_pids_unref(&sigar->info);
    delete sigar;
    return SIGAR_OK;
}

int sigar_proc_mem_get(sigar_t *sigar, sigar_pid_t pid, sigar_proc_mem_t *procmem)
{
    if (!sigar || !procmem)
        return EINVAL;
    const ProcRead *read = readProc(sigar, pid, true);
    if (!read)
        return ESRCH;
    // libproc2 gives these in KiB.
    procmem->size = static_cast<sigar_uint64_t>(read->virtKib) * 1024;
    procmem->resident = static_cast<sigar_uint64_t>(read->resKib) * 1024;
    procmem->share = static_cast<sigar_uint64_t>(read->shrKib) * 1024;
    procmem->minor_faults = procmem->major_faults = procmem->page_faults =
        static_cast<sigar_uint64_t>(SIGAR_FIELD_NOTIMPL);
    return SIGAR_OK;
}

int sigar_proc_cpu_get(sigar_t *sigar, sigar_pid_t pid, sigar_proc_cpu_t *proccpu)
{
    if (!sigar || !proccpu)
        return EINVAL;
    const sigar_uint64_t now = steadyMs();
    if (now - sigar->lastSweepMs > ForgetAfterMs) {
        // Forget processes not read for a while, so that the table does not grow.
        for (auto it = sigar->previous.begin(); it != sigar->previous.end();) {
            if (now - it->second.takenMs > ForgetAfterMs)
                it = sigar->previous.erase(it);
            else
                ++it;
        }
        sigar->lastSweepMs = now;
    }

    const ProcRead *found = readProc(sigar, pid, false);
    if (!found) {
        sigar->previous.erase(pid);
        return ESRCH;
    }
    const ProcRead read = *found;
    const sigar_uint64_t takenMs = static_cast<sigar_uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(read.taken.time_since_epoch()).count());
    const unsigned long long hz = static_cast<unsigned long long>(sigar->hertz);
    const unsigned long long userTicks = read.userTicks;
    const unsigned long long sysTicks = read.sysTicks;
    const unsigned long long began = read.began;

    proccpu->user = userTicks * 1000 / hz;
    proccpu->sys = sysTicks * 1000 / hz;
    proccpu->total = (userTicks + sysTicks) * 1000 / hz;
    proccpu->start_time = sigar->bootSeconds * 1000 + began * 1000 / hz;
    proccpu->last_time = takenMs;

    // Processor time advances in ticks: reads closer together than ten ticks
    // repeat the last share and keep measuring from the earlier read.
    const sigar_uint64_t minIntervalMs = 10 * 1000 / hz;
    CpuSample &sample = sigar->previous[pid];
    const bool known = sample.takenMs != 0 && sample.began == began;
    const bool tooSoon = known && takenMs - sample.takenMs < minIntervalMs;
    double percent = 0;
    if (tooSoon) {
        percent = sample.percent;
    } else if (known) {
        const sigar_uint64_t used = proccpu->total >= sample.totalMs ? proccpu->total - sample.totalMs : 0;
        percent = static_cast<double>(used) / static_cast<double>(takenMs - sample.takenMs);
    }
    proccpu->percent = percent;
    if (!tooSoon) {
        sample.began = began;
        sample.totalMs = proccpu->total;
        sample.takenMs = takenMs;
        sample.percent = percent;
    }
    return SIGAR_OK;
}
