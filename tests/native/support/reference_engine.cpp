// The straightforward engine: a record-by-record scan with the kernels'
// early abandoning, one neighbour list kept sorted by shifting, and the vote
// with its tie extension.  Kept literal on purpose; the fast engine must
// reproduce every rate, prediction, count and message of it bit for bit.
#include "support/reference_engine.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>

namespace quorbel_reference {
namespace {

// Series state.
bool initialized = false;
int list_length = 0;
// Slot s of the three nearest_ arrays describes one neighbour. Filled slots come first, in
// ascending distance; a distance of -1 marks a free slot.
std::vector<double> nearest_distances;
std::vector<int32_t> nearest_records;
std::vector<int32_t> nearest_classes;
// One class per entry of k_list, overwritten for each test record.
std::vector<int32_t> predicted_by_k;
bool cache_on = false;
std::vector<std::vector<double>> cache;  // per variable, element (l, j) at l * n_test + j
uint32_t cache_columns = 0;
ReferenceRecords last_records;

int32_t class_code(double stored)
{
    // The open bounds admit what truncates into int32_t, so the cast is defined. NaN fails both
    // comparisons and becomes -1, which class_in_range rejects. Truncation goes toward zero: 2.9
    // gives 2 and -0.5 gives 0.
    if (!(stored > -2147483649.0 && stored < 2147483648.0)) return -1;
    return static_cast<int32_t>(stored);
}

bool class_in_range(int32_t code, int class_count) { return code >= 0 && code < class_count; }

int32_t class_of(const Matrix *m, uint32_t record) { return class_code(m->data[record]); }

bool inside(const Matrix *m, int32_t row, int32_t col)
{
    // The signs are tested before the casts, since -1 as uint32_t would be 4294967295.
    return row >= 0 && col >= 0 && static_cast<uint32_t>(row) < m->nrow &&
           static_cast<uint32_t>(col) < m->ncol;
}

struct Reporter {
    FILE *stream;
    int verbosity;

    // The comparison is strict: a level 1 message needs a verbosity of at least 2.
    bool wants(int level) const { return stream != nullptr && verbosity > level; }

