// The working buffers of the scans of whole lists: obtained with malloc,
// filled before they are read, released with free.
#ifndef QUORBEL_NN_SCAN_BUFFER_H
#define QUORBEL_NN_SCAN_BUFFER_H

#include <cstddef>
#include <cstdlib>

namespace quorbel {

// Points p at room for n elements (at least one); false when memory is
// short.
template <typename T>
bool obtain(T *&p, size_t n)
{
    p = static_cast<T *>(malloc((n > 0 ? n : 1) * sizeof(T)));
    return p != nullptr;
}

}  // namespace quorbel

#endif
