// One classification run: every test record is classified by a vote among
// its nearest training records, for every k of the list at once.  The run
// reads as its steps: choose the path, prepare the series, scan, vote,
// account, report.  This file holds the series (its buffers, set up by the
// first call and released by mode 0), the run itself and the entry points;
// the steps live beside it: the choice of scan in list_scans.cpp, the
// record-by-record scan in record_scan/, the vote and the accounting in
// outcome/.
#include "console_output.h"
#include "nn/distances/difference_cache.h"
#include "nn/engine_guard.h"
#include "nn/engine_state.h"
#include "nn/fitted_run.h"
#include "nn/index_search/path_choice.h"
#include "nn/list_scans.h"
#include "nn/lists/run_lists.h"
#include "nn/nn.h"
#include "nn/outcome/accounting.h"
#include "nn/outcome/vote.h"
#include "nn/run.h"
#include "nn/pool/cancellation.h"
#include "nn/threads/threaded_scans.h"
#include "nn/pool/worker_pool.h"
#include "nn/variables_in_use.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
Matrix *within_sample_distances = nullptr;
}

namespace quorbel {

Engine default_engine;

int largest_k_of(const int32_t *k_list, int k_count)
{
    int largest_k = -1;
    for (int i = 0; i < k_count; i++)
        if (k_list[i] > largest_k) largest_k = k_list[i];
    return largest_k;
}

}  // namespace quorbel

namespace {

using namespace quorbel;

// The slots of a series' list past its largest k: room for the ties that
// a vote counts, and none for a run that returns its lists, whose first k
// slots are those of the longer list.
int slots_past_largest_k(bool lists)
{
    return lists ? 0 : list_slots_past_largest_k;
}

bool every_weight_zero(const Matrix *test, const double *weights)
{
    for (uint32_t v = 1; v < test->nrow; v++)
        if (weights[v] != 0.0) return false;
    return true;
}

void free_series_buffers(Engine &e)
{
    free(e.nearest_distances);
    free(e.nearest_records);
    free(e.nearest_classes);
    free(e.predicted_by_k);
    free(e.fitted_by_k);
    e.nearest_distances = nullptr;
    e.fitted_by_k = nullptr;
    e.nearest_records = e.nearest_classes = e.predicted_by_k = nullptr;
}

// The series set-up: the buffers of a series, obtained once and reused by
// every call until the mode-0 release, sized for this call's k list and
// classes.  -1 also when the run is stopped while the difference cache is
// filled: nothing of the series is then kept.
int initialize_series(Engine &e, int mode, const Run &run, Cancellation &cancel)
{
    const int largest_k = largest_k_of(run.k_list, run.k_count);
    // A k near the top of the int range would make the length wrap; such a
    // list cannot be had, like any other failed allocation.
    const long wanted = static_cast<long>(largest_k) + slots_past_largest_k(run.lists.wanted());
    if (wanted > INT32_MAX) {
        run.out.say(0, false, "Unable to get %li doubles 4 dists; abort\n", wanted);
        return -1;
    }
    e.list_length = static_cast<int>(wanted);

    if (alloc_some_doubles(&e.nearest_distances, e.list_length) != 0) {
        run.out.say(0, false, "Unable to get %li doubles 4 dists; abort\n", static_cast<long>(e.list_length));
        return -1;
    }
    if (alloc_some_longs(&e.nearest_records, e.list_length) != 0) {
        run.out.say(0, false, "Unable to get %li longs 4 neighbors; abort\n", static_cast<long>(e.list_length));
        free_series_buffers(e);
        return -1;
    }
    if (alloc_some_longs(&e.nearest_classes, e.list_length) != 0) {
        run.out.say(0, false, "Unable to get %li longs for classes; abort\n", static_cast<long>(e.list_length));
        free_series_buffers(e);
        return -1;
    }
    if (alloc_some_longs(&e.predicted_by_k, run.k_count) != 0 ||
        alloc_some_doubles(&e.fitted_by_k, run.k_count) != 0) {
        run.out.say(0, false, "Unable to get %li longs for results; abort\n", static_cast<long>(run.k_count));
        free_series_buffers(e);
        return -1;
    }
    e.series_k_count = run.k_count;
    e.series_class_count = run.class_count;
    // An instance of a search's thread reads the cache its search built.
    if (!e.difference_cache.borrowed) {
        e.difference_cache.on = 0;
        if (mode == 2) {
            const uint64_t cells = uint64_t{run.train->ncol} * run.test->ncol * (run.train->nrow - 1);
            if (!build_difference_cache(e.difference_cache, run.train, run.test, run.out.verbosity, run.out.stream,
                                        *e.pool, workers_for(e, cells, block_terms_per_worker), &cancel)) {
                free_series_buffers(e);
                return -1;
            }
        }
    }
    if (!e.on_pool_thread) within_sample_distances = nullptr;
    e.engine_initialized = 1;
    return 0;
}

// A held series serves calls of the shape it was set up for: as many k or
// fewer, none larger, as many classes or fewer.  Anything else would write
// past its buffers (predicted_by_k holds one class per k of the first
// call) or cut the neighbour lists short, and is refused.
bool series_fits(const Engine &e, const int32_t *k_list, int k_count, int class_count, bool lists)
{
    if (!e.engine_initialized) return true;
    const int largest_k = largest_k_of(k_list, k_count);
    if (k_count <= e.series_k_count && static_cast<long>(largest_k) + slots_past_largest_k(lists) <= e.list_length &&
        class_count <= e.series_class_count)
        return true;
    error_printf("do_nn: the series was set up for %d k (the largest %d) and %d classes; this call "
                 "asks for %d k (the largest %d) and %d classes: release the series (mode 0) first\n",
                 e.series_k_count, e.list_length - list_slots_past_largest_k, e.series_class_count, k_count, largest_k,
                 class_count);
    return false;
}

// The columns the kernels would read: with the difference cache those of
// the weights, otherwise those of both sets, and never past any of the
// arrays (a column beyond one of them counts as not in use).
uint32_t kernel_columns(const Run &run)
{
    uint32_t limit = run.train->nrow < run.weight_count ? run.train->nrow : run.weight_count;
    if (!run.engine->difference_cache.on && run.test->nrow < limit) limit = run.test->nrow;
    return limit;
}

int distance_run(int mode, Run run, const VariablesInUse *known)
{
    Engine &e = *run.engine;
    // One cancellation for the whole run: the series' set-up, the scan and
    // the closing accounting all look at it, on the series' schedule.
    if (!e.engine_initialized) e.poll_schedule = PollSchedule(e.hooks.poll);
    Cancellation cancel(e.cancel_check, e.cancel_context, e.shared_stop, e.poll_schedule, e.hooks.poll);
    if (!e.engine_initialized && initialize_series(e, mode, run, cancel) != 0)
        return cancel.stopped() ? QUORBEL_RUN_CANCELLED : -1;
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
    const bool voted = scan_every_record(run, cancel);
    release_engine_tallies(e);
    if (!voted) return cancel.stopped() ? QUORBEL_RUN_CANCELLED : -1;
    report_rates(run, rates_format(run));
    return 0;
}

}  // namespace

