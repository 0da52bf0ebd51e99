// Build check: the compiler and linker can give a function CPU-specific
// clones that the loader chooses between (an ifunc), as the AVX2 kernels
// need.  It fails to compile where the target has no AVX2 or no ifunc.
__attribute__((target_clones("avx2", "default"))) int twice(int x)
{
    return 2 * x;
}

int main(int argc, char **)
{
    return twice(argc) == 2 ? 0 : 1;
}
