// Benchmarks of the engine: its distance tiles against the plain loop, and
// whole classification runs shaped like the work of the selection search
// (the training set against itself, 0/1 weights) and of a test-set
// evaluation.  Rates are in distance terms (w * (a - b)^2) per second.
#include "nn/block_scan/block_scan.h"
#include "nn/block_scan/distance_filter.h"
#include "nn/block_scan/distance_block.h"
#include "nn/index_search/index_search.h"
#include "nn/index_search/path_choice.h"
#include "nn/list_scan_input.h"
#include "quorbel.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Generated records in the engine's layout: the class in row 0, then the
// variables; the first five are shifted by 0.7 per class, the others are
// noise.  Rounded values are small integers (about -2 to 4), so that most
// distances are tied with thousands of others.
struct Data {
    Matrix *m;
    explicit Data(uint32_t columns, uint32_t records, unsigned seed, int classes, bool rounded = false)
        : m(make_matrix(columns, records, "Bench", STORAGE_REGULAR, ALLOC_ELEMENTS))
    {
        std::mt19937 gen(seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        for (uint32_t j = 0; j < records; j++) {
            const int y = static_cast<int>(gen() % classes);
            m->data[j] = y;
            for (uint32_t v = 1; v < columns; v++) {
                const double value = normal(gen) + (v <= 5 ? 0.7 * y : 0.0);
                m->data[static_cast<size_t>(v) * records + j] = rounded ? std::nearbyint(value) : value;
            }
        }
    }
    ~Data() { free_matrix(m); }
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;
};

Matrix *first_weights(uint32_t columns, int used)
{
    Matrix *w = make_matrix(1, columns, "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS);
    for (int v = 1; v <= used; v++) w->data[v] = 1.0;
    return w;
}

void set_rate(benchmark::State &state, double terms_per_iteration)
{
    state.counters["terms/s"] = benchmark::Counter(terms_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

// The yardstick: variables as the outer loop, one running sum per training
// record, every test record in turn.
__attribute__((target_clones("avx2", "default")))
void plain_distances(const double *x, uint32_t n, uint32_t p, const double *w, const double *probe,
                     double *sum)
{
    for (uint32_t l = 0; l < n; l++) sum[l] = 0.0;
    for (uint32_t v = 0; v < p; v++) {
        const double *xv = x + static_cast<size_t>(v) * n;
        const double t = probe[v], wv = w[v];
        for (uint32_t l = 0; l < n; l++) {
            const double d = xv[l] - t;
            sum[l] += wv * (d * d);
        }
    }
}

void BM_PlainLoop(benchmark::State &state)
{
    const uint32_t n = 2500, p = static_cast<uint32_t>(state.range(0));
    Data train(p + 1, n, 1, 4);
    std::vector<double> w(p, 1.0), probe(p), sum(n);
    uint32_t j = 0;
    for (auto _ : state) {
        for (uint32_t v = 0; v < p; v++) probe[v] = train.m->data[(v + 1) * n + j];
        plain_distances(train.m->data + n, n, p, w.data(), probe.data(), sum.data());
        benchmark::DoNotOptimize(sum.data());
        j = (j + 1) % n;
    }
    set_rate(state, double(n) * p);
}
BENCHMARK(BM_PlainLoop)->Arg(4)->Arg(20);

// One data tile: four test records against a tile of training records.
void BM_DataTile(benchmark::State &state)
{
    using namespace quorbel;
    const uint32_t n = tile_width, used = static_cast<uint32_t>(state.range(0));
    Data train(used + 1, n, 2, 3);
    std::vector<const double *> rows(used);
    std::vector<double> weights(used, state.range(1) ? 1.0 : 0.75), values(used * block_rows * 4);
    for (uint32_t k = 0; k < used; k++) rows[k] = train.m->data + (k + 1) * n;
    for (uint32_t k = 0; k < used; k++)
        for (uint32_t t = 0; t < block_rows; t++)
            for (uint32_t c = 0; c < 4; c++) values[(k * block_rows + t) * 4 + c] = rows[k][t];
    const DistanceTerms terms{used, rows.data(), rows.data(), nullptr, 0, weights.data(), state.range(1) != 0};
    std::vector<double> distances(block_rows * tile_width), limits(n, 0.5);
    std::vector<uint64_t> entries(tile_width / group_width);
    const Tile tile{0, n, distances.data(), tile_width, entries.data(), {0.5, 0.5, 0.5, 0.5},
                    state.range(2) ? limits.data() : nullptr};
    for (auto _ : state) {
        data_distance_tile(terms, values.data(), tile);
        benchmark::DoNotOptimize(entries.data());
    }
    set_rate(state, double(block_rows) * n * used);
}
// used variables, unit weights, screening for the training records' lists too
BENCHMARK(BM_DataTile)->Args({1, 1, 1})->Args({4, 1, 1})->Args({16, 1, 1})->Args({16, 0, 1})->Args({16, 1, 0});

int32_t k_list[] = {1, 3, 5, 7, 9};

// One run of the whole list of k in a series of its own, then the series'
// release: what a single call from R pays.
void run_and_release(Matrix *train, Matrix *test, Matrix *w, int leave_one_out, int class_count,
                     double *rates)
{
    do_nn(1, 0, train, test, w, k_list, 5, leave_one_out, class_count, nullptr, nullptr, rates,
          nullptr, 0, nullptr, 0, nullptr);
    do_nn(0, 0, train, test, w, k_list, 5, leave_one_out, class_count, nullptr, nullptr, nullptr,
          nullptr, 0, nullptr, 0, nullptr);
}

// A run of the selection search: 2000 records against themselves, leave-one-out,
// the first `used` of 30 variables switched on; mode 2 reads the difference cache.
void BM_LeaveOneOutRun(benchmark::State &state)
{
    const uint32_t n = 2000, p = 30;
    const int used = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1));
    Data data(p + 1, n, 3, 3);
    Matrix *w = first_weights(p + 1, used);
    std::vector<double> rates(5);
    do_nn(mode, 1, data.m, data.m, w, k_list, 5, 1, 3, nullptr, nullptr, rates.data(), nullptr, 0,
          nullptr, 0, nullptr);
    for (auto _ : state)
        do_nn(3, 0, data.m, data.m, w, k_list, 5, 1, 3, nullptr, nullptr, rates.data(), nullptr, 0,
              nullptr, 0, nullptr);
    do_nn(0, 0, data.m, data.m, w, k_list, 5, 1, 3, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
          nullptr);
    free_matrix(w);
    set_rate(state, double(n) * (n - 1) * used);
}
BENCHMARK(BM_LeaveOneOutRun)
    ->ArgNames({"used", "mode"})
    ->Args({1, 1})->Args({2, 1})->Args({4, 1})->Args({8, 1})->Args({16, 1})->Args({30, 1})
    ->Args({4, 2})->Args({16, 2})
    ->Unit(benchmark::kMillisecond);

// How a leave-one-out run grows with the records (k = 1, 3, 5, 7, 9, 3
// classes, the first `used` variables switched on), on continuous data or
// on rounded data full of ties.  Path 0 is a whole run, with the path the
// engine chooses; paths 1 and 2 are the two ways a run finds every record's
// list, timed on their own: the index search and the block scan, each
// through its own functions as the run calls them, down to writing each
// list into the run's slots (the vote and the accounting that follow are
// the same whatever the path).
enum ScalingPath { automatic_run = 0, index_path = 1, block_path = 2 };

struct RunLists {
    std::vector<double> distances;
    std::vector<int32_t> records, classes;
    explicit RunLists(int length) : distances(length), records(length), classes(length) {}
};

bool find_lists_with_index(const quorbel::ListScanInput &in, uint32_t used, RunLists &out)
{
    using namespace quorbel;
    IndexSearch search;
    if (!open_index_search(search, in, used)) return false;
    for (uint32_t i = 0; i < in.test->ncol; i++) {
        find_index_neighbours(search, search.visit_order[i]);
        write_index_list(search, out.distances.data(), out.records.data(), out.classes.data());
    }
    benchmark::DoNotOptimize(out.distances.data());
    close_index_search(search);
    return true;
}

bool find_lists_in_blocks(const quorbel::ListScanInput &in, RunLists &out)
{
    using namespace quorbel;
    BlockScan blocks;
    if (!open_block_scan(blocks, in)) return false;
    const uint32_t n_test = in.test->ncol;
    for (uint32_t first = 0; first < n_test; first += chunk_rows) {
        const uint32_t rows = n_test - first < chunk_rows ? n_test - first : chunk_rows;
        scan_test_block(blocks, first, rows);
        for (uint32_t j = first; j < first + rows; j++)
            write_run_list(blocks.lists, j, blocks.class_of_record, out.distances.data(),
                           out.records.data(), out.classes.data());
    }
    benchmark::DoNotOptimize(out.distances.data());
    close_block_scan(blocks);
    return true;
}

// Whether a run on these lists takes the index search: by the counts, or
// by the sample of its searches (path_choice.h), as scan_every_record
// decides.
bool index_chosen(const quorbel::ListScanInput &in, uint32_t used)
{
    using namespace quorbel;
    if (used == 0 && !suits_list_scan(in, used)) return false;
    const PathCounts counts{used, in.train->ncol, in.test->ncol, same_sets(in)};
    if (index_search_pays(used, counts.n_train, counts.n_test)) return true;
    if (!index_worth_sampling(counts)) return false;
    IndexSearch search;
    if (!open_index_search(search, in, used)) return false;
    const bool pays = sampled_index_pays(search, counts);
    close_index_search(search);
    return pays;
}

void BM_ScalingRun(benchmark::State &state)
{
    const bool rounded = state.range(0) != 0;
    const int used = static_cast<int>(state.range(1));
    const uint32_t n = static_cast<uint32_t>(state.range(2));
    const auto path = static_cast<ScalingPath>(state.range(3));
    Data data(used + 1, n, 7, 3, rounded);
    Matrix *w = first_weights(used + 1, used);
    std::vector<double> rates(5);
    // The run's list: the largest k and 15 slots for the records tied with
    // the farthest of them.
    const int list_length = 9 + 15;
    std::vector<uint32_t> columns(data.m->nrow);
    const quorbel::VariablesInUse listed{
        columns.data(), quorbel::list_variables_in_use(w->data, data.m->nrow, columns.data())};
    const quorbel::ListScanInput in{data.m, data.m, w->data, w->ncol, k_list, 5, list_length, true, nullptr,
                                    listed};
    uint32_t in_use = 0;
    RunLists lists(list_length);
    if (path != automatic_run && !quorbel::suits_list_scan(in, in_use)) state.SkipWithError("no list scan");
    for (auto _ : state) {
        bool found = true;
        if (path == index_path) {
            found = find_lists_with_index(in, in_use, lists);
        } else if (path == block_path) {
            found = find_lists_in_blocks(in, lists);
        } else {
            run_and_release(data.m, data.m, w, 1, 3, rates.data());
        }
        if (!found) {
            state.SkipWithError("out of memory");
            break;
        }
    }
    // Every row of the CSV must carry the same counters.
    state.counters["index chosen"] = index_chosen(in, in_use) ? 1 : 0;
    free_matrix(w);
}

// Continuous data with 1 to 30 variables in use; the tied data where runs
// with few variables are the common case, up to 4.  From 2,000 records, the
// size of the forward selection that vs_class.R compares with class.  The
// index search on 10 variables and more is left out where it takes several
// times the block scan's time and minutes per shape (from 64,000 records
// on 10 and 12 variables, from 32,000 on 16 and 30); and the runs on 16 and
// 30 variables stop at 64,000 records, where one block scan takes 5 and 9
// seconds.
void scaling_shapes(benchmark::internal::Benchmark *b)
{
    for (int rounded : {0, 1})
        for (int used : {1, 2, 4, 8, 10, 12, 16, 30}) {
            if (rounded && used > 4) continue;
            for (int records : {2000, 4000, 8000, 16000, 32000, 64000, 128000})
                for (int path : {index_path, block_path, automatic_run}) {
                    if (used >= 16 && records > 64000) continue;
                    if (path == index_path && used >= 16 && records >= 32000) continue;
                    if (path == index_path && used >= 10 && records >= 64000) continue;
                    b->Args({rounded, used, records, path});
                }
        }
}
BENCHMARK(BM_ScalingRun)
    ->ArgNames({"rounded", "used", "records", "path"})
    ->Apply(scaling_shapes)
    ->Unit(benchmark::kMillisecond);

// A whole leave-one-out run on a million records (k = 1, 3, 5, 7, 9, 3
// classes, continuous data), with the path the engine chooses, timed once:
// at 10 variables it takes minutes, so bench/run.sh runs these only when
// asked (make bench-million).  "peak MB" is the process's resident peak,
// the data set's 8 bytes per value included.
void BM_MillionRun(benchmark::State &state)
{
    const uint32_t n = 1000000;
    const int used = static_cast<int>(state.range(0));
    Data data(used + 1, n, 8, 3);
    Matrix *w = first_weights(used + 1, used);
    std::vector<double> rates(5);
    for (auto _ : state) run_and_release(data.m, data.m, w, 1, 3, rates.data());
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["data MB"] = 8.0 * n * (used + 1) / 1e6;
    free_matrix(w);
}
BENCHMARK(BM_MillionRun)->ArgName("used")->Arg(1)->Arg(4)->Arg(8)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

// A test-set evaluation: 2500 test records against 2500 training records,
// 20 variables, 4 classes.
void BM_TestSetRun(benchmark::State &state)
{
    const uint32_t n = 2500, p = 20;
    Data train(p + 1, n, 4, 4), test(p + 1, n, 5, 4);
    Matrix *w = first_weights(p + 1, p);
    std::vector<double> rates(5);
    for (auto _ : state) run_and_release(train.m, test.m, w, 0, 4, rates.data());
    free_matrix(w);
    set_rate(state, double(n) * n * p);
}
BENCHMARK(BM_TestSetRun)->Unit(benchmark::kMillisecond);

// Runs of high dimension: n_test records against n_train training records
// (or, with test 0, the training set against itself, leave-one-out) on
// `used` normal variables, 3 classes, k = 15, on `threads` threads,
// through the distance filter where it pays, (filter 0) the exact tiles
// alone or (filter 2) the filter wherever it can serve, to find where it
// pays.  The smallest is W2's shape (2,500 against 2,500 on 20), the
// largest 200,000 x 50 against 50,000.
void BM_HighDimensionRun(benchmark::State &state)
{
    const uint32_t n_train = static_cast<uint32_t>(state.range(0)), n_test = static_cast<uint32_t>(state.range(1));
    const uint32_t used = static_cast<uint32_t>(state.range(2));
    Data train(used + 1, n_train, 11, 3), test(used + 1, n_test > 0 ? n_test : 1, 12, 3);
    Matrix *against = n_test > 0 ? test.m : train.m;
    const int leave_one_out = n_test > 0 ? 0 : 1;
    Matrix *w = first_weights(used + 1, static_cast<int>(used));
    int32_t k[] = {15};
    double rate = 0.0;
    quorbel_set_threads(static_cast<int>(state.range(3)));
    const quorbel::FilterChoice choices[] = {quorbel::FilterChoice::never, quorbel::FilterChoice::by_cost,
                                             quorbel::FilterChoice::always};
    quorbel::distance_filter_choice = choices[state.range(4)];
    for (auto _ : state) {
        do_nn(1, 0, train.m, against, w, k, 1, leave_one_out, 3, nullptr, nullptr, &rate, nullptr, 0, nullptr, 0,
              nullptr);
        do_nn(0, 0, train.m, against, w, k, 1, leave_one_out, 3, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
              nullptr);
    }
    quorbel::distance_filter_choice = quorbel::FilterChoice::by_cost;
    quorbel_set_threads(1);
    state.counters["rate"] = rate;
    free_matrix(w);
    set_rate(state, double(n_train) * against->ncol * used / (leave_one_out ? 2 : 1));
}
BENCHMARK(BM_HighDimensionRun)
    ->ArgNames({"train", "test", "used", "threads", "filter"})
    ->ArgsProduct({{2500, 10000, 20000}, {2500}, {20}, {1}, {0, 1, 2}})
    ->ArgsProduct({{50000}, {5000}, {8, 12, 16, 50, 200}, {1}, {0, 1, 2}})
    ->ArgsProduct({{20000}, {0}, {4, 6, 8, 12, 16, 30, 50}, {1}, {0, 1, 2}})
    ->ArgsProduct({{2000, 6435}, {0}, {2, 4, 8, 16, 36}, {1}, {0, 1, 2}})
    ->ArgsProduct({{2500, 50000}, {2500}, {4, 6, 8, 10}, {1}, {0, 2}})
    ->ArgsProduct({{200000}, {50000}, {50}, {15, 1}, {0, 1}})
    ->Iterations(1)->Unit(benchmark::kSecond);

// The exported kernel the record-by-record scan calls once per pair.
void BM_PlainKernelPerPair(benchmark::State &state)
{
    const uint32_t n = 2000, p = 30;
    const int used = static_cast<int>(state.range(0));
    Data data(p + 1, n, 6, 3);
    Matrix *w = first_weights(p + 1, used);
    uint32_t j = 0;
    for (auto _ : state) {
        double s = 0.0;
        for (uint32_t l = 0; l < n; l++) s += c_transposed_euclidean(data.m, l, data.m, j, w->data, 0.0);
        benchmark::DoNotOptimize(s);
        j = (j + 1) % n;
    }
    free_matrix(w);
    set_rate(state, double(n) * used);
}
BENCHMARK(BM_PlainKernelPerPair)->Arg(4)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