namespace quorbel {

unsigned thread_budget(int threads)
{
    const int most = static_cast<int>(most_workers);
    return static_cast<unsigned>(threads < 1 ? 1 : threads > most ? most : threads);
}

unsigned threads_for_run(const Engine &e, uint64_t records, uint32_t used)
{
    // A set against itself measures each pair once.
    return workers_for(e, records * records / 2 * (used > 0 ? used : 1),
                       block_terms_per_worker);
}

Engine::~Engine()
{
    release_engine_series(*this);
    release_engine_tallies(*this);
}

void release_engine_series(Engine &e)
{
    if (!e.engine_initialized) return;
    free_series_buffers(e);
    release_small_set_room(e.small_set_room);
    release_difference_cache(e.difference_cache);
    if (!e.on_pool_thread) e.pool->stop();
    e.sampled_paths = SampledPaths{};
    e.engine_initialized = 0;
}

}  // namespace quorbel

namespace {

// A run, with the vote shares when shares is not null, and with its
// variables in use when the caller knows them (then a list without any
// means every weight is 0).  A run that returns its lists (lists not null)
// is never the naive model: with every weight 0 each distance is 0, and
// the lists are the first records by index.
int engine_run(Engine &e, int mode, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
               int k_count, int leave_one_out, int class_count, Matrix *costs,
               Matrix *class_weights, double *rates, Matrix *confusion, int want_predictions,
               int32_t *predictions, int verbosity, FILE *stream, int share_position,
               double *shares, bool undivided, const VariablesInUse *known, const RunLists *lists = nullptr,
               double *fitted = nullptr, double *record_terms = nullptr)
{
    if (mode == 0) {
        release_engine_series(e);
        return 0;
    }
    if (!series_fits(e, k_list, k_count, class_count, lists != nullptr)) return -2;
    // Vote shares are a vote's: a regression has none.
    if (shares != nullptr && (e.regression || share_position < 0 || share_position >= k_count || class_count < 1))
        return -1;
    for (int i = 0; i < k_count; i++) rates[i] = 0.0;

    Run run{train,         test,        weights->data, weights->ncol,
            k_list,        k_count,     leave_one_out, class_count,
            costs,         class_weights, rates,       confusion,
            want_predictions, predictions, {stream, verbosity}};
    run.engine = &e;
    if (lists != nullptr) run.lists = *lists;
    run.regression = e.regression && lists == nullptr;
    run.fitted = run.regression ? fitted : nullptr;
    run.record_terms = record_terms;
    double *tallies = nullptr;
    if (shares != nullptr) {
        if (alloc_some_doubles(&tallies, class_count) != 0) return -1;
        run.shares = {shares, test->ncol, class_count, k_list[share_position], class_weights,
                      undivided};
        run.share_tallies = tallies;
    }
    const bool naive = lists == nullptr && (test->nrow <= 1 ||
                       (known != nullptr ? known->count == 0 : every_weight_zero(test, weights->data)));
    const int status = naive ? naive_run(run) : distance_run(mode, run, known);
    free(tallies);
    return status;
}

}  // namespace

