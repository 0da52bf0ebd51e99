// Leaf distances with GCC's generic vectors: one portable build, with an
// AVX2 clone where the toolchain can dispatch (avx2_clones.h).  The build keeps
// multiply-add contraction off (and the clone has no FMA), so every lane
// computes exactly the scalar sequence of the plain kernel.  No vector is
// passed or returned by value, so no function's calling convention
// depends on the clone.
#include "nn/index_search/leaf_distances.h"

#include "nn/distances/avx2_clones.h"
#include "nn/distances/distance_term.h"
#include "nn/distances/four_lanes.h"

#include <cstddef>

namespace quorbel {
namespace {

static_assert(narrow_leaf_width % 4 == 0 && wide_leaf_width % 4 == 0, "whole vectors per leaf");

// Lanes of a leaf whose sums are given up together: a chunk's sums end
// once every one of its lanes is above the limit, so that the far points of
// a leaf stop costing terms though a few of its points are near.  Measured
// (bench/RESULTS.md): 16 of a narrow leaf's 32 lanes, 32 of a wide leaf's
// 64; chunks of 8 lanes, or of 16 in a wide leaf, cost more in the checks
// than they save.
constexpr uint32_t chunk_lanes(uint32_t width)
{
    return width == wide_leaf_width ? 32 : 16;
}

// The chunk of `vectors` times 4 lanes at `values`, its variable k's lanes
// at k * width onward; its lanes within the limit as bits 0 ...
template <bool unit, uint32_t vectors>
inline __attribute__((always_inline)) uint64_t chunk_body(const double *values, uint32_t width,
                                                          const double *query, const double *weights,
                                                          uint32_t used, double limit, double *out)
{
    v4d sum[vectors];
    for (v4d &s : sum) s = v4d{0.0, 0.0, 0.0, 0.0};
    const v4d limits = v4d{limit, limit, limit, limit};
    for (uint32_t k = 0; k < used; k++) {
        // Terms are never below 0, so a lane whose partial sum is already
        // above the limit ends above it: when every lane is, none is wanted.
        if (k >= 2 && (k & 1) == 0) {
            v4i within = sum[0] <= limits;
#pragma GCC unroll 16
            for (uint32_t i = 1; i < vectors; i++) within |= sum[i] <= limits;
            if ((within[0] | within[1] | within[2] | within[3]) == 0) return 0;
        }
        const double q = query[k], w = weights[k];
        const double *row = values + size_t(k) * width;
#pragma GCC unroll 16
        for (uint32_t i = 0; i < vectors; i++) {
            v4d x, term;
            __builtin_memcpy(&x, row + 4 * i, sizeof x);
            lane_distance_term<unit>(term, x, q, w);
            sum[i] += term;
        }
    }
    uint64_t within = 0;
#pragma GCC unroll 16
    for (uint32_t i = 0; i < vectors; i++) {
        __builtin_memcpy(out + 4 * i, &sum[i], sizeof sum[i]);
        const v4i in = sum[i] <= limits;
        for (uint32_t lane = 0; lane < 4; lane++) within |= uint64_t(in[lane] & 1) << (4 * i + lane);
    }
    return within;
}

// A leaf of `width` lanes, chunk by chunk; a lane's sum is the same
// whatever chunk it is summed in.
template <bool unit, uint32_t width>
inline __attribute__((always_inline)) uint64_t leaf_body(const double *values, const double *query,
                                                         const double *weights, uint32_t used,
                                                         double limit, double *out)
{
    constexpr uint32_t chunk = chunk_lanes(width);
    static_assert(width % chunk == 0 && chunk % 4 == 0, "whole chunks of whole vectors");
    uint64_t within = 0;
#pragma GCC unroll 16
    for (uint32_t c = 0; c < width; c += chunk)
        within |= chunk_body<unit, chunk / 4>(values + c, width, query, weights, used, limit, out + c) << c;
    return within;
}

}  // namespace

QUORBEL_AVX2_CLONES
uint64_t leaf_distances(const double *values, uint32_t width, const double *query, const double *weights,
                        uint32_t used, bool unit_weights, double limit, double *out)
{
    constexpr uint32_t narrow = narrow_leaf_width, wide = wide_leaf_width;
    if (width == wide)
        return unit_weights ? leaf_body<true, wide>(values, query, weights, used, limit, out)
                            : leaf_body<false, wide>(values, query, weights, used, limit, out);
    return unit_weights ? leaf_body<true, narrow>(values, query, weights, used, limit, out)
                        : leaf_body<false, narrow>(values, query, weights, used, limit, out);
}

}  // namespace quorbel
