// The neighbours entry: the caller's sets copied into the engine's layout
// (a class row the run never reads, then only the variables in use),
// scaled when asked, and one run of the engine that stores each record's
// list where a classification run would vote it.
#include "entry/neighbours.h"

#include "console_output.h"
#include "entry/entry_engine.h"
#include "entry/job.h"
#include "entry/run_job.h"
#include "entry/scaling.h"
#include "matrix/matrix.h"
#include "nn/buffers.h"
#include "nn/engine_guard.h"
#include "nn/engine_state.h"
#include "nn/lists/run_lists.h"
#include "nn/nn.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace quorbel {
namespace {

__attribute__((format(printf, 1, 2))) bool refuse(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    error_printf("quorbel_nearest_neighbours: ");
    error_vprintf(format, args);
    error_printf("\n");
    va_end(args);
    return false;
}

bool in_use(const quorbel_neighbours_query &q, int32_t v)
{
    return q.weights == nullptr || q.weights[v] > 0.0;
}

// Every value the distances read is finite, so that no distance is NaN
// and the lists' order is total.
bool values_finite(const quorbel_neighbours_query &q, const double *data, int32_t records,
                   const char *name)
{
    for (int32_t v = 0; v < q.variables; v++) {
        if (!in_use(q, v)) continue;
        const double *column = data + size_t(v) * records;
        for (int32_t j = 0; j < records; j++)
            if (!std::isfinite(column[j]))
                return refuse("%s holds a value that is not finite, at record %d of variable %d; values "
                              "in use must be finite",
                              name, j, v);
    }
    return true;
}

bool within_limits(const quorbel_neighbours_query &q)
{
    if (q.train == nullptr) return refuse("train is null");
    if (q.train_records < 1) return refuse("train_records is %d; it must be at least 1", q.train_records);
    if (q.variables < 1) return refuse("variables is %d; it must be at least 1", q.variables);
    if (q.test != nullptr && q.test_records < 1)
        return refuse("test_records is %d; it must be at least 1", q.test_records);
    const int32_t candidates = q.test != nullptr ? q.train_records : q.train_records - 1;
    if (q.k < 1 || q.k > candidates)
        return refuse("k is %d; it must be from 1 to %d, the candidate neighbours", q.k, candidates);
    if (q.scaling < 0 || q.scaling > 2) return refuse("scaling is %d; it must be 0, 1 or 2", q.scaling);
    if (q.threads < 0) return refuse("threads is %d; it must be 0 or more", q.threads);
    if (q.indices == nullptr || q.distances == nullptr) return refuse("indices or distances is null");
    if (q.weights != nullptr)
        for (int32_t v = 0; v < q.variables; v++)
            if (!(std::isfinite(q.weights[v]) && q.weights[v] >= 0.0))
                return refuse("weights[%d] is %g; weights must be finite and at least 0", v, q.weights[v]);
    return values_finite(q, q.train, q.train_records, "train") &&
           (q.test == nullptr || values_finite(q, q.test, q.test_records, "test"));
}

struct MatrixFree {
    void operator()(Matrix *m) const { free_matrix(m); }
};
using HeldMatrix = std::unique_ptr<Matrix, MatrixFree>;

// A set as the engine holds it: row 0 the class row (zeros, never read by
// a run that returns its lists), then the values of the variables in use,
// in order.
HeldMatrix engine_set(const double *data, int32_t records, const std::vector<int32_t> &used,
                      const char *name)
{
    HeldMatrix m(make_matrix(static_cast<uint32_t>(used.size() + 1), static_cast<uint32_t>(records),
                             name, STORAGE_REGULAR, ALLOC_ELEMENTS));
    if (m == nullptr) return m;
    for (size_t u = 0; u < used.size(); u++)
        memcpy(m->data + (u + 1) * size_t(records), data + size_t(used[u]) * records,
               size_t(records) * sizeof(double));
    return m;
}

// The divisor of a spread: a spread below the floor, or none (a single
// record's standard deviation), divides by 1, as the scaling itself does.
double divisor_of(double spread)
{
    return std::isnan(spread) || spread < SPREAD_FLOOR ? 1.0 : spread;
}

// Divides the variables of the training set by their spreads over it, and
// the test set's (when it is another) by the same divisors, which go to
// factors (one per row, the class row's 1).  False when memory is short.
bool scale_sets(Matrix *train, Matrix *test, int32_t scaling, std::vector<double> &factors)
{
    HeldMatrix selector(make_matrix(1, train->nrow, "Selector", STORAGE_REGULAR, ALLOC_ELEMENTS));
    if (selector == nullptr || !within_memory([&] { factors.assign(train->nrow, 1.0); }) ||
        scale_training_view(train, selector.get(), scaling, factors.data()) != 0)
        return false;
    factors[0] = 1.0;
    for (double &f : factors) f = divisor_of(f);
    return test == train || scale_matrix_rows(test, 0, 1, selector.get(), 1, nullptr, factors.data()) == 0;
}

bool scaled_values_finite(const Matrix *set, const char *name)
{
    for (uint32_t v = 1; v < set->nrow; v++)
        for (uint32_t j = 0; j < set->ncol; j++)
            if (!std::isfinite(set->data[size_t(v) * set->ncol + j]))
                return refuse("%s's record %u is not finite once scaled, in its variable in use %u; the "
                              "values are too large to scale",
                              name, j, v - 1);
    return true;
}

// The answers of a query within its limits, from runs on instance engine.
int find_neighbours(const quorbel_neighbours_query &q, Engine &engine)
{
    std::vector<int32_t> used;
    std::vector<double> factors;
    if (!within_memory([&] {
            for (int32_t v = 0; v < q.variables; v++)
                if (in_use(q, v)) used.push_back(v);
        }))
        return -1;
    HeldMatrix train = engine_set(q.train, q.train_records, used, "Training set");
    HeldMatrix own_test = q.test != nullptr ? engine_set(q.test, q.test_records, used, "Test set") : nullptr;
    HeldMatrix weights(make_matrix(1, static_cast<uint32_t>(used.size() + 1), "Weights", STORAGE_REGULAR,
                                   ALLOC_ELEMENTS));
    Matrix *test = q.test != nullptr ? own_test.get() : train.get();
    if (train == nullptr || test == nullptr || weights == nullptr) return -1;
    for (size_t u = 0; u < used.size(); u++) weights->data[u + 1] = q.weights != nullptr ? q.weights[used[u]] : 1.0;
    if (q.scaling != 0 && !scale_sets(train.get(), test, q.scaling, factors)) return -1;
    // Values near the ends of the doubles can leave a spread that is not
    // a number, or a quotient that overflows: such a set has no order.
    if (q.scaling != 0 && !(scaled_values_finite(train.get(), "train") && scaled_values_finite(test, "test")))
        return -2;
    if (q.scale_factors != nullptr)
        for (int32_t v = 0, u = 0; v < q.variables; v++)
            q.scale_factors[v] = in_use(q, v) && q.scaling != 0 ? factors[++u] : 1.0;

    const RunLists lists{q.indices, q.distances, test->ncol, static_cast<uint32_t>(q.k)};
    const int run = do_nn_neighbours(engine, train.get(), test, weights.get(), q.test == nullptr, lists, 0,
                                     nullptr);
    release_engine_series(engine);
    if (run == 0 && q.roots != 0)
        for (size_t i = 0, n = size_t(test->ncol) * lists.k; i < n; i++) q.distances[i] = std::sqrt(q.distances[i]);
    return entry_status_of_run(run);
}

// A query refused when null or outside its limits (-2, one line), else
// answered on instance engine.
int answer_query(const quorbel_neighbours_query *query, Engine &engine)
{
    if (query == nullptr) {
        refuse("query is null");
        return -2;
    }
    if (!within_limits(*query)) return -2;
    return find_neighbours(*query, engine);
}

}  // namespace
}  // namespace quorbel

extern "C" int quorbel_nearest_neighbours(const quorbel_neighbours_query *query)
{
    const quorbel::EngineCall call;
    if (!call.held()) return quorbel::refuse_overlapping_call("quorbel_nearest_neighbours");
    // The run's own instance, with the default one's settings but the
    // threads the query asks for.
    quorbel::Engine engine;
    quorbel::take_settings(engine, quorbel::default_engine);
    engine.leaves_last_list = false;
    if (query != nullptr && query->threads > 0) engine.threads = quorbel::thread_budget(query->threads);
    return quorbel::answer_query(query, engine);
}

extern "C" int quorbel_run_neighbours(const quorbel_neighbours_query *query,
                                      const quorbel_run_options *options)
{
    const quorbel::EngineCall call;
    if (!call.held()) return quorbel::refuse_overlapping_call("quorbel_run_neighbours");
    quorbel::EntryEngine own(*options, quorbel::process_pool());
    return quorbel::answer_query(query, own.engine());
}