namespace quorbel {

int do_nn_with_shares(Engine &e, int mode, Matrix *train, Matrix *test, Matrix *weights,
                      int32_t *k_list, int k_count, int leave_one_out, int class_count,
                      Matrix *costs, Matrix *class_weights, double *rates, Matrix *confusion,
                      int want_predictions, int32_t *predictions, int verbosity, FILE *stream,
                      int share_position, double *shares, bool undivided, double *record_terms)
{
    return engine_run(e, mode, train, test, weights, k_list, k_count, leave_one_out, class_count,
                      costs, class_weights, rates, confusion, want_predictions, predictions,
                      verbosity, stream, share_position, shares, undivided, nullptr, nullptr,
                      nullptr, record_terms);
}

int do_nn_listed(Engine &e, int mode, Matrix *train, Matrix *test, Matrix *weights,
                 int32_t *k_list, int k_count, int leave_one_out, int class_count, Matrix *costs,
                 Matrix *class_weights, double *rates, Matrix *confusion, int want_predictions,
                 int32_t *predictions, int verbosity, FILE *stream, VariablesInUse in_use)
{
    return engine_run(e, mode, train, test, weights, k_list, k_count, leave_one_out, class_count,
                      costs, class_weights, rates, confusion, want_predictions, predictions,
                      verbosity, stream, 0, nullptr, false, &in_use);
}

int do_nn_fitted(Engine &e, int mode, Matrix *train, Matrix *test, Matrix *weights,
                 int32_t *k_list, int k_count, int leave_one_out, double *rates, double *fitted,
                 int verbosity, FILE *stream, double *record_terms)
{
    if (!e.regression) return -1;
    return engine_run(e, mode, train, test, weights, k_list, k_count, leave_one_out, 1, nullptr,
                      nullptr, rates, nullptr, 0, nullptr, verbosity, stream, 0, nullptr, false,
                      nullptr, nullptr, fitted, record_terms);
}

int do_nn_neighbours(Engine &e, Matrix *train, Matrix *test, Matrix *weights, int leave_one_out,
                     const RunLists &lists, int verbosity, FILE *stream)
{
    int32_t k = static_cast<int32_t>(lists.k);
    double rate = 0.0;
    return engine_run(e, 1, train, test, weights, &k, 1, leave_one_out, 1, nullptr, nullptr, &rate,
                      nullptr, 0, nullptr, verbosity, stream, 0, nullptr, false, nullptr, &lists);
}

}  // namespace quorbel

extern "C" {

int do_nn(int mode, int reserved, Matrix *train, Matrix *test, Matrix *weights, int32_t *k_list,
          int k_count, int leave_one_out, int class_count, Matrix *costs, Matrix *class_weights,
          double *rates, Matrix *confusion, int want_predictions, int32_t *predictions,
          int verbosity, FILE *stream)
{
    (void)reserved;
    const EngineCall call;
    if (!call.held()) return refuse_overlapping_call("do_nn");
    return engine_run(default_engine, mode, train, test, weights, k_list, k_count, leave_one_out,
                      class_count, costs, class_weights, rates, confusion, want_predictions,
                      predictions, verbosity, stream, 0, nullptr, false, nullptr);
}

int quorbel_set_threads(int threads)
{
    const int previous = static_cast<int>(default_engine.threads);
    default_engine.threads = thread_budget(threads);
    return previous;
}

void quorbel_set_cancel_check(quorbel_cancel_check check, void *context)
{
    default_engine.cancel_check = check;
    default_engine.cancel_context = context;
}

}  // extern "C"
