// The memory query behind the difference cache's guard.  Each system names
// its free memory differently; the build checks which query the system
// offers (QUORBEL_HAVE_* below, from CMake's checks or R's configure) and
// this file asks that one.  Linux's MemAvailable (free pages plus the page
// cache that can be given back at once) comes first wherever /proc exists.
#include "nn/distances/available_memory.h"

#include <cstdio>

#if defined(QUORBEL_HAVE_AVPHYS_PAGES)
#include <unistd.h>
#elif defined(QUORBEL_HAVE_MACH_HOST_STATISTICS)
#include <mach/mach.h>
#elif defined(QUORBEL_HAVE_GLOBAL_MEMORY_STATUS)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// MemAvailable of /proc/meminfo in bytes, or 0 where there is none.
uint64_t proc_mem_available()
{
    FILE *f = fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, f))
        found = sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    fclose(f);
    return found ? static_cast<uint64_t>(kib) * 1024u : 0;
}

// The system's own figure, or 0 where it gives none.
uint64_t system_available_memory()
{
#if defined(QUORBEL_HAVE_AVPHYS_PAGES)
    // The free pages (a glibc extension to sysconf).
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size)
                                      : 0;
#elif defined(QUORBEL_HAVE_MACH_HOST_STATISTICS)
    // Free and inactive pages: macOS hands inactive ones over on demand.
    vm_statistics64_data_t stats;
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    vm_size_t page_size = 0;
    const mach_port_t host = mach_host_self();
    if (host_page_size(host, &page_size) != KERN_SUCCESS ||
        host_statistics64(host, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&stats), &count) !=
            KERN_SUCCESS)
        return 0;
    return (static_cast<uint64_t>(stats.free_count) + stats.inactive_count) * page_size;
#elif defined(QUORBEL_HAVE_GLOBAL_MEMORY_STATUS)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullAvailPhys) : 0;
#else
    return 0;
#endif
}

}  // namespace

namespace quorbel {

uint64_t available_memory()
{
    if (const uint64_t bytes = proc_mem_available()) return bytes;
    if (const uint64_t bytes = system_available_memory()) return bytes;
    return UINT64_MAX;
}

}  // namespace quorbel
