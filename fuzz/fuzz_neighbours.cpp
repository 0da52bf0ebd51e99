// Queries of the neighbours entry decoded from arbitrary bytes: sets of up
// to 40 records and 6 variables (or a set against itself), weights, k and
// the scaling in and out of the limits, values that no arithmetic handles
// gracefully.  Every vector is exactly as long as the query makes it (one
// element when a count is not positive), so the sanitizers see any access
// outside.  Besides them, the target checks what the entry promises: the
// status is 0 or -2 (these sets always find their memory); -2 when a
// limit is broken, otherwise only when scaling leaves a value that is not
// finite, and then nothing is written; on success each record's
// k indices are distinct training records (never itself against itself),
// their distances non-decreasing, equal ones in increasing index, each
// the sum of w * (d * d) in variable order when nothing is scaled (its
// root when roots are asked for); and a second call gives the same bits.
#include "fuzz_input.h"
#include "quorbel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using fuzz_input::Bytes;
using fuzz_input::inf_value;
using fuzz_input::nan_value;
using fuzz_input::pick;
using fuzz_input::require;

constexpr int32_t max_records = 40;
constexpr int32_t max_variables = 6;

int32_t count_from(uint8_t b, int32_t most)
{
    static const int32_t odd[] = {0, -1, INT32_MIN};
    if (b >= 250) return pick(odd, b);
    return b % (most + 1);
}

double value_from(Bytes &in)
{
    const uint8_t b = in.byte();
    if (b < 128) return b % 6;
    if (b < 200) return (b - 128) * 0.25 - 9.0;
    static const double odd[] = {nan_value, inf_value, -inf_value, 1e308, -1e308, 5e-324, -0.0, 1e154};
    if (b < 252) return pick(odd, b);
    return in.raw_double();
}

double weight_from(Bytes &in)
{
    const uint8_t b = in.byte();
    static const double table[] = {1.0, 1.0, 0.0, 0.5, 2.0, -1.0, nan_value, inf_value};
    return b < 248 ? pick(table, b) : value_from(in);
}

size_t length_for(int64_t count)
{
    return count > 0 ? static_cast<size_t>(count) : 1;
}

// Records x variables, one element when either count is not positive.
size_t cells_for(int32_t records, int32_t variables)
{
    return records > 0 && variables > 0 ? length_for(int64_t{records} * variables) : 1;
}

struct Query {
    int32_t n_train, n_test, variables, k, scaling, roots;
    bool self, with_weights;
    std::vector<double> train, test, weights;
};

// The candidate neighbours, 0 for a training set without records.
int32_t candidates_of(const Query &q)
{
    if (q.n_train < 1) return 0;
    return q.self ? q.n_train - 1 : q.n_train;
}

Query decode(Bytes &in)
{
    Query q{};
    q.n_train = count_from(in.byte(), max_records);
    q.self = in.byte() % 3 == 0;
    q.n_test = count_from(in.byte(), max_records);
    q.variables = count_from(in.byte(), max_variables);
    const uint8_t kb = in.byte();
    const int32_t candidates = candidates_of(q);
    static const int32_t odd_k[] = {0, -1, INT32_MAX, INT32_MIN};
    q.k = kb >= 240 ? (kb % 2 ? candidates + 1 : pick(odd_k, kb)) : 1 + kb % (candidates > 0 ? candidates : 1);
    const uint8_t sb = in.byte();
    q.scaling = sb >= 250 ? (sb % 2 ? 3 : -1) : sb % 3;
    q.roots = in.byte() % 2;
    q.with_weights = in.byte() % 4 != 0;
    q.train.resize(cells_for(q.n_train, q.variables));
    for (double &v : q.train) v = value_from(in);
    q.test.resize(cells_for(q.n_test, q.variables));
    for (double &v : q.test) v = value_from(in);
    q.weights.resize(length_for(q.variables));
    for (double &w : q.weights) w = q.with_weights ? weight_from(in) : 1.0;
    return q;
}

bool in_use(const Query &q, int32_t v)
{
    return !q.with_weights || q.weights[v] > 0.0;
}

