#pragma once

// Per-process system information in the shape of the SIGAR library, on
// libproc2 (/proc). A handle is used by one thread at a time.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIGAR_OK 0
// A field that this system does not provide.
#define SIGAR_FIELD_NOTIMPL -1

typedef int64_t sigar_int64_t;
typedef uint64_t sigar_uint64_t;
typedef sigar_uint64_t sigar_pid_t;

typedef struct sigar_t sigar_t;

// Memory of a process, in bytes.
typedef struct {
    sigar_uint64_t size;         // virtual size
    sigar_uint64_t resident;     // resident set size
    sigar_uint64_t share;        // resident shared pages
    sigar_uint64_t minor_faults; // SIGAR_FIELD_NOTIMPL
    sigar_uint64_t major_faults; // SIGAR_FIELD_NOTIMPL
    sigar_uint64_t page_faults;  // SIGAR_FIELD_NOTIMPL
} sigar_proc_mem_t;

// Processor time of a process. Times in milliseconds; start_time since the epoch.
// percent is the share of one processor used since the previous read of the same
// process on the same handle (1.0 = one processor fully busy); 0 on the first read.
// Reads closer together than ten clock ticks (100 ms) repeat the last share.
typedef struct {
    sigar_uint64_t start_time;
    sigar_uint64_t user;
    sigar_uint64_t sys;
    sigar_uint64_t total;
    sigar_uint64_t last_time; // when this read was taken, milliseconds on a steady clock
    double percent;
} sigar_proc_cpu_t;

// Results are SIGAR_OK or an errno value (ESRCH: no such process; EINVAL: no handle).
int sigar_open(sigar_t **sigar);
int sigar_close(sigar_t *sigar);
int sigar_proc_mem_get(sigar_t *sigar, sigar_pid_t pid, sigar_proc_mem_t *procmem);
int sigar_proc_cpu_get(sigar_t *sigar, sigar_pid_t pid, sigar_proc_cpu_t *proccpu);

#ifdef __cplusplus
}
#endif
