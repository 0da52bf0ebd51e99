// The engine's own buffers: every working buffer of a run that the
// allocation family does not provide (that family, with its messages,
// holds the series buffers, the vote's tallies, the class counts and the
// jobs' rate vectors; the difference cache is obtained with calloc).
// Each is obtained here and released with free (arrays of objects: with
// their unique_ptr; containers that grow: within_memory).  A buffer that cannot be had is never a message: the
// function that asked says so to its caller (false, or not_taken), and the
// run either takes a path that needs less memory or reports -1, the
// status of a run whose memory was not available.
#ifndef QUORBEL_NN_BUFFERS_H
#define QUORBEL_NN_BUFFERS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace quorbel {

// Points p at room for n elements (at least one), not initialised; false
// when memory is short (or n elements would not fit in a size_t).
template <typename T>
[[nodiscard]] bool obtain(T *&p, size_t n)
{
    const size_t count = n > 0 ? n : 1;
    p = count <= SIZE_MAX / sizeof(T) ? static_cast<T *>(malloc(count * sizeof(T))) : nullptr;
    return p != nullptr;
}

// The bytes of a cache line.  Threads that write to one line in turn make
// it travel between their cores at every write, however little of it each
// writes.
constexpr size_t cache_line_bytes = 64;

// As obtain, for a buffer that one thread writes while others write
// theirs: with a cache line of room behind the n elements, so that the
// next buffer obtained never begins on the line where this one's elements
// end.
template <typename T>
[[nodiscard]] bool obtain_own_lines(T *&p, size_t n)
{
    const size_t room = (cache_line_bytes + sizeof(T) - 1) / sizeof(T);
    return n <= SIZE_MAX - room && obtain(p, n + room);
}

// n objects of a class with a constructor, each constructed; false when
// memory is short.
template <typename T>
[[nodiscard]] bool obtain_objects(std::unique_ptr<T[]> &p, size_t n)
{
    p.reset(new (std::nothrow) T[n > 0 ? n : 1]);
    return p != nullptr;
}

// Runs fill, which grows standard containers (the few buffers whose size
// is only known as they grow); false when memory ran short on the way.
template <typename Fill>
[[nodiscard]] bool within_memory(Fill &&fill)
{
    try {
        fill();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

}  // namespace quorbel

#endif
