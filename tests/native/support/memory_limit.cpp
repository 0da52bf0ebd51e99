// The address-space cap of memory_limit.h, on Linux; elsewhere the tests
// that need it skip before calling it.
#include "support/memory_limit.h"

#include <cstdlib>

#if defined(__linux__)
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quorbel_test {

// GCC announces AddressSanitizer by a macro and Clang through __has_feature, so both are asked at
// compile time; the emulator is known only at run time, from the environment.
const char *memory_limits_unavailable()
{
#if defined(__SANITIZE_ADDRESS__)
    return "address-space limits do not work under the sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return "address-space limits do not work under the sanitizer";
#endif
#endif
#if !defined(__linux__)
    return "address-space limits need Linux's /proc/self/statm and RLIMIT_AS";
#else
    if (getenv("QUORBEL_TEST_EMULATOR") != nullptr)
        return "address-space limits cap the emulator's space, not the program's";
    return nullptr;
#endif
}

void limit_address_space_growth(size_t headroom)
{
#if defined(__linux__)
    unsigned long pages = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    // The first field of statm is the total size in pages: 50000 pages of 4096 bytes make
    // 204800000 bytes.
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // The hard limit drops too, and an unprivileged process cannot raise it again, so this belongs
    // in a child process.
    const struct rlimit limit = {now + headroom, now + headroom};
    setrlimit(RLIMIT_AS, &limit);
#else
    (void)headroom;
#endif
}

}  // namespace quorbel_test
