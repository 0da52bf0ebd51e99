// The physical memory free for the difference cache, asked of the system
// the build found (available_memory.cpp).
#ifndef QUORBEL_NN_DISTANCES_AVAILABLE_MEMORY_H
#define QUORBEL_NN_DISTANCES_AVAILABLE_MEMORY_H

#include <cstdint>

namespace quorbel {

// Bytes of physical memory available now; UINT64_MAX when the system gives
// no figure, so that the allocation alone decides.
uint64_t available_memory();

}  // namespace quorbel

#endif
