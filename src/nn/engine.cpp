// One classification run: every test record is classified by a vote among
// its nearest training records, for every k of the list at once.  The run
// reads as its steps: choose the path, prepare the series, scan, vote,
// account, report.
#include "nn/block_scan/block_scan.h"
#include "nn/class_code.h"
#include "nn/difference_cache.h"
#include "nn/engine_state.h"
#include "nn/index_search/held_votes.h"
#include "nn/index_search/index_search.h"
#include "nn/index_search/path_choice.h"
#include "nn/neighbour_list.h"
#include "nn/nn.h"
#include "nn/threads/cancellation.h"
#include "nn/threads/threaded_scans.h"
#include "nn/threads/worker_pool.h"
#include "nn/variables_in_use.h"
#include "nn/shares/run_shares.h"
#include "nn/shares/vote_shares.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
Matrix *within_sample_distances = nullptr;
}

namespace quorbel {

int engine_initialized = 0;
int list_length = 0;
double *nearest_distances = nullptr;
int32_t *nearest_records = nullptr;
int32_t *nearest_classes = nullptr;
int32_t *predicted_by_k = nullptr;

}  // namespace quorbel

namespace {

using namespace quorbel;

// The run's messages: written to stream when it is set and the verbosity is
// above the message's level.
struct Reporter {
    FILE *stream;
    int verbosity;

