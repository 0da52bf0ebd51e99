// The accounting of a run (accounting.h): outcomes into the rates and the
// confusion, the rates reported, and the naive model.
#include "nn/outcome/accounting.h"

#include "matrix/matrix.h"
#include "nn/shares/vote_shares.h"

#include <cstdint>
#include <cstdlib>

namespace quorbel {

namespace {

inline bool inside(const Matrix *m, int32_t row, int32_t col)
{
    return row >= 0 && col >= 0 && static_cast<uint32_t>(row) < m->nrow &&
           static_cast<uint32_t>(col) < m->ncol;
}

// Adds test record j's outcome for position i of the list: its confusion
// count, and its cost when the prediction is wrong.  A class outside the
// range (or outside the given matrices) is a misclassification at cost 1.
// The term added is also the record's own, when the run keeps them: 0
// for a right prediction, which adds nothing.
inline __attribute__((always_inline)) void account(const Run &run, int i, uint32_t j, int32_t truth,
                                                   int32_t predicted)
{
    const bool known = class_in_range(truth, run.class_count) &&
                       class_in_range(predicted, run.class_count);
    if (run.confusion != nullptr && known && inside(run.confusion, truth, predicted))
        run.confusion->data[static_cast<size_t>(truth) * run.confusion->ncol + predicted] += 1.0;
    double *kept = run.record_terms != nullptr
                       ? run.record_terms + static_cast<size_t>(j) * run.k_count + i
                       : nullptr;
    if (known && predicted == truth) {
        if (kept != nullptr) *kept = 0.0;
        return;
    }
    const double term = run.costs != nullptr && known && inside(run.costs, truth, predicted)
                            ? run.costs->data[static_cast<size_t>(truth) * run.costs->ncol + predicted]
                            : 1.0;
    run.rates[i] += term;
    if (kept != nullptr) *kept = term;
}

// Adds test record j's squared error of its prediction at position i of
// the list, which is also the record's own term when the run keeps them.
inline void account_squared_error(const Run &run, int i, uint32_t j, double truth, double predicted)
{
    const double d = predicted - truth;
    const double term = d * d;
    run.rates[i] += term;
    if (run.record_terms != nullptr) run.record_terms[static_cast<size_t>(j) * run.k_count + i] = term;
}

// The naive model of a regression: the mean outcome of the training set.
int naive_regression_run(const Run &run)
{
    run.out.say(1, true, "All c's are zero! We're naive!\n");
    double total = 0.0;
    for (uint32_t l = 0; l < run.train->ncol; l++) total += outcome_of(run.train, l);
    const double mean = total / run.train->ncol;
    run.out.say(0, true, "Mean outcome: %f over %li records\n", mean, static_cast<long>(run.train->ncol));
    for (uint32_t j = 0; j < run.test->ncol; j++) {
        const double truth = outcome_of(run.test, j);
        if (run.fitted != nullptr) run.fitted[j] = mean;
        for (int i = 0; i < run.k_count; i++) account_squared_error(run, i, j, truth, mean);
    }
    report_rates(run, "k = %ld: squared error %f over %li records, mean %f (naive)\n");
    return 0;
}

}  // namespace

const char *rates_format(const Run &run)
{
    return run.regression ? "k = %ld: squared error %f over %li records, mean %f\n"
                          : "k = %ld: misclassed %f records out of %li, fraction %f\n";
}

void report_rates(const Run &run, const char *format)
{
    const uint32_t n_test = run.test->ncol;
    for (int i = 0; i < run.k_count; i++) {
        run.out.say(1, true, format, static_cast<long>(run.k_list[i]), run.rates[i],
                    static_cast<long>(n_test), run.rates[i] / n_test);
        run.rates[i] /= n_test;
    }
}

// The naive model: every test record is predicted as the majority class of
// the training set (the lowest class among equal counts).
int naive_run(const Run &run)
{
    if (run.regression) return naive_regression_run(run);
    run.out.say(1, true, "All c's are zero! We're naive!\n");
    int32_t *class_counts = nullptr;
    if (alloc_some_longs(&class_counts, run.class_count) != 0) {
        run.out.say(0, false, "Unable to get %i longs for class ctrs; abort\n", run.class_count);
        return -1;
    }
    for (uint32_t l = 0; l < run.train->ncol; l++) {
        const int32_t y = class_of(run.train, l);
        if (class_in_range(y, run.class_count)) class_counts[y]++;
    }

    int32_t majority = 0;
    long majority_count = run.class_count >= 1 ? class_counts[0] : 0;
    run.out.say(1, false, "Check: found %li in class %i (naive)\n", majority_count, 0);
    for (int32_t y = 1; y < run.class_count; y++) {
        run.out.say(1, false, "Check: found %li in class %li (naive)\n",
                    static_cast<long>(class_counts[y]), static_cast<long>(y));
        if (class_counts[y] > majority_count) {
            majority = y;
            majority_count = class_counts[y];
        }
    }
    run.out.say(0, true, "Winner: found %li in class %i\n", majority_count, majority);
    if (run.shares.wanted()) store_naive_shares(run.shares, class_counts, run.share_tallies);

    for (uint32_t j = 0; j < run.test->ncol; j++) {
        const int32_t truth = class_of(run.test, j);
        for (int i = 0; i < run.k_count; i++) {
            if (run.want_predictions == 1) run.predictions[j] = majority;
            account(run, i, j, truth, majority);
            if (i == 0)
                run.out.say(2, true, "k = %ld: Classified test rec. %li (a %li) as %i (naive model)\n",
                            static_cast<long>(run.k_list[0]), static_cast<long>(j),
                            static_cast<long>(truth), majority);
        }
    }
    report_rates(run, "k = %ld: misclassed %f records out of %li, fraction %f (naive)\n");
    free(class_counts);
    return 0;
}

// The accounting of test record j (DESIGN.md, "A run"): its predictions
// for every k counted into the rates, and its nearest neighbour for the
// message.
void account_record(const Run &run, uint32_t j, const int32_t *predicted, int32_t nearest_record,
                    double nearest_distance)
{
    const int32_t truth = class_of(run.test, j);
    for (int i = 0; i < run.k_count; i++) {
        if (run.want_predictions == 1 && i == 0) run.predictions[j] = predicted[i];
        account(run, i, j, truth, predicted[i]);
        if (i == 0 && run.out.wants(2))
            run.out.say(2, true,
                        "k = %ld: Classified test rec. %li (a %li) as %li (nearest: %li, dist. %f)\n",
                        static_cast<long>(run.k_list[0]), static_cast<long>(j),
                        static_cast<long>(truth), static_cast<long>(predicted[i]),
                        static_cast<long>(nearest_record), nearest_distance);
    }
}

void account_fitted(const Run &run, uint32_t j, const double *fitted, int32_t nearest_record,
                    double nearest_distance)
{
    const double truth = outcome_of(run.test, j);
    for (int i = 0; i < run.k_count; i++) {
        if (run.fitted != nullptr && i == 0) run.fitted[j] = fitted[i];
        account_squared_error(run, i, j, truth, fitted[i]);
        if (i == 0 && run.out.wants(2))
            run.out.say(2, true, "k = %ld: Predicted test rec. %li (a %g) as %g (nearest: %li, dist. %f)\n",
                        static_cast<long>(run.k_list[0]), static_cast<long>(j), truth, fitted[i],
                        static_cast<long>(nearest_record), nearest_distance);
    }
}

void rates_of_record_terms(const double *terms, int k_count, uint32_t n_test, double *rates)
{
    for (int i = 0; i < k_count; i++) {
        double sum = 0.0;
        for (uint32_t j = 0; j < n_test; j++) {
            const double term = terms[static_cast<size_t>(j) * k_count + i];
            if (term != 0.0) sum += term;
        }
        rates[i] = sum / n_test;
    }
}

}  // namespace quorbel
