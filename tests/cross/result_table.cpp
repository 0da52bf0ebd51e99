// A fixed table of runs' results as exact bit patterns, for comparing
// builds: every platform, CPU and kernel path must print the same bytes
// (make cross-check compares them).  The runs go through the entry the R
// package uses and cover each path of the engine: the scan of small sets,
// the block scan, the index search, the difference cache, threads, the
// test-set job with its vote shares, forward selection and backward
// elimination with scaling, regressions (test set, leave-one-out and
// selection); and the neighbours entry's lists, on the same paths.  The data come from the raw output of
// std::mt19937, which the C++ standard fixes, turned into doubles by exact
// arithmetic (the standard library's distributions differ between
// implementations).
#include "entry/neighbours.h"
#include "entry/run_job.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A data set as R stores it: column by column, the class column first.
struct DataSet {
    std::vector<double> data;
    int32_t dim[2];
};

// n records of `variables` values, classes 0 .. classes - 1.  Continuous
// values are sums of four uniforms on [0, 1) (53-bit, exact) with the class
// added to the first variable; small integers run over 0 .. 3 and give many
// equal distances.
DataSet make_data(uint32_t seed, int n, int variables, int classes, bool small_integers)
{
    std::mt19937 gen(seed);
    auto uniform = [&gen] {
        const uint64_t bits = (uint64_t{gen()} << 32 | gen()) >> 11;
        return static_cast<double>(bits) * 0x1p-53;
    };
    DataSet d;
    d.dim[0] = n;
    d.dim[1] = variables + 1;
    d.data.resize(static_cast<size_t>(n) * (variables + 1));
    for (int j = 0; j < n; j++) {
        const int klass = static_cast<int>(gen() % static_cast<uint32_t>(classes));
        d.data[j] = klass;
        for (int v = 1; v <= variables; v++) {
            double x;
            if (small_integers)
                x = static_cast<double>(gen() % 4u);
            else
                x = uniform() + uniform() + uniform() + uniform() + (v == 1 ? klass : 0.0);
            d.data[static_cast<size_t>(v) * n + j] = x;
        }
    }
    return d;
}

void print_bits(const char *label, const double *values, size_t count)
{
    printf("%s", label);
    for (size_t i = 0; i < count; i++) {
        uint64_t bits;
        memcpy(&bits, &values[i], sizeof bits);
        printf(" %016" PRIx64, bits);
    }
    printf("\n");
}

void print_integers(const char *label, const int32_t *values, size_t count)
{
    printf("%s", label);
    for (size_t i = 0; i < count; i++) printf(" %" PRId32, values[i]);
    printf("\n");
}

struct Run {
    const char *name;
    int threads;
    uint32_t seed;
    int n_train, n_test, variables, classes;
    bool small_integers;
    int32_t selection, backward, scaling, cache;
    bool shares;
    bool regression = false;  // the class column replaced by a numeric outcome
};

// A regression's outcome from a data set's first variable: within
// [-1/2, 1/2], as the entry takes them.
void outcome_from_first_variable(DataSet &d, int classes)
{
    const int n = d.dim[0];
    for (int j = 0; j < n; j++) d.data[j] = d.data[n + j] / (classes + 4) - 0.5;
}

void run(const Run &r)
{
    DataSet train = make_data(r.seed, r.n_train, r.variables, r.classes, r.small_integers);
    // A test set of no records: the training set against itself.
    DataSet test = r.selection || r.n_test == 0 ? train
                                                : make_data(r.seed + 1, r.n_test, r.variables, r.classes, r.small_integers);
    if (r.regression) {
        outcome_from_first_variable(train, r.classes);
        outcome_from_first_variable(test, r.classes);
    }
    std::vector<int32_t> k_list = {1, 3, 5, 7, 9};
    const int columns = r.variables + 1;
    std::vector<double> rates(k_list.size(), -5.0);
    std::vector<double> weights(columns, r.selection && !r.backward ? 0.0 : 1.0);
    weights[0] = 0.0;
    std::vector<double> scale_factors(columns, 1.0);
    std::vector<int32_t> predictions(static_cast<size_t>(test.dim[0]), -9);
    std::vector<double> shares(static_cast<size_t>(test.dim[0]) * r.classes);
    std::vector<double> fitted(static_cast<size_t>(test.dim[0]), -5.0);

    quorbel_run_data data{};
    data.train_data = train.data.data();
    data.train_dim[0] = train.dim[0];
    data.train_dim[1] = train.dim[1];
    data.test_data = test.data.data();
    data.test_dim[0] = test.dim[0];
    data.test_dim[1] = test.dim[1];
    data.class_count = r.classes;
    data.k_list = k_list.data();
    data.k_count = static_cast<int32_t>(k_list.size());
    data.weights = weights.data();
    data.scale_factors = scale_factors.data();
    data.error_rates = rates.data();
    data.best_k_index = -1;
    data.predictions = r.selection ? nullptr : predictions.data();
    data.shares = r.shares ? shares.data() : nullptr;
    data.fitted = r.regression && !r.selection ? fitted.data() : nullptr;
    quorbel_run_options options = QUORBEL_RUN_OPTIONS_DEFAULTS;
    options.selection = r.selection;
    options.backward = r.backward;
    options.scaling = r.scaling;
    options.cache = r.cache;
    options.shares = r.shares;
    options.threads = r.threads;
    options.regression = r.regression;
    options.leave_one_out = r.selection == 0 && r.n_test == 0;
    quorbel_run_job(&data, &options);

    printf("== %s\n", r.name);
    print_integers("status", &data.status, 1);
    print_integers("best_k_index", &data.best_k_index, 1);
    print_integers("scaled", &data.scaled, 1);
    print_bits("rates", rates.data(), rates.size());
    print_bits("weights", weights.data(), weights.size());
    print_bits("scale_factors", scale_factors.data(), scale_factors.size());
    if (!r.selection && !r.regression) print_integers("predictions", predictions.data(), predictions.size());
    if (!r.selection && r.regression) print_bits("fitted", fitted.data(), fitted.size());
    if (r.shares) print_bits("shares", shares.data(), shares.size());
}

