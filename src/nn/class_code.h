// Class codes are stored as doubles and read by truncation toward zero.
#ifndef QUORBEL_NN_CLASS_CODE_H
#define QUORBEL_NN_CLASS_CODE_H

#include <cstdint>

namespace quorbel {

// The code of a stored class value; a value that no 32-bit integer holds
// (a NaN among them) reads as -1, a class no count or vote ever uses.
inline int32_t class_code(double stored)
{
    if (!(stored > -2147483649.0 && stored < 2147483648.0)) return -1;
    return static_cast<int32_t>(stored);
}

inline bool class_in_range(int32_t code, int class_count)
{
    return code >= 0 && code < class_count;
}

}  // namespace quorbel

#endif
