// The approximate products: per group of training records and block of
// test records, sums of products of 16-bit values two variables at a
// time, in 32-bit lanes.  Where the build check finds that the toolchain
// can target AVX2 (avx2_clones.h), a kernel of AVX2's multiply-add of
// 16-bit pairs runs on a CPU that has it, chosen once; elsewhere, and on
// other CPUs, the portable kernel, written in plain loops over the lanes.
// Both compute whole numbers without overflow, so they give the same E.
#include "nn/distances/approximate_products.h"

#include <cstddef>
#include <cstring>

namespace quorbel {
namespace {

// The rows' values and their masks of a group from its sums of products.
void finish_group(const ProductTile &tile, uint32_t g, const int32_t (&sum)[product_rows][product_group])
{
    const size_t row_stride = static_cast<size_t>(tile.groups) * product_group;
    const size_t at = static_cast<size_t>(g) * product_group;
    const int32_t *norms = tile.norms + at;
    int32_t nearest[product_group];
    for (uint32_t t = 0; t < product_rows; t++) {
        const int32_t limit = tile.thresholds[t], own = tile.row_norms[t];
        uint32_t within = 0;
        for (uint32_t i = 0; i < product_group; i++) {
            const int32_t value = (norms[i] - 2 * sum[t][i]) + own;
            if (tile.values != nullptr) tile.values[t * row_stride + at + i] = value;
            within |= uint32_t{value <= limit} << i;
            nearest[i] = t == 0 || value < nearest[i] ? value : nearest[i];
        }
        tile.rows_within[g * product_rows + t] = static_cast<uint16_t>(within);
    }
    if (tile.column_thresholds != nullptr) {
        uint32_t within = 0;
        for (uint32_t i = 0; i < product_group; i++) within |= uint32_t{nearest[i] <= tile.column_thresholds[at + i]} << i;
        tile.columns_within[g] = static_cast<uint16_t>(within);
    }
}

void portable_tile(const ProductTile &tile)
{
    for (uint32_t g = 0; g < tile.groups; g++) {
        const int16_t *panel = tile.panels + static_cast<size_t>(g) * tile.pairs * 2 * product_group;
        const int16_t *probe = tile.probe;
        int32_t sum[product_rows][product_group] = {};
        for (uint32_t p = 0; p < tile.pairs; p++, panel += 2 * product_group, probe += 2 * product_rows)
            for (uint32_t t = 0; t < product_rows; t++) {
                const int32_t q0 = probe[2 * t], q1 = probe[2 * t + 1];
                for (uint32_t i = 0; i < product_group; i++)
                    sum[t][i] += panel[2 * i] * q0 + panel[2 * i + 1] * q1;
            }
        finish_group(tile, g, sum);
    }
}

#if defined(QUORBEL_HAVE_TARGET_CLONES)
typedef short v16h __attribute__((vector_size(32)));
typedef int v8s __attribute__((vector_size(32)));
constexpr uint32_t vectors_per_group = product_group / 8;

// The same bits seen as floats, whose sign bits AVX gathers into a mask.
typedef float v8f __attribute__((vector_size(32)));

// Bit i of the result for lane i of the two vectors of a group's masks.
__attribute__((target("avx2"), always_inline)) inline uint16_t lanes_set(const v8s (&m)[vectors_per_group])
{
    static_assert(vectors_per_group == 2, "a group's mask is two vectors");
    return static_cast<uint16_t>(__builtin_ia32_movmskps256(reinterpret_cast<v8f>(m[0])) |
                                 __builtin_ia32_movmskps256(reinterpret_cast<v8f>(m[1])) << 8);
}

// finish_group's steps, eight lanes at a time.
__attribute__((target("avx2"), always_inline)) inline void
finish_vector_group(const ProductTile &tile, uint32_t g, const v8s (&sum)[product_rows][vectors_per_group])
{
    const size_t row_stride = static_cast<size_t>(tile.groups) * product_group;
    const size_t at = static_cast<size_t>(g) * product_group;
    v8s norms[vectors_per_group], nearest[vectors_per_group];
#pragma GCC unroll 2
    for (uint32_t h = 0; h < vectors_per_group; h++) std::memcpy(&norms[h], tile.norms + at + 8 * h, sizeof norms[h]);
#pragma GCC unroll 4
    for (uint32_t t = 0; t < product_rows; t++) {
        v8s within[vectors_per_group];
#pragma GCC unroll 2
        for (uint32_t h = 0; h < vectors_per_group; h++) {
            const v8s value = (norms[h] - 2 * sum[t][h]) + tile.row_norms[t];
            if (tile.values != nullptr) std::memcpy(tile.values + t * row_stride + at + 8 * h, &value, sizeof value);
            within[h] = value <= tile.thresholds[t];
            nearest[h] = t == 0 ? value : (value < nearest[h] ? value : nearest[h]);
        }
        tile.rows_within[g * product_rows + t] = lanes_set(within);
    }
    if (tile.column_thresholds != nullptr) {
        v8s within[vectors_per_group];
#pragma GCC unroll 2
        for (uint32_t h = 0; h < vectors_per_group; h++) {
            v8s limits;
            std::memcpy(&limits, tile.column_thresholds + at + 8 * h, sizeof limits);
            within[h] = nearest[h] <= limits;
        }
        tile.columns_within[g] = lanes_set(within);
    }
}

__attribute__((target("avx2"))) void avx2_tile(const ProductTile &tile)
{
    for (uint32_t g = 0; g < tile.groups; g++) {
        const int16_t *panel = tile.panels + static_cast<size_t>(g) * tile.pairs * 2 * product_group;
        const int16_t *probe = tile.probe;
        v8s sum[product_rows][vectors_per_group] = {};
        for (uint32_t p = 0; p < tile.pairs; p++, panel += 2 * product_group, probe += 2 * product_rows) {
            v16h x[vectors_per_group];
#pragma GCC unroll 2
            for (uint32_t h = 0; h < vectors_per_group; h++) std::memcpy(&x[h], panel + 16 * h, sizeof x[h]);
#pragma GCC unroll 4
            for (uint32_t t = 0; t < product_rows; t++) {
                int32_t pair;
                std::memcpy(&pair, probe + 2 * t, sizeof pair);
                const v8s spread = v8s{} + pair;
                v16h q;
                std::memcpy(&q, &spread, sizeof q);
#pragma GCC unroll 2
                for (uint32_t h = 0; h < vectors_per_group; h++) sum[t][h] += __builtin_ia32_pmaddwd256(x[h], q);
            }
        }
        finish_vector_group(tile, g, sum);
    }
}

bool cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

void approximate_tile(const ProductTile &tile)
{
#if defined(QUORBEL_HAVE_TARGET_CLONES)
    if (cpu_has_avx2()) return avx2_tile(tile);
#endif
    portable_tile(tile);
}

}  // namespace quorbel
