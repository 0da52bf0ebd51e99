// Four doubles (or 64-bit integers) side by side, the lanes of the vector
// code of the block scan, the scan of small sets and the leaf distances:
// the vector types, and a read and a write of four doubles at any address.
// The read is in place: a packed member assumes no alignment, and
// may_alias lets it stand for the scalars.  No function takes or returns
// a vector by value, since that convention depends on whether AVX is on,
// which differs between the clones (avx2_clones.h); every one is inlined
// into the function that uses it.
#ifndef QUORBEL_NN_DISTANCES_FOUR_LANES_H
#define QUORBEL_NN_DISTANCES_FOUR_LANES_H

#include "nn/distances/distance_term.h"

namespace quorbel {

typedef double v4d __attribute__((vector_size(32)));
typedef long long v4i __attribute__((vector_size(32)));

struct __attribute__((packed, may_alias)) FourDoubles {
    v4d lanes;
};
struct __attribute__((packed, may_alias)) FourIntegers {
    v4i lanes;
};

QUORBEL_LANE_FORM const FourDoubles &load_four(const double *p)
{
    return *reinterpret_cast<const FourDoubles *>(p);
}

QUORBEL_LANE_FORM void store_four(double *p, const v4d &v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace quorbel

#endif
