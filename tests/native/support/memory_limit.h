// Runs a piece of a test in a child process whose address space may grow by
// only a given number of bytes, so that the library's large allocations
// fail for real.  The limit takes the process's size from /proc/self/statm
// and caps it with setrlimit(RLIMIT_AS), which together only Linux offers
// (a compile-time check of the platform, since these are test tools, not
// the library); AddressSanitizer reserves far more address space than any
// such limit, and under qemu-user (make cross-check sets
// QUORBEL_TEST_EMULATOR) the limit caps the emulator's own address space,
// not the program's.  Where it cannot work, the tests that need it skip
// with memory_limits_unavailable() as the reason.
#ifndef QUORBEL_TESTS_MEMORY_LIMIT_H
#define QUORBEL_TESTS_MEMORY_LIMIT_H

#include <cstddef>

namespace quorbel_test {

// Why address-space limits cannot be had in this process, or null when
// they can.
const char *memory_limits_unavailable();

// Caps the process's address space at its current size plus headroom.
void limit_address_space_growth(size_t headroom);

}  // namespace quorbel_test

#endif
