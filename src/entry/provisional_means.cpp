// The provisional-means accumulator: running means and sums of squared
// deviations, updated one observation at a time in the numerically stable
// order m' = m + (x - m) / n, s += (x - m)(x - m').
#include "entry/scaling.h"

namespace {

// One series at a time, for the whole library.
int series_started = 0;
// One more than the number of observations counted in the series.
int observation_count = 1;

}  // namespace

extern "C" int provisional_means(const double *values, int count, int code, double *means,
                                 double *sums)
{
    if (!series_started) {
        if (count < 1) return -1;
        series_started = 1;
        observation_count = 1;
        for (int i = 0; i < count; i++) {
            means[i] = 0.0;
            if (sums) sums[i] = 0.0;
        }
        if (code != -3) code = 0;  // the first call of a series only folds
    }

    if (code == -1 || code == -2) {
        if (sums)
            for (int i = 0; i < count; i++) sums[i] /= observation_count - 2;
        if (code == -1) {
            observation_count = 1;
            series_started = 0;
        }
        return 0;
    }

    if (values != nullptr) {
        const int n = observation_count;
        for (int i = 0; i < count; i++) {
            const double x = values[i];
            const double m = means[i];
            const double next = m + (x - m) / n;
            means[i] = next;
            if (sums) sums[i] += (x - m) * (x - next);
        }
    }
    if (code == -3) observation_count++;
    return 0;
}
