// Runs a piece of a test in a child process whose address space may grow by
// only a given number of bytes, so that the library's large allocations
// fail for real.  Not available under AddressSanitizer, which reserves far
// more address space than any such limit.
#ifndef QUORBEL_TESTS_MEMORY_LIMIT_H
#define QUORBEL_TESTS_MEMORY_LIMIT_H

#include <cstddef>

namespace quorbel_test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_limits_work = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memory_limits_work = false;
#else
constexpr bool memory_limits_work = true;
#endif
#else
constexpr bool memory_limits_work = true;
#endif

// Caps the process's address space at its current size plus headroom.
void limit_address_space_growth(size_t headroom);

}  // namespace quorbel_test

#endif