    bool wants(int level) const { return stream != nullptr && verbosity > level; }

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

// Work per thread before a run takes another (see workers_for): some
// milliseconds of one core each.
constexpr uint64_t block_terms_per_worker = uint64_t{1} << 22;
constexpr uint64_t index_records_per_worker = 1024;
// The index search asks the caller's check between runs of records.
constexpr uint32_t index_records_between_polls = 64;

// What one run is asked to do, shared by both paths.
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
    Matrix *class_weights;
    double *rates;
    Matrix *confusion;
    int want_predictions;
    int32_t *predictions;
    Reporter out;
    // The optional vote shares, and a buffer of class_count doubles for
    // one record's tallies.
    RunShares shares{};
    double *share_tallies = nullptr;
    VariablesInUse in_use{};  // filled once the series is initialized
};

inline int32_t class_of(const Matrix *m, uint32_t record)
{
    return class_code(m->data[record]);
}

inline bool inside(const Matrix *m, int32_t row, int32_t col)
{
    return row >= 0 && col >= 0 && static_cast<uint32_t>(row) < m->nrow &&
           static_cast<uint32_t>(col) < m->ncol;
}

// Adds one test record's outcome for position i of the list: its confusion
// count, and its cost when the prediction is wrong.  A class outside the
// range (or outside the given matrices) is a misclassification at cost 1.
void account(const Run &run, int i, int32_t truth, int32_t predicted)
{
    const bool known = class_in_range(truth, run.class_count) &&
                       class_in_range(predicted, run.class_count);
    if (run.confusion != nullptr && known && inside(run.confusion, truth, predicted))
        run.confusion->data[static_cast<size_t>(truth) * run.confusion->ncol + predicted] += 1.0;
    if (known && predicted == truth) return;
    if (run.costs != nullptr && known && inside(run.costs, truth, predicted))
        run.rates[i] += run.costs->data[static_cast<size_t>(truth) * run.costs->ncol + predicted];
    else
        run.rates[i] += 1.0;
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

bool every_weight_zero(const Matrix *test, const double *weights)
{
    for (uint32_t v = 1; v < test->nrow; v++)
        if (weights[v] != 0.0) return false;
    return true;
}

// Record j's shares at the chosen k, from the list in the series buffers
// (the training set's single class, when it holds one).
void record_shares(const Run &run, uint32_t j, bool single_class, int32_t first_class)
{
    if (!run.shares.wanted()) return;
    if (single_class)
        store_single_class_shares(run.shares, j, first_class);
    else
        store_list_shares(run.shares, j, nearest_classes, nearest_distances, list_length,
                          run.share_tallies);
}

// The naive model: every test record is predicted as the majority class of
// the training set (the lowest class among equal counts).
int naive_run(const Run &run)
{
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
            account(run, i, truth, majority);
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

void free_series_buffers()
{
    free(nearest_distances);
    free(nearest_records);
    free(nearest_classes);
    free(predicted_by_k);
    nearest_distances = nullptr;
    nearest_records = nearest_classes = predicted_by_k = nullptr;
}

// Step D1: the buffers of a series, obtained once and reused by every call
// until the mode-0 release.
int initialize_series(int mode, const Run &run)
{
    int largest_k = -1;
    for (int i = 0; i < run.k_count; i++)
        if (run.k_list[i] > largest_k) largest_k = run.k_list[i];
    // A k near the top of the int range would make the length wrap; such a
    // list cannot be had, like any other failed allocation.
    const long wanted = static_cast<long>(largest_k) + 15;
    if (wanted > INT32_MAX) {
        run.out.say(0, false, "Unable to get %li doubles 4 dists; abort\n", wanted);
        return -1;
    }
    list_length = static_cast<int>(wanted);

    if (alloc_some_doubles(&nearest_distances, list_length) != 0) {
        run.out.say(0, false, "Unable to get %li doubles 4 dists; abort\n", static_cast<long>(list_length));
        return -1;
    }
    if (alloc_some_longs(&nearest_records, list_length) != 0) {
        run.out.say(0, false, "Unable to get %li longs 4 neighbors; abort\n", static_cast<long>(list_length));
        free_series_buffers();
        return -1;
    }
    if (alloc_some_longs(&nearest_classes, list_length) != 0) {
        run.out.say(0, false, "Unable to get %li longs for classes; abort\n", static_cast<long>(list_length));
        free_series_buffers();
        return -1;
    }
    if (alloc_some_longs(&predicted_by_k, run.k_count) != 0) {
        run.out.say(0, false, "Unable to get %li longs for results; abort\n", static_cast<long>(run.k_count));
        free_series_buffers();
        return -1;
    }
    difference_cache_on = 0;
    if (mode == 2) {
        const uint64_t cells = uint64_t{run.train->ncol} * run.test->ncol * (run.train->nrow - 1);
        build_difference_cache(run.train, run.test, run.out.verbosity, run.out.stream,
                               workers_for(cells, block_terms_per_worker));
    }
    within_sample_distances = nullptr;
    engine_initialized = 1;
    return 0;
}

// The kernels' distance over the run's variables in use.
double distance(const Run &run, uint32_t l, uint32_t j, double bound)
{
    if (difference_cache_on)
        return listed_cached_distance(difference_cache, l, j, run.weights, run.in_use, bound);
    return listed_euclidean(run.train, l, run.test, j, run.weights, run.in_use, bound);
}

// Scans the training records for test record j.  While j is 0 the scan also
// learns whether the training set holds a single class; once it is known to,
// later records compute no distance.
void scan(const Run &run, uint32_t j, NeighbourList &list, bool &single_class, int32_t &first_class)
{
    for (uint32_t l = 0; l < run.train->ncol; l++) {
        if (j == 0) {
            const int32_t y = class_of(run.train, l);
            if (l == 0)
                first_class = y;
            else if (y != first_class)
                single_class = false;
        } else if (single_class) {
            return;
        }
        if (run.leave_one_out && l == j) continue;

        const double d = distance(run, l, j, list.bound());
        run.out.say(6, false, "Dist from (train) %li to (test) %li was %f!\n", static_cast<long>(l),
                    static_cast<long>(j), d);
        if (d < 0.0) continue;
        if (!list.admits(d)) continue;
        if (run.out.wants(5) && nearest_distances[0] >= d)
            run.out.say(5, false, "Smallest so far for %li is %li, distance %f\n",
                        static_cast<long>(j), static_cast<long>(l), d);
        list.insert(d, static_cast<int32_t>(l), class_of(run.train, l));
    }
}

// Step D3.4: the predictions of the list in the series buffers, into
// predicted_by_k: the single class, or the vote.  False when the vote could
// not get its tallies: the run then has no predictions to account, and a
// failed run must not be reported as a result.
bool vote_record(const Run &run, bool single_class, int32_t first_class)
{
    if (single_class) {
        for (int i = 0; i < run.k_count; i++) predicted_by_k[i] = first_class;
        return true;
    }
    return pollx(nearest_classes, nearest_distances, const_cast<int32_t *>(run.k_list),
                 run.k_count, run.class_count, 0, list_length, run.class_weights, predicted_by_k,
                 0, run.out.stream, 0) == 0;
}

// Step D3.5 for test record j: its predictions for every k, and its nearest
// neighbour for the message.
void account_record(const Run &run, uint32_t j, const int32_t *predicted, int32_t nearest_record,
                    double nearest_distance)
{
    const int32_t truth = class_of(run.test, j);
    for (int i = 0; i < run.k_count; i++) {
        if (run.want_predictions == 1 && i == 0) run.predictions[j] = predicted[i];
        account(run, i, truth, predicted[i]);
        if (i == 0)
            run.out.say(2, true,
                        "k = %ld: Classified test rec. %li (a %li) as %li (nearest: %li, dist. %f)\n",
                        static_cast<long>(run.k_list[0]), static_cast<long>(j),
                        static_cast<long>(truth), static_cast<long>(predicted[i]),
                        static_cast<long>(nearest_record), nearest_distance);
    }
}

// Steps D3.4 and D3.5 for test record j, whose list is in the series
// buffers.
bool classify_record(const Run &run, uint32_t j, bool single_class, int32_t first_class)
{
    if (!vote_record(run, single_class, first_class)) return false;
    record_shares(run, j, single_class, first_class);
    account_record(run, j, predicted_by_k, nearest_records[0], nearest_distances[0]);
    return true;
}

// The record-by-record scan: every distance through the kernel with its
// early-abandon bound, every message of every level.
bool scan_each_record(const Run &run, Cancellation &cancel)
{
    bool single_class = true;
    int32_t first_class = 0;
    NeighbourList list;
    for (uint32_t j = 0; j < run.test->ncol; j++) {
        if (cancel.poll()) return false;
        run.out.say(5, false, "Computing dists for test record %li\n", static_cast<long>(j));
        list.clear();
        scan(run, j, list, single_class, first_class);
        if (!classify_record(run, j, single_class, first_class)) return false;
    }
    return true;
}

// What the scan of test record 0 finds out about the training set: whether
// it holds a single class (a set without records counts as one of class 0).
bool single_class_training(const Matrix *train)
{
    if (train->ncol == 0) return true;
    const int32_t first = class_of(train, 0);
    for (uint32_t l = 1; l < train->ncol; l++)
        if (class_of(train, l) != first) return false;
    return true;
}

ListScanInput list_scan_input(const Run &run)
{
    return {run.train,   run.test,    run.weights,           run.weight_count,
            run.k_list,  run.k_count, list_length,           run.leave_one_out != 0,
            difference_cache_on ? difference_cache : nullptr, run.in_use};
}

// The series buffers end up holding the last record's list as the
// record-by-record scan leaves it, slots that no vote reads included.
void rescan_last_record(const Run &run)
{
    bool single_class = false;
    int32_t first_class = 0;
    NeighbourList list;
    list.clear();
    scan(run, run.test->ncol - 1, list, single_class, first_class);
}

// The block scan finds every record's neighbours; each block's records are
// then voted and accounted in order, through the series buffers.
bool scan_in_blocks(const Run &run, BlockScan &blocks, Cancellation &cancel)
{
    const uint32_t n_test = run.test->ncol;
    for (uint32_t first = 0; first < n_test; first += chunk_rows) {
        if (cancel.poll()) return false;
        const uint32_t rows = n_test - first < chunk_rows ? n_test - first : chunk_rows;
        scan_test_block(blocks, first, rows);
        for (uint32_t j = first; j < first + rows; j++) {
            write_run_list(blocks.lists, j, blocks.class_of_record, nearest_distances,
                           nearest_records, nearest_classes);
            if (!classify_record(run, j, false, 0)) return false;
        }
    }
    rescan_last_record(run);
    return true;
}

// The held outcomes accounted in record order; the series buffers then
// hold the last record's list, as after the record-by-record scan.
void account_held_votes(const Run &run, const HeldVotes &held)
{
    for (uint32_t j = 0; j < run.test->ncol; j++)
        account_record(run, j, held.predictions_of(j), held.nearest_record[j], held.nearest_distance[j]);
    rescan_last_record(run);
}

// Finds and votes the list of test record j, and holds the outcome.
bool vote_from_index(const Run &run, IndexSearch &search, HeldVotes &held, uint32_t j)
{
    find_index_neighbours(search, j);
    write_index_list(search, nearest_distances, nearest_records, nearest_classes);
    if (!vote_record(run, false, 0)) return false;
    record_shares(run, j, false, 0);
    held.hold(j, predicted_by_k, nearest_records[0], nearest_distances[0]);
    return true;
}

// The index search finds the records' neighbours in its own order; the
// records are then accounted in index order.  Record 0 goes first: the vote
// can fail only on its first call of a run, which then leaves record 0's
// list in the series buffers, as the other scans do.
bool scan_with_index(const Run &run, IndexSearch &search, HeldVotes &held, Cancellation &cancel)
{
    const uint32_t n_test = run.test->ncol;
    if (!vote_from_index(run, search, held, 0)) return false;
    for (uint32_t i = 0; i < n_test; i++) {
        if (i % index_records_between_polls == 0 && cancel.poll()) return false;
        const uint32_t j = search.visit_order[i];
        if (j != 0 && !vote_from_index(run, search, held, j)) return false;
    }
    account_held_votes(run, held);
    return true;
}

// The threads a run's scan is given: the block scan's work is its terms
// (a set against itself measures each pair once), the index search's its
// test records.
unsigned scan_workers(const Run &run, bool by_index, uint32_t used)
{
    const uint64_t n_train = run.train->ncol, n_test = run.test->ncol;
    if (by_index) return workers_for(n_test, index_records_per_worker);
    const uint64_t pairs = same_sets(list_scan_input(run)) ? n_train * n_test / 2 : n_train * n_test;
    return workers_for(pairs * used, block_terms_per_worker);
}

enum class Scanned { voted, failed, not_taken };

// The scan of whole lists on several threads, the index search's from the
// open `search`.  not_taken when memory is short for it: the run then goes
// on with one thread.
Scanned scan_on_threads(const Run &run, const ListScanInput &input, IndexSearch *search,
                        unsigned workers, Cancellation &cancel)
{
    HeldVotes held;
    if (!held.obtain_for(run.test->ncol, static_cast<uint32_t>(run.k_count))) return Scanned::not_taken;
    const ThreadedRun threaded{&input,
                               {run.k_list, run.k_count, run.class_count, list_length,
                                run.class_weights, &run.shares},
                               workers, &held, &cancel};
    const ThreadedScan end = search != nullptr ? index_search_on_threads(threaded, *search)
                                               : block_scan_on_threads(threaded);
    if (end == ThreadedScan::short_of_memory) return Scanned::not_taken;
    if (end == ThreadedScan::cancelled) return Scanned::failed;
    account_held_votes(run, held);
    return Scanned::voted;
}

// The index search of a run it pays for, on the threads the run's work
// pays for.
bool search_index(const Run &run, const ListScanInput &input, IndexSearch &search, HeldVotes &held,
                  uint32_t used, Cancellation &cancel)
{
    const unsigned workers = scan_workers(run, true, used);
    if (workers > 1) {
        const Scanned threaded = scan_on_threads(run, input, &search, workers, cancel);
        if (threaded != Scanned::not_taken) return threaded == Scanned::voted;
    }
    return scan_with_index(run, search, held, cancel);
}

// Step D3 for every test record.  The scans of whole lists leave out the
// per-distance messages and cover weights above 0 only; everything else is
// scanned record by record.  Of those two, the index search takes the runs
// where it pays: those the counts alone give it (few variables in use, many
// records), and those where a sample of its searches shows it the faster
// (path_choice.h); it leaves the difference cache to the block scan.  Both
// share their work over the threads that the run's work pays for.
bool scan_every_record(const Run &run, Cancellation &cancel)
{
    const ListScanInput input = list_scan_input(run);
    uint32_t used = 0;
    if (run.out.wants(5) || single_class_training(run.train) || !suits_list_scan(input, used))
        return scan_each_record(run, cancel);
    const PathCounts counts{used, run.train->ncol, run.test->ncol, same_sets(input)};
    const bool counted = index_search_pays(used, counts.n_train, counts.n_test);
    const bool sampled = !counted && index_worth_sampling(counts) &&
                         !sampled_block_before(run.train->data, counts);
    if (!difference_cache_on && (counted || sampled)) {
        IndexSearch search;
        HeldVotes held;
        if (held.obtain_for(run.test->ncol, static_cast<uint32_t>(run.k_count)) &&
            open_index_search(search, input, used, scan_workers(run, true, used))) {
            if (counted || sampled_index_pays(search, counts)) {
                const bool voted = search_index(run, input, search, held, used, cancel);
                close_index_search(search);
                return voted;
            }
            close_index_search(search);
            remember_sampled_block(run.train->data, counts);
        }
    }
    const unsigned workers = scan_workers(run, false, used);
    if (workers > 1) {
        const Scanned threaded = scan_on_threads(run, input, nullptr, workers, cancel);
        if (threaded != Scanned::not_taken) return threaded == Scanned::voted;
    }
    BlockScan blocks;
    if (!open_block_scan(blocks, input)) return scan_each_record(run, cancel);
    const bool voted = scan_in_blocks(run, blocks, cancel);
    close_block_scan(blocks);
    return voted;
}

// The columns the kernels would read: with the difference cache those of
// the weights, otherwise those of both sets, and never past any of the
// arrays (a column beyond one of them counts as not in use).
uint32_t kernel_columns(const Run &run)
{
    uint32_t limit = run.train->nrow < run.weight_count ? run.train->nrow : run.weight_count;
    if (!difference_cache_on && run.test->nrow < limit) limit = run.test->nrow;
    return limit;
}

int distance_run(int mode, Run run, const VariablesInUse *known)
{
    if (!engine_initialized && initialize_series(mode, run) != 0) return -1;
    ListedVariables listed;
    if (known != nullptr) {
        run.in_use = *known;
    } else {
        const uint32_t limit = kernel_columns(run);
        if (!listed.list(run.weights, limit)) {
            run.out.say(0, false, "Unable to get %li longs 4 variables in use; abort\n",
                        static_cast<long>(limit));
            return -1;
        }
        run.in_use = listed.in_use;
    }
    if (run.confusion != nullptr) zero_matrix(run.confusion);
    run.out.say(1, false, "Not naive, init. complete!\n");
    Cancellation cancel;
    const bool voted = scan_every_record(run, cancel);
    pollx(nullptr, nullptr, nullptr, 0, run.class_count, 0, list_length, nullptr, nullptr, 1,
          run.out.stream, 0);
    if (!voted) return -1;
    report_rates(run, "k = %ld: misclassed %f records out of %li, fraction %f\n");
    return 0;
}

void release_series()
{
    if (!engine_initialized) return;
    free_series_buffers();
    release_difference_cache();
    stop_worker_pool();
    forget_sampled_paths();
    engine_initialized = 0;
}

// A run, with the vote shares when shares is not null, and with its
// variables in use when the caller knows them (then a list without any
// means every weight is 0).
int engine_run(int mode, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
               int k_count, int leave_one_out, int class_count, Matrix *costs,
               Matrix *class_weights, double *rates, Matrix *confusion, int want_predictions,
               int32_t *predictions, int verbosity, FILE *stream, int share_position,
               double *shares, const VariablesInUse *known)
{
    if (mode == 0) {
        release_series();
        return 0;
    }
    if (shares != nullptr && (share_position < 0 || share_position >= k_count || class_count < 1))
        return -1;
    for (int i = 0; i < k_count; i++) rates[i] = 0.0;

    Run run{train,         test,        weights->data, weights->ncol,
            k_list,        k_count,     leave_one_out, class_count,
            costs,         class_weights, rates,       confusion,
            want_predictions, predictions, {stream, verbosity}};
    double *tallies = nullptr;
    if (shares != nullptr) {
        if (alloc_some_doubles(&tallies, class_count) != 0) return -1;
        run.shares = {shares, test->ncol, class_count, k_list[share_position], class_weights};
        run.share_tallies = tallies;
    }
    const bool naive = test->nrow <= 1 ||
                       (known != nullptr ? known->count == 0 : every_weight_zero(test, weights->data));
    const int status = naive ? naive_run(run) : distance_run(mode, run, known);
    free(tallies);
    return status;
}

}  // namespace

namespace quorbel {

int do_nn_with_shares(int mode, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
                      int k_count, int leave_one_out, int class_count, Matrix *costs,
                      Matrix *class_weights, double *rates, Matrix *confusion,
                      int want_predictions, int32_t *predictions, int verbosity, FILE *stream,
                      int share_position, double *shares)
{
    return engine_run(mode, train, test, weights, k_list, k_count, leave_one_out, class_count,
                      costs, class_weights, rates, confusion, want_predictions, predictions,
                      verbosity, stream, share_position, shares, nullptr);
}

int do_nn_listed(int mode, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
                 int k_count, int leave_one_out, int class_count, Matrix *costs,
                 Matrix *class_weights, double *rates, Matrix *confusion, int want_predictions,
                 int32_t *predictions, int verbosity, FILE *stream, VariablesInUse in_use)
{
    return engine_run(mode, train, test, weights, k_list, k_count, leave_one_out, class_count,
                      costs, class_weights, rates, confusion, want_predictions, predictions,
                      verbosity, stream, 0, nullptr, &in_use);
}

}  // namespace quorbel

extern "C" {

int do_nn(int mode, int reserved, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
          int k_count, int leave_one_out, int class_count, Matrix *costs, Matrix *class_weights,
          double *rates, Matrix *confusion, int want_predictions, int32_t *predictions,
          int verbosity, FILE *stream)
{
    (void)reserved;
    return engine_run(mode, train, test, weights, k_list, k_count, leave_one_out, class_count,
                      costs, class_weights, rates, confusion, want_predictions, predictions,
                      verbosity, stream, 0, nullptr, nullptr);
}

}  // extern "C"
