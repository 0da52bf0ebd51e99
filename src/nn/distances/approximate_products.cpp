// The approximate products, vectorised over training records with GCC's
// generic vectors of eight floats (four_lanes.h: no vector is passed or
// returned by value, whose convention differs between the clones); the
// only kernel built with multiply-add contraction allowed (fma_clones.h).
#include "nn/distances/approximate_products.h"

#include "nn/distances/fma_clones.h"
#include "nn/distances/four_lanes.h"

#include <cstddef>

namespace quorbel {
namespace {

typedef int v8i __attribute__((vector_size(32)));
constexpr uint32_t vectors_per_group = product_group / 8;
static_assert(product_group % 8 == 0, "whole vectors per group");

#define QUORBEL_INLINE inline __attribute__((always_inline))

QUORBEL_INLINE bool any_lane(const v8i &m)
{
    uint64_t lanes[4];
    __builtin_memcpy(lanes, &m, sizeof lanes);
    return (lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0;
}

template <bool columns>
QUORBEL_INLINE void tile_body(const ProductTile &tile)
{
    const uint32_t used = tile.used;
    const size_t row_stride = static_cast<size_t>(tile.groups) * product_group;
    for (uint32_t g = 0; g < tile.groups; g++) {
        const float *panel = tile.panels + static_cast<size_t>(g) * used * product_group;
        v8f sum[product_rows][vectors_per_group] = {};
        const float *probe = tile.probe;
        for (uint32_t k = 0; k < used; k++, panel += product_group, probe += product_rows) {
            v8f x[vectors_per_group];
#pragma GCC unroll 3
            for (uint32_t h = 0; h < vectors_per_group; h++) x[h] = lanes_at<v8f>(panel + 8 * h).lanes;
#pragma GCC unroll 4
            for (uint32_t t = 0; t < product_rows; t++) {
                const float q = probe[t];
#pragma GCC unroll 3
                for (uint32_t h = 0; h < vectors_per_group; h++) sum[t][h] += x[h] * q;
            }
        }
        const size_t at = static_cast<size_t>(g) * product_group;
        uint8_t hit = 0;
        v8f nearest[vectors_per_group];
#pragma GCC unroll 4
        for (uint32_t t = 0; t < product_rows; t++) {
            const float limit = tile.thresholds[t];
            float *out = tile.values + t * row_stride + at;
            v8i within = {};
#pragma GCC unroll 3
            for (uint32_t h = 0; h < vectors_per_group; h++) {
                const v8f value = (lanes_at<v8f>(tile.norms + at + 8 * h).lanes - 2.0f * sum[t][h]) + tile.row_norms[t];
                store_lanes(out + 8 * h, value);
                within |= value <= limit;
                if (columns) nearest[h] = t == 0 ? value : (value < nearest[h] ? value : nearest[h]);
            }
            hit |= static_cast<uint8_t>(any_lane(within)) << t;
        }
        if (columns) {
            v8i within = {};
#pragma GCC unroll 3
            for (uint32_t h = 0; h < vectors_per_group; h++)
                within |= nearest[h] <= lanes_at<v8f>(tile.column_thresholds + at + 8 * h).lanes;
            hit |= static_cast<uint8_t>(any_lane(within)) << product_rows;
        }
        tile.hits[g] = hit;
    }
}

}  // namespace

QUORBEL_FMA_CLONES QUORBEL_CONTRACTED
void approximate_tile(const ProductTile &tile)
{
    if (tile.column_thresholds != nullptr) tile_body<true>(tile);
    else tile_body<false>(tile);
}

}  // namespace quorbel
