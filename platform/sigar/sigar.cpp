#include "platform/sigar/sigar.h"

#include <libproc2/misc.h>
#include <libproc2/pids.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

// One read of a process gives both its memory and its processor time.
enum Item { ItemPid, ItemUser, ItemSystem, ItemBegan, ItemVirt, ItemRes, ItemShr };
pids_item s_items[] = {PIDS_ID_PID,   PIDS_TICS_USER, PIDS_TICS_SYSTEM, PIDS_TICS_BEGAN,
                       PIDS_MEM_VIRT, PIDS_MEM_RES,   PIDS_MEM_SHR};

// What one read of /proc gave for a process.
struct ProcRead
{
    sigar_pid_t pid = 0;
    std::chrono::steady_clock::time_point taken;
    unsigned long long userTicks = 0, sysTicks = 0, began = 0;
    unsigned long virtKib = 0, resKib = 0, shrKib = 0;
};

// The memory and the processor time of a process are asked for one after the
// other: a second question about the same process this soon is answered from
// the same read.
constexpr auto ReuseReadFor = std::chrono::milliseconds(2);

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

// Selects one process; null when it does not exist.
pids_stack *selectPid(pids_info *info, sigar_pid_t pid)
{
    if (pid == 0 || pid > static_cast<sigar_pid_t>(INT_MAX))
        return nullptr;
    unsigned one = static_cast<unsigned>(pid);
    pids_fetch *fetch = procps_pids_select(info, &one, 1, PIDS_SELECT_PID);
    if (!fetch || !fetch->counts || fetch->counts->total < 1 || !fetch->stacks || !fetch->stacks[0])
        return nullptr;
    return fetch->stacks[0];
}

constexpr sigar_uint64_t ForgetAfterMs = 60000;

} // namespace

struct sigar_t
{
    pids_info *info = nullptr;
    ProcRead last;
    bool lastValid = false;
    long hertz = 100;
    sigar_uint64_t bootSeconds = 0;
    std::unordered_map<sigar_pid_t, CpuSample> previous;
    sigar_uint64_t lastSweepMs = 0;
};

namespace {

// Reads the process, or takes the read just made of it; false when it does not exist.
bool readProc(sigar_t *sigar, sigar_pid_t pid, ProcRead &out)
{
    const auto now = std::chrono::steady_clock::now();
    if (sigar->lastValid && sigar->last.pid == pid && now - sigar->last.taken < ReuseReadFor) {
        out = sigar->last;
        return true;
    }
    sigar->lastValid = false;
    pids_stack *stack = selectPid(sigar->info, pid);
    if (!stack)
        return false;
    out.pid = pid;
    out.taken = now;
    out.userTicks = PIDS_VAL(ItemUser, ull_int, stack, sigar->info);
    out.sysTicks = PIDS_VAL(ItemSystem, ull_int, stack, sigar->info);
    out.began = PIDS_VAL(ItemBegan, ull_int, stack, sigar->info);
    out.virtKib = PIDS_VAL(ItemVirt, ul_int, stack, sigar->info);
    out.resKib = PIDS_VAL(ItemRes, ul_int, stack, sigar->info);
    out.shrKib = PIDS_VAL(ItemShr, ul_int, stack, sigar->info);
    sigar->last = out;
    sigar->lastValid = true;
    return true;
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
    ProcRead read;
    if (!readProc(sigar, pid, read))
        return ESRCH;
    // libproc2 gives these in KiB.
    procmem->size = static_cast<sigar_uint64_t>(read.virtKib) * 1024;
    procmem->resident = static_cast<sigar_uint64_t>(read.resKib) * 1024;
    procmem->share = static_cast<sigar_uint64_t>(read.shrKib) * 1024;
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

    ProcRead read;
    if (!readProc(sigar, pid, read)) {
        sigar->previous.erase(pid);
        return ESRCH;
    }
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
