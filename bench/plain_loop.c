/* The yardstick for the engine's distance rate: the plain vectorised loop
   that anyone would write for weighted squared differences, variables as
   the outer loop over contiguous values, one running sum per training
   record.  Built by vs_class.R with R CMD SHLIB and called through .C. */
#include <stdlib.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

__attribute__((target_clones("avx2", "default")))
static void distances_to(const double *x, int n, int p, const double *w, const double *probe,
                         double *sum)
{
    for (int l = 0; l < n; l++) sum[l] = 0.0;
    for (int v = 0; v < p; v++) {
        const double *xv = x + (size_t)v * n;
        const double t = probe[v], wv = w[v];
        for (int l = 0; l < n; l++) {
            const double d = xv[l] - t;
            sum[l] += wv * (d * d);
        }
    }
}

/* x: n records by p variables, column by column (as R stores it); test: nt
   records the same way.  Every test record is measured against every
   training record; seconds receives the time taken. */
void plain_loop_seconds(const double *x, const int *n, const int *p, const double *test,
                        const int *nt, double *seconds)
{
    double *sum = malloc(sizeof(double) * (size_t)*n);
    double *w = malloc(sizeof(double) * (size_t)*p);
    double *probe = malloc(sizeof(double) * (size_t)*p);
    volatile double sink = 0.0;
    for (int v = 0; v < *p; v++) w[v] = 1.0;
    const double t0 = now();
    for (int j = 0; j < *nt; j++) {
        for (int v = 0; v < *p; v++) probe[v] = test[(size_t)v * *nt + j];
        distances_to(x, *n, *p, w, probe, sum);
        sink = sink + sum[j % *n];
    }
    *seconds = now() - t0;
    free(sum);
    free(w);
    free(probe);
}
