// Where the build's toolchain can dispatch on the CPU at load time (GCC or
// clang with ifunc: Linux on x86-64), QUORBEL_AVX2_CLONES gives a function
// an AVX2 clone beside its portable one, and the loader picks the AVX2 one
// on a CPU that has it.  Elsewhere (aarch64, where the portable build is
// vectorised for NEON; Windows and macOS, whose linkers have no ifunc) it
// is empty and every CPU runs the portable code.  The build's check of what
// the compiler accepts defines QUORBEL_HAVE_TARGET_CLONES; nothing here
// guesses from the platform's name.
//
// Both versions compute the same bits: neither contracts a multiply and an
// add (the build's -ffp-contract=off, and the clone targets AVX2 without
// FMA), and every lane of a vector performs the scalar sequence of one
// record, so the choice changes only the speed.
#ifndef QUORBEL_NN_DISTANCES_AVX2_CLONES_H
#define QUORBEL_NN_DISTANCES_AVX2_CLONES_H

#if defined(QUORBEL_HAVE_TARGET_CLONES)
#define QUORBEL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORBEL_AVX2_CLONES
#endif

#endif
