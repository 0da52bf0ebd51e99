// The screen's score of each variable: its F statistic over the classes,
// or its absolute correlation with a numeric outcome.
#include "entry/screening.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Variable v's F statistic, given each record's class (-1: left out) and
// the class counts.
double f_statistic(const double *values, const std::vector<int32_t> &classes,
                   const std::vector<double> &counts, int32_t classes_present, double records,
                   std::vector<double> &means)
{
    const size_t n = classes.size();
    double total = 0.0;
    // The caller passes one buffer for every variable, so the last variable's means are cleared
    // before summing.
    for (double &m : means) m = 0.0;
    for (size_t j = 0; j < n; j++) {
        if (classes[j] < 0) continue;
        means[classes[j]] += values[j];
        total += values[j];
    }
    const double overall = total / records;
    double between = 0.0;
    for (size_t y = 0; y < means.size(); y++) {
        // A class without records would give 0/0; its mean stays 0 and is never read, since no
        // record carries that class.
        if (counts[y] == 0.0) continue;
        means[y] /= counts[y];
        const double d = means[y] - overall;
        between += counts[y] * (d * d);
    }
    double within = 0.0;
    // A second pass, because the deviations need the finished class means. Values 1, 3 in one
    // class and 5, 7 in another have means 2 and 6 around 4: between is 16, within 4, and the
    // result (16 / 1) / (4 / 2) = 8.
    for (size_t j = 0; j < n; j++) {
        if (classes[j] < 0) continue;
        const double d = values[j] - means[classes[j]];
        within += d * d;
    }
    // Tested before within, so that a constant variable scores 0 and not infinity. The negated
    // form also turns a NaN, from a missing value in a counted record, into 0.
    if (!(between > 0.0)) return 0.0;
    if (within == 0.0) return INFINITY;
    return (between / (classes_present - 1)) / (within / (records - classes_present));
}

}  // namespace

namespace {

double mean_of(const double *values, size_t n)
{
    double total = 0.0;
    for (size_t j = 0; j < n; j++) total += values[j];
    return total / static_cast<double>(n);
}

}  // namespace

extern "C" int variable_correlation_scores(const double *train_data, const int32_t *train_dim,
                                           double *scores)
{
    const size_t n = static_cast<size_t>(train_dim[0]);
    const double *y = train_data;
    const double y_mean = mean_of(y, n);
    double syy = 0.0;
    for (size_t j = 0; j < n; j++) syy += (y[j] - y_mean) * (y[j] - y_mean);
    for (int32_t v = 1; v < train_dim[1]; v++) {
        const double *x = train_data + static_cast<size_t>(v) * n;
        const double x_mean = mean_of(x, n);
        double sxx = 0.0, sxy = 0.0;
        for (size_t j = 0; j < n; j++) {
            const double dx = x[j] - x_mean;
            sxx += dx * dx;
            sxy += dx * (y[j] - y_mean);
        }
        // A NaN sum fails these comparisons too, as does an empty training set, so the score is
        // then 0. Deviations -1, 0, 1 against 1, 0, -1 give |-2| / sqrt(2 * 2) = 1.
        scores[v - 1] = sxx > 0.0 && syy > 0.0 ? std::fabs(sxy) / std::sqrt(sxx * syy) : 0.0;
    }
    return 0;
}

extern "C" int variable_screen_scores(const double *train_data, const int32_t *train_dim,
                                      int32_t class_count, double *scores)
{
    const size_t n = static_cast<size_t>(train_dim[0]);
    const int32_t columns = train_dim[1];
    try {
        std::vector<int32_t> classes(n);
        std::vector<double> counts(class_count > 0 ? class_count : 0, 0.0);
        std::vector<double> means(counts.size());
        double records = 0.0;
        for (size_t j = 0; j < n; j++) {
            // Codes truncate toward zero; one outside the classes (or NaN)
            // is compared as a double before any conversion.
            const double code = train_data[j];
            // With three classes, 2.7 becomes 2, -0.5 becomes 0, and 3.0 is left out.
            classes[j] = code > -1.0 && code < class_count ? static_cast<int32_t>(code) : -1;
            if (classes[j] >= 0) {
                counts[classes[j]] += 1.0;
                records += 1.0;
            }
        }
        int32_t present = 0;
        // Classes that hold records set the degrees of freedom, not class_count.
        for (double c : counts) present += c > 0.0;
        for (int32_t v = 1; v < columns; v++) {
            // Keeps both divisors in f_statistic above zero.
            scores[v - 1] = present >= 2 && records > present
                                ? f_statistic(train_data + static_cast<size_t>(v) * n, classes,
                                              counts, present, records, means)
                                : 0.0;
        }
    } catch (...) {
        // No exception may cross into C callers. The vectors are all obtained before the first
        // score is written, so scores is untouched here.
        return -1;
    }
    return 0;
}