bool values_finite(const Query &q, const std::vector<double> &data, int32_t records)
{
    for (int32_t v = 0; v < q.variables; v++)
        for (int32_t j = 0; in_use(q, v) && j < records; j++)
            if (!std::isfinite(data[size_t(v) * records + j])) return false;
    return true;
}

bool within_limits(const Query &q)
{
    if (q.n_train < 1 || q.variables < 1 || (!q.self && q.n_test < 1)) return false;
    const int32_t candidates = candidates_of(q);
    if (q.k < 1 || q.k > candidates || q.scaling < 0 || q.scaling > 2) return false;
    for (int32_t v = 0; q.with_weights && v < q.variables; v++)
        if (!(std::isfinite(q.weights[v]) && q.weights[v] >= 0.0)) return false;
    return values_finite(q, q.train, q.n_train) && (q.self || values_finite(q, q.test, q.n_test));
}

struct Answer {
    int status;
    std::vector<int32_t> indices;
    std::vector<double> distances;
};

Answer call(const Query &q, size_t cells)
{
    Answer a{0, std::vector<int32_t>(cells, -9), std::vector<double>(cells, -5.0)};
    std::vector<double> factors(length_for(q.variables), -5.0);
    quorbel_neighbours_query query{};
    query.train = q.train.data();
    query.train_records = q.n_train;
    query.test = q.self ? nullptr : q.test.data();
    query.test_records = q.n_test;
    query.variables = q.variables;
    query.weights = q.with_weights ? q.weights.data() : nullptr;
    query.scaling = q.scaling;
    query.k = q.k;
    query.roots = q.roots;
    query.threads = 1;
    query.indices = a.indices.data();
    query.distances = a.distances.data();
    query.scale_factors = factors.data();
    a.status = quorbel_nearest_neighbours(&query);
    return a;
}

// The distance the entry must give a pair when nothing is scaled.
double distance_of(const Query &q, int32_t l, int32_t j)
{
    const std::vector<double> &test = q.self ? q.train : q.test;
    const int32_t n_test = q.self ? q.n_train : q.n_test;
    double sum = 0.0;
    for (int32_t v = 0; v < q.variables; v++) {
        if (!in_use(q, v)) continue;
        const double d = q.train[size_t(v) * q.n_train + l] - test[size_t(v) * n_test + j];
        sum += (q.with_weights ? q.weights[v] : 1.0) * (d * d);
    }
    return q.roots ? std::sqrt(sum) : sum;
}

void check_lists(const Query &q, const Answer &a)
{
    const int32_t records = q.self ? q.n_train : q.n_test;
    for (int32_t j = 0; j < records; j++) {
        std::vector<bool> seen(size_t(q.n_train), false);
        for (int32_t r = 0; r < q.k; r++) {
            const size_t at = size_t(r) * records + j;
            const int32_t l = a.indices[at];
            require(l >= 0 && l < q.n_train && !seen[size_t(l)] && !(q.self && l == j));
            seen[size_t(l)] = true;
            if (r > 0) {
                const double before = a.distances[at - records];
                require(before <= a.distances[at]);
                if (before == a.distances[at] && q.roots == 0) require(a.indices[at - records] < l);
            }
            if (q.scaling == 0) {
                const double want = distance_of(q, l, j);
                require(std::memcmp(&want, &a.distances[at], sizeof want) == 0);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes in(data, size);
    const Query q = decode(in);
    const int32_t records = q.self ? q.n_train : q.n_test;
    const bool limits_hold = within_limits(q);
    const size_t cells = limits_hold ? size_t(records) * size_t(q.k) : 1;
    const Answer a = call(q, cells);
    require(a.status == 0 || a.status == -2);
    // Scaling may still refuse values near the ends of the doubles.
    require(limits_hold ? a.status == 0 || q.scaling != 0 : a.status == -2);
    if (a.status == -2) {
        for (size_t i = 0; i < cells; i++) require(a.indices[i] == -9 && a.distances[i] == -5.0);
        return 0;
    }
    check_lists(q, a);
    const Answer again = call(q, cells);
    require(again.status == 0 && again.indices == a.indices &&
            std::memcmp(again.distances.data(), a.distances.data(), cells * sizeof(double)) == 0);
    return 0;
}