    // The format is argument 4 because the implicit this counts as the first.
    __attribute__((format(printf, 4, 5))) void say(int level, bool flush, const char *format,
                                                   ...) const
    {
        if (!wants(level)) return;
        va_list args;
        va_start(args, format);
        vfprintf(stream, format, args);
        va_end(args);
        if (flush) fflush(stream);
    }
};

// The arguments of one call, borrowed from the caller. costs, class_weights and confusion may be
// null; rates collects sums first and is turned into fractions at the end of the run.
struct Run {
    Matrix *train;
    Matrix *test;
    const double *weights;
    uint32_t weight_count;
    const int32_t *k_list;
    int k_count;
    int leave_one_out;
    int class_count;
    const Matrix *costs;
    const Matrix *class_weights;
    double *rates;
    Matrix *confusion;
    int want_predictions;
    int32_t *predictions;
    Reporter out;
};

// A bound of zero or below means no limit. That covers the -1 in the last slot while the list is
// not yet full; with a bound of 0 the distance is summed completely and left to scan to reject.
bool exceeds(double sum, double bound) { return bound > 0.0 && sum > bound; }

// Weighted sum of squared differences, without a square root; row 0 is the class and is left out.
// Returns -1 once the sum passes the bound, which presumes non-negative weights, so that later
// terms cannot bring it back. With weights of 1, differences 3 and 4 and a bound of 10, the sums
// are 9 and 25, and the result is -1.
double plain_distance(const Matrix *a, uint32_t l, const Matrix *b, uint32_t j, const double *w,
                      double bound)
{
    double sum = 0.0;
    for (uint32_t v = 1; v < a->nrow; v++) {
        if (w[v] == 0.0) continue;
        const double d = a->data[static_cast<size_t>(v) * a->ncol + l] -
                         b->data[static_cast<size_t>(v) * b->ncol + j];
        sum += w[v] * (d * d);
        if (exceeds(sum, bound)) return -1.0;
    }
    return sum;
}

// Adds the same terms in the same order as plain_distance and tests the bound at the same points,
// because a different order could round differently or abandon elsewhere.
double cached_distance(uint32_t l, uint32_t j, const double *w, uint32_t count, double bound)
{
    double sum = 0.0;
    for (uint32_t v = 1; v < count; v++) {
        if (w[v] == 0.0) continue;
        sum += w[v] * cache[v][static_cast<size_t>(l) * cache_columns + j];
        if (exceeds(sum, bound)) return -1.0;
    }
    return sum;
}

// Stores squared differences without their weights, so the weights may change between calls of a
// series while the cache stays usable. The data matrices may not: later calls read the cache
// instead of them. Entry 0 stays empty, as row 0 is the class.
void build_cache(const Matrix *train, const Matrix *test)
{
    cache.assign(train->nrow, {});
    cache_columns = test->ncol;
    for (uint32_t v = 1; v < train->nrow; v++) {
        cache[v].resize(static_cast<size_t>(train->ncol) * test->ncol);
        for (uint32_t j = 0; j < test->ncol; j++)
            for (uint32_t l = 0; l < train->ncol; l++) {
                const double d = train->data[static_cast<size_t>(v) * train->ncol + l] -
                                 test->data[static_cast<size_t>(v) * test->ncol + j];
                cache[v][static_cast<size_t>(l) * test->ncol + j] = d * d;
            }
    }
    cache_on = true;
}

void account(const Run &run, int i, int32_t truth, int32_t predicted)
{
    // Two equal codes outside the class range are not known, so such a record still counts as an
    // error.
    const bool known = class_in_range(truth, run.class_count) &&
                       class_in_range(predicted, run.class_count);
    // Correct predictions belong in the confusion matrix too, so this comes before the early
    // return.
    if (run.confusion != nullptr && known && inside(run.confusion, truth, predicted))
        run.confusion->data[static_cast<size_t>(truth) * run.confusion->ncol + predicted] += 1.0;
    if (known && predicted == truth) return;
    // An error costs its entry in row truth, column predicted; without a cost matrix, or outside
    // it, it costs 1.
    if (run.costs != nullptr && known && inside(run.costs, truth, predicted))
        run.rates[i] += run.costs->data[static_cast<size_t>(truth) * run.costs->ncol + predicted];
    else
        run.rates[i] += 1.0;
}

void report_rates(const Run &run, const char *format)
{
    const uint32_t n_test = run.test->ncol;
    for (int i = 0; i < run.k_count; i++) {
        // The message shows the undivided sum, so it must come before the division: 3 errors in 12
        // records print as 3 and 0.25, and rates keeps 0.25.
        run.out.say(1, true, format, static_cast<long>(run.k_list[i]), run.rates[i],
                    static_cast<long>(n_test), run.rates[i] / n_test);
        run.rates[i] /= n_test;
    }
}

// Predicts the most frequent training class for every test record, without looking at distances.
int naive_run(const Run &run)
{
    run.out.say(1, true, "All c's are zero! We're naive!\n");
    last_records = ReferenceRecords{};
    last_records.naive = true;
    std::vector<long> class_counts(run.class_count > 0 ? run.class_count : 0);
    for (uint32_t l = 0; l < run.train->ncol; l++) {
        const int32_t y = class_of(run.train, l);
        if (class_in_range(y, run.class_count)) class_counts[y]++;
    }
    int32_t majority = 0;
    long majority_count = run.class_count >= 1 ? class_counts[0] : 0;
    run.out.say(1, false, "Check: found %li in class %i (naive)\n", majority_count, 0);
    for (int32_t y = 1; y < run.class_count; y++) {
        run.out.say(1, false, "Check: found %li in class %li (naive)\n", class_counts[y],
                    static_cast<long>(y));
        // Strictly greater, so the lowest code wins a tie: counts of 4, 7, 7 give class 1.
        if (class_counts[y] > majority_count) {
            majority = y;
            majority_count = class_counts[y];
        }
    }
    run.out.say(0, true, "Winner: found %li in class %i\n", majority_count, majority);
    for (uint32_t j = 0; j < run.test->ncol; j++) {
        const int32_t truth = class_of(run.test, j);
        for (int i = 0; i < run.k_count; i++) {
            if (run.want_predictions == 1) run.predictions[j] = majority;
            account(run, i, truth, majority);
            if (i == 0)
                run.out.say(2, true, "k = %ld: Classified test rec. %li (a %li) as %i (naive model)\n",
                            static_cast<long>(run.k_list[0]), static_cast<long>(j),
                            static_cast<long>(truth), majority);
        }
    }
    report_rates(run, "k = %ld: misclassed %f records out of %li, fraction %f (naive)\n");
    return 0;
}

// Sizes the lists for a whole series. The 15 slots past the largest k keep neighbours that tie
// with the k-th: a largest k of 5 gives 20 slots. Later calls of the series reuse these arrays, so
// their k_count must not exceed the one given here.
void initialize_series(int mode, const Run &run)
{
    int largest_k = -1;
    for (int i = 0; i < run.k_count; i++)
        if (run.k_list[i] > largest_k) largest_k = run.k_list[i];
    list_length = largest_k + 15;
    nearest_distances.assign(list_length, 0.0);
    nearest_records.assign(list_length, 0);
    nearest_classes.assign(list_length, 0);
    predicted_by_k.assign(run.k_count, 0);
    cache_on = false;
    if (mode == 2) build_cache(run.train, run.test);
    initialized = true;
}

// Has to run before each scan: the -1 distances mark the slots free and also switch off the bound
// that scan takes from the last slot.
void clear_list(int &filled)
{
    for (int s = 0; s < list_length; s++) {
        nearest_distances[s] = -1.0;
        nearest_records[s] = -1;
        nearest_classes[s] = -1;
    }
    filled = 0;
}

void insert(int &filled, double d, int32_t record, int32_t y)
{
    // Stops at the first free slot or the first larger distance, so a record goes behind those at
    // equal distance and the earlier training record keeps its place. Inserting 2 into 1, 2, 2, 5
    // puts it in slot 3 and moves 5 to slot 4.
    int m = 0;
    while (m < list_length && !(nearest_distances[m] < 0.0) && !(nearest_distances[m] > d)) m++;
    if (m == list_length) return;
    // Shifting runs from the end so that no entry is overwritten before it is copied; in a full
    // list the last entry drops out.
    for (int s = list_length - 1; s > m; s--) {
        nearest_distances[s] = nearest_distances[s - 1];
        nearest_records[s] = nearest_records[s - 1];
        nearest_classes[s] = nearest_classes[s - 1];
    }
    nearest_distances[m] = d;
    nearest_records[m] = record;
    nearest_classes[m] = y;
    if (filled < list_length) filled++;
}

// Fills the cleared list with the neighbours of test record j. The pass for record 0 also finds
// out whether the training set has a single class, so the callers must start at j = 0 and carry
// single_class and first_class from record to record.
void scan(const Run &run, uint32_t j, int &filled, bool &single_class, int32_t &first_class)
{
    for (uint32_t l = 0; l < run.train->ncol; l++) {
        if (j == 0) {
            const int32_t y = class_of(run.train, l);
            if (l == 0)
                first_class = y;
            else if (y != first_class)
                single_class = false;
        } else if (single_class) {
            // With one class there is nothing to vote on, so the list stays empty for the records
            // after the first.
            return;
        }
        // Leaving one out goes by position: train and test must hold the same records in the same
        // order. The class check above still sees the skipped record.
        if (run.leave_one_out && l == j) continue;
        const double bound = nearest_distances[list_length - 1];
        const double d = cache_on ? cached_distance(l, j, run.weights, run.weight_count, bound)
                                  : plain_distance(run.train, l, run.test, j, run.weights, bound);
        run.out.say(6, false, "Dist from (train) %li to (test) %li was %f!\n", static_cast<long>(l),
                    static_cast<long>(j), d);
        // A negative distance is an abandoned sum; the message above has already printed it as -1.
        if (d < 0.0) continue;
        // In a full list a distance equal to the last one is refused, so the earlier record stays.
        if (!(filled < list_length || d < bound)) continue;
        // Compared before the insertion, while slot 0 still holds the previous nearest. The first
        // neighbour is not announced, because the -1 of a free slot is below its distance.
        if (run.out.wants(5) && nearest_distances[0] >= d)
            run.out.say(5, false, "Smallest so far for %li is %li, distance %f\n",
                        static_cast<long>(j), static_cast<long>(l), d);
        insert(filled, d, static_cast<int32_t>(l), class_of(run.train, l));
    }
}

// A class weight divides the vote: a diagonal entry of 4 makes each neighbour count 0.25. The
// index is not checked here, so the matrix must cover the class codes in range.
double votes_of(int32_t y, const Matrix *class_weights)
{
    if (class_weights == nullptr) return 1.0;
    return 1.0 / class_weights->data[static_cast<size_t>(y) * class_weights->ncol + y];
}

// Chooses a class for each k from the sorted list. The first k slots vote, then the slots after
// them at exactly the k-th distance: with k = 2 and distances 1, 3, 3, 5, three neighbours vote.
// Ties that did not fit into the list have no vote.
void vote(const Run &run)
{
    std::vector<double> tallies(run.class_count), extended(run.class_count);
    for (int i = 0; i < run.k_count; i++) {
        const int k = run.k_list[i];
        for (double &t : tallies) t = 0.0;
        const int counted = k < list_length ? k : list_length;
        for (int s = 0; s < counted; s++) {
            const int32_t y = nearest_classes[s];
            // Free slots carry class -1 and drop out here, so a list with fewer than k neighbours
            // needs no case of its own.
            if (class_in_range(y, run.class_count)) tallies[y] += votes_of(y, run.class_weights);
        }
        extended = tallies;
        if (k >= 1 && k < list_length && nearest_distances[k] == nearest_distances[k - 1]) {
            for (int s = k; s < list_length && nearest_distances[s] == nearest_distances[k - 1]; s++) {
                const int32_t y = nearest_classes[s];
                if (class_in_range(y, run.class_count)) extended[y] += votes_of(y, run.class_weights);
            }
        }
        // Starting below zero lets class 0 win when nobody voted. Equal tallies go to the lowest
        // code, and without classes the winner stays -1.
        double best = -1.0;
        int32_t winner = -1;
        for (int32_t y = 0; y < run.class_count; y++)
            if (extended[y] > best) {
                best = extended[y];
                winner = y;
            }
        predicted_by_k[i] = winner;
    }
}

int distance_run(int mode, const Run &run)
{
    // mode matters only on the first call of a series; afterwards cache_on decides how distances
    // are computed.
    if (!initialized) initialize_series(mode, run);
    if (run.confusion != nullptr) zero_matrix(run.confusion);
    run.out.say(1, false, "Not naive, init. complete!\n");
    bool single_class = true;
    int32_t first_class = 0;
    int filled = 0;
    last_records = ReferenceRecords{};
    for (uint32_t j = 0; j < run.test->ncol; j++) {
        run.out.say(5, false, "Computing dists for test record %li\n", static_cast<long>(j));
        clear_list(filled);
        scan(run, j, filled, single_class, first_class);
        // Recorded now, because clear_list wipes the arrays for the next test record.
        last_records.lists.push_back({nearest_distances, nearest_records, nearest_classes});
        if (single_class) {
            for (int i = 0; i < run.k_count; i++) predicted_by_k[i] = first_class;
        } else {
            vote(run);
        }
        const int32_t truth = class_of(run.test, j);
        for (int i = 0; i < run.k_count; i++) {
            const int32_t predicted = predicted_by_k[i];
            // The caller gets one prediction per test record, the one for the first k in the list.
            if (run.want_predictions == 1 && i == 0) run.predictions[j] = predicted;
            account(run, i, truth, predicted);
            if (i == 0)
                run.out.say(2, true,
                            "k = %ld: Classified test rec. %li (a %li) as %li (nearest: %li, dist. %f)\n",
                            static_cast<long>(run.k_list[0]), static_cast<long>(j),
                            static_cast<long>(truth), static_cast<long>(predicted),
                            static_cast<long>(nearest_records[0]), nearest_distances[0]);
        }
    }
    last_records.single_class = single_class;
    last_records.first_class = first_class;
    report_rates(run, "k = %ld: misclassed %f records out of %li, fraction %f\n");
    return 0;
}

}  // namespace

// Mode 0 ends a series: it drops the cache and returns before touching the other arguments. Other
// modes run, and set up the lists first if no series is open; mode 2 then builds the cache as
// well. The arrays and the cache persist between calls until mode 0 is given.
int reference_do_nn(int mode, Matrix *train, Matrix *test, Matrix *weights,
                    const int32_t *k_list, int k_count, int leave_one_out, int class_count,
                    const Matrix *costs, const Matrix *class_weights, double *rates,
                    Matrix *confusion, int want_predictions, int32_t *predictions, int verbosity,
                    FILE *stream)
{
    if (mode == 0) {
        if (initialized) {
            cache.clear();
            cache_on = false;
            initialized = false;
        }
        return 0;
    }
    for (int i = 0; i < k_count; i++) rates[i] = 0.0;
    const Run run{train,         test,           weights->data,    weights->ncol, k_list,
                  k_count,       leave_one_out,  class_count,      costs,         class_weights,
                  rates,         confusion,      want_predictions, predictions,   {stream, verbosity}};
    // Without a variable of nonzero weight all distances would be 0, so the majority class decides
    // instead.
    bool naive = test->nrow <= 1;
    if (!naive) {
        naive = true;
        for (uint32_t v = 1; v < test->nrow; v++)
            if (weights->data[v] != 0.0) naive = false;
    }
    if (naive) return naive_run(run);
    return distance_run(mode, run);
}

// The mean outcome of the list at k: the outcomes of its first k slots,
// then of every further slot at exactly the k-th distance, in slot order.
double reference_mean(const Matrix *train, int k)
{
    double total = 0.0;
    uint32_t count = 0;
    for (int s = 0; s < list_length; s++) {
        const bool nearest = s < k;
        const bool tied = k >= 1 && k < list_length && s >= k && nearest_distances[s] == nearest_distances[k - 1];
        if (!nearest && !tied) {
            // The list is sorted, so the first slot past k that does not tie ends the ties.
            if (s >= k) break;
            continue;
        }
        if (nearest_records[s] < 0) continue;
        // Row 0 holds the outcome here, read unrounded from the matrix and not from
        // nearest_classes, where it was truncated. With k = 2, distances 1, 3, 3 and outcomes 10,
        // 20, 60 the mean is 90 / 3 = 30.
        total += train->data[nearest_records[s]];
        count++;
    }
    return count > 0 ? total / count : NAN;
}

// Leaves the mean squared error for each k in rates, and in fitted, if given, the means for the
// first k, so k_count must be at least 1. The reporter has no stream, so scan prints nothing.
int reference_regression(Matrix *train, Matrix *test, Matrix *weights, const int32_t *k_list,
                         int k_count, int leave_one_out, double *rates, double *fitted)
{
    for (int i = 0; i < k_count; i++) rates[i] = 0.0;
    const Run run{train,   test,          weights->data, weights->ncol, k_list,  k_count,
                  leave_one_out, 0,       nullptr,       nullptr,       rates,   nullptr,
                  0,       nullptr,       {nullptr, 0}};
    bool naive = test->nrow <= 1;
    if (!naive) {
        naive = true;
        for (uint32_t v = 1; v < test->nrow; v++)
            if (weights->data[v] != 0.0) naive = false;
    }
    double naive_mean = 0.0;
    if (naive) {
        for (uint32_t l = 0; l < train->ncol; l++) naive_mean += train->data[l];
        naive_mean /= train->ncol;
    } else {
        // Sets the lists up afresh even if a series is open, with mode 1 so that no cache is used.
        initialize_series(1, run);
    }
    std::vector<double> means(k_count);
    for (uint32_t j = 0; j < test->ncol; j++) {
        if (naive) {
            for (double &m : means) m = naive_mean;
        } else {
            int filled = 0;
            // Starts as false so that scan never takes its single-class shortcut, which would
            // leave the list empty.
            bool single_class = false;
            int32_t first_class = 0;
            clear_list(filled);
            scan(run, j, filled, single_class, first_class);
            for (int i = 0; i < k_count; i++) means[i] = reference_mean(train, k_list[i]);
        }
        const double truth = test->data[j];
        if (fitted != nullptr) fitted[j] = means[0];
        for (int i = 0; i < k_count; i++) {
            const double d = means[i] - truth;
            rates[i] += d * d;
        }
    }
    for (int i = 0; i < k_count; i++) rates[i] /= test->ncol;
    // Makes the next reference_do_nn run size its lists for its own k_list.
    initialized = false;
    return 0;
}

// A copy of the list as the last scan left it, that is, for the last test record.
ReferenceList reference_last_list()
{
    return {nearest_distances, nearest_records, nearest_classes};
}

bool reference_cache_on() { return cache_on; }

// Refers to the shared record, which the next run of reference_do_nn replaces; copy it to compare
// two runs.
const ReferenceRecords &reference_records() { return last_records; }

}  // namespace quorbel_reference