struct Neighbours {
    const char *name;
    int threads;
    uint32_t seed;
    int n_train, n_test;  // n_test 0: the training set against itself
    int variables;
    bool small_integers;
    int32_t scaling, k, roots;
};

void run_neighbours(const Neighbours &r)
{
    // The same sets as the runs', their class column left out.
    const DataSet train = make_data(r.seed, r.n_train, r.variables, 3, r.small_integers);
    const DataSet test = make_data(r.seed + 1, r.n_test > 0 ? r.n_test : 1, r.variables, 3, r.small_integers);
    const int records = r.n_test > 0 ? r.n_test : r.n_train;
    std::vector<int32_t> indices(static_cast<size_t>(records) * r.k, -9);
    std::vector<double> distances(indices.size(), -5.0);
    std::vector<double> factors(static_cast<size_t>(r.variables), -5.0);
    quorbel_neighbours_query q{};
    q.train = train.data.data() + r.n_train;
    q.train_records = r.n_train;
    q.test = r.n_test > 0 ? test.data.data() + r.n_test : nullptr;
    q.test_records = r.n_test;
    q.variables = r.variables;
    q.scaling = r.scaling;
    q.k = r.k;
    q.roots = r.roots;
    q.threads = r.threads;
    q.indices = indices.data();
    q.distances = distances.data();
    q.scale_factors = factors.data();
    const int32_t status = quorbel_nearest_neighbours(&q);

    printf("== %s\n", r.name);
    print_integers("status", &status, 1);
    print_integers("indices", indices.data(), indices.size());
    print_bits("distances", distances.data(), distances.size());
    print_bits("scale_factors", factors.data(), factors.size());
}

}  // namespace

int main()
{
    const Run runs[] = {
        // name                                   thr seed   train test vars cls small  sel bwd scl cache shares
        {"test set, small sets",                   1, 11,    60,   50,  4,   3, false,   0,  0,  0, 0, true},
        {"test set, small integers, small sets",   1, 12,    70,   40,  3,   3, true,    0,  0,  0, 0, true},
        {"test set, block scan",                   1, 13,  1500,  700,  9,   4, false,   0,  0,  0, 0, true},
        {"test set, index search",                 1, 14,  6000, 2000,  2,   3, false,   0,  0,  0, 0, true},
        {"test set, small integers, 4 threads",    4, 15,  4000, 3000,  5,   3, true,    0,  0,  0, 0, true},
        {"forward selection",                      1, 16,   400,    0,  8,   3, false,   1,  0,  0, 0, false},
        {"forward selection, the cache",           1, 17,   300,    0,  6,   3, false,   1,  0,  0, 1, false},
        {"backward elimination, scaled by sd",     1, 18,   350,    0,  7,   2, false,   1,  1,  1, 0, false},
        {"backward elimination, scaled by mad",    3, 19,   500,    0,  6,   3, true,    1,  1,  2, 0, false},
        {"forward selection, 3000 records",        2, 20,  3000,    0,  5,   3, false,   1,  0,  0, 0, false},
        {"test set, distance filter",              1, 21, 10000,  300, 16,   3, false,   0,  0,  0, 0, true},
        {"test set, distance filter, 3 threads",   3, 22, 10000,  300, 24,   3, true,    0,  0,  0, 0, true},
        {"regression, test set, block scan",       1, 31,  1500,  700,  9,   4, false,   0,  0,  0, 0, false, true},
        {"regression, leave-one-out, index",       4, 32,  6000,    0,  2,   3, false,   0,  0,  0, 0, false, true},
        {"regression, small integers, small sets", 1, 33,    70,   40,  3,   3, true,    0,  0,  0, 0, false, true},
        {"regression, forward selection, by sd",   2, 34,   400,    0,  8,   3, false,   1,  0,  1, 0, false, true},
        {"regression, test set, distance filter",  3, 35, 10000,  300, 16,   3, false,   0,  0,  0, 0, false, true},
    };
    for (const Run &r : runs) run(r);
    const Neighbours neighbours[] = {
        // name                                        thr seed train test vars small  scl  k  roots
        {"neighbours, small sets, against itself",      1, 21,    60,    0,  4, true,   0, 59, 0},
        {"neighbours, block scan, scaled by sd",        3, 22,  1200,  300,  9, false,  1, 20, 1},
        {"neighbours, index search, against itself",    4, 23,  5000,    0,  3, false,  2,  5, 0},
        {"neighbours, test set, small integers",        1, 24,  6000,  200,  2, true,   0, 40, 1},
    };
    for (const Neighbours &r : neighbours) run_neighbours(r);
    return 0;
}
