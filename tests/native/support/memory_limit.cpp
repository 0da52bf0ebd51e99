#include "support/memory_limit.h"

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace quorbel_test {

void limit_address_space_growth(size_t headroom)
{
    unsigned long pages = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const struct rlimit limit = {now + headroom, now + headroom};
    setrlimit(RLIMIT_AS, &limit);
}

}  // namespace quorbel_test
