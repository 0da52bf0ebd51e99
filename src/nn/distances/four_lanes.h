// Four doubles (or 64-bit integers) side by side, the lanes of the vector
// code of the block scan, the scan of small sets and the leaf distances:
// the vector types, and a read and a write of a vector at any address.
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

template <typename Lanes>
struct __attribute__((packed, may_alias)) InPlace {
    Lanes lanes;
};
using FourDoubles = InPlace<v4d>;
using FourIntegers = InPlace<v4i>;

// A vector of Lanes read in place at p, and one written at p.
template <typename Lanes, typename Scalar>
QUORBEL_LANE_FORM const InPlace<Lanes> &lanes_at(const Scalar *p)
{
    return *reinterpret_cast<const InPlace<Lanes> *>(p);
}

template <typename Lanes, typename Scalar>
QUORBEL_LANE_FORM void store_lanes(Scalar *p, const Lanes &v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

QUORBEL_LANE_FORM const FourDoubles &load_four(const double *p)
{
    return lanes_at<v4d>(p);
}

QUORBEL_LANE_FORM void store_four(double *p, const v4d &v)
{
    store_lanes(p, v);
}

}  // namespace quorbel

#endif
