// The one kernel whose arithmetic is not the distance's own, the
// approximate products of the distance filter (approximate_products.h),
// may fuse multiply and add: its error bound holds for the fused and the
// unfused sequence alike, and the records it keeps are then measured by
// the specified sum.  QUORBEL_FMA_CLONES gives such a function a clone for
// CPUs with FMA (and AVX) beside its portable one, under the same build
// check as the AVX2 clones (avx2_clones.h); QUORBEL_CONTRACTED lets GCC
// fuse within that function alone, everything else keeping the build's
// -ffp-contract=off.  Elsewhere both are empty and the kernel runs unfused.
#ifndef QUORBEL_NN_DISTANCES_FMA_CLONES_H
#define QUORBEL_NN_DISTANCES_FMA_CLONES_H

#if defined(QUORBEL_HAVE_TARGET_CLONES)
#define QUORBEL_FMA_CLONES __attribute__((target_clones("fma", "default")))
#else
#define QUORBEL_FMA_CLONES
#endif

#if defined(__GNUC__) && !defined(__clang__)
#define QUORBEL_CONTRACTED __attribute__((optimize("fp-contract=fast")))
#else
#define QUORBEL_CONTRACTED
#endif

#endif
