// Checks of the caller's limits, made before the entry point writes
// anything, so that no argument block can lead the engine outside an array.
#include "entry/argument_checks.h"

#include "console_output.h"

#include "nn/nn.h"

#include <cstdarg>

namespace quorbel {
namespace {

__attribute__((format(printf, 1, 2))) bool refuse(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    error_printf("knnvar: ");
    error_vprintf(format, args);
    error_printf("\n");
    va_end(args);
    return false;
}

bool dimensions_positive(const int32_t *dim, const char *name)
{
    if (dim[0] < 1) return refuse("%s[0] (records) is %d; it must be at least 1", name, dim[0]);
    if (dim[1] < 1) return refuse("%s[1] (columns) is %d; it must be at least 1", name, dim[1]);
    return true;
}

// Class codes are read by truncation toward zero; each must name a class.
bool classes_in_range(const double *data, int32_t records, int32_t class_count, const char *name)
{
    for (int32_t j = 0; j < records; j++) {
        const double code = data[j];
        if (!(code > -1.0 && code < class_count))
            return refuse("%s holds class code %g for record %d; codes must be from 0 to %d", name,
                          code, j, class_count - 1);
    }
    return true;
}

// A regression's outcomes: finite, and within [-1/2, 1/2], so that every
// squared error and so every rate lies within [0, 1], below the 1.1 from
// which the running minima over rates start.  A power of two scales any
// finite outcome there and back again without changing a bit of the
// result but its scale (the R functions do so).
bool outcomes_in_range(const double *data, int32_t records, const char *name)
{
    for (int32_t j = 0; j < records; j++) {
        const double y = data[j];
        if (!(y >= -0.5 && y <= 0.5))
            return refuse("%s holds outcome %g for record %d; a regression's outcomes must be finite "
                          "and from -0.5 to 0.5", name, y, j);
    }
    return true;
}

}  // namespace

bool arguments_within_limits(const ArgumentBlock &a)
{
    if (!dimensions_positive(a.train_dim, "train_dim")) return false;
    if (!a.selection) {
        if (!dimensions_positive(a.test_dim, "test_dim")) return false;
        if (a.test_dim[1] != a.train_dim[1])
            return refuse("test_dim[1] is %d; the test set must have the %d columns of the training set",
                          a.test_dim[1], a.train_dim[1]);
    }
    if (*a.class_count < 1) return refuse("class_count is %d; it must be at least 1", *a.class_count);
    if (*a.k_count < 1) return refuse("k_count is %d; it must be at least 1", *a.k_count);
    const int32_t candidates = a.selection ? a.train_dim[0] - 1 : a.train_dim[0];
    for (int32_t i = 0; i < *a.k_count; i++) {
        if (a.k_list[i] < 1 || a.k_list[i] > candidates)
            return refuse("k_list[%d] is %d; every k must be from 1 to %d, the candidate neighbours",
                          i, a.k_list[i], candidates);
    }
    if (a.predict_k < 0 || a.predict_k > candidates)
        return refuse("predict_k is %d; it must be from 1 to %d, the candidate neighbours, or 0",
                      a.predict_k, candidates);
    if (a.regression) {
        if (!outcomes_in_range(a.train_data, a.train_dim[0], "train_data")) return false;
        if (!a.selection && !outcomes_in_range(a.test_data, a.test_dim[0], "test_data")) return false;
    } else {
        if (!classes_in_range(a.train_data, a.train_dim[0], *a.class_count, "train_data")) return false;
        if (!a.selection && !classes_in_range(a.test_data, a.test_dim[0], *a.class_count, "test_data"))
            return false;
    }
    // The test-set job divides both sets by the spreads it is given; without
    // them it would classify the sets unscaled and report success.
    if (!a.selection && (a.scaling == 1 || a.scaling == 2) && a.scale_factors == nullptr)
        return refuse("scale_factors is null; scaling %d divides both sets by the spreads it holds",
                      a.scaling);
    return true;
}

}  // namespace quorbel
