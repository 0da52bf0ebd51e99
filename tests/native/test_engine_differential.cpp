// The engine against the straightforward reference scan kept in the test
// tree: randomized runs and series (ties from small-integer data, leave-one-
// out and not, several k lists, 0/1 and general weights, the cache on and
// off, costs, class weights and confusion) whose rates, predictions,
// confusion counts, messages and final neighbour list must be the same bits,
// through the block scan and through the index search, on one thread and
// on several (every run then shares its work over the threads asked for,
// however small).  The first call of every case, and every other one after
// it, also asks the engine for its class vote shares, which must be the
// same bits as an independent count over the reference's neighbour lists,
// and whose greatest share (the lowest class among equal ones) must be the
// predicted class.
#include "nn/block_scan/distance_filter.h"
#include "nn/engine_state.h"
#include "nn/index_search/index_search.h"
#include "nn/pool/cancellation.h"
#include "nn/variables_in_use.h"
#include "nn/shares/vote_shares.h"
#include "nn/small_sets/small_set_scan.h"
#include "quorbel.h"
#include "support/records.h"
#include "support/reference_engine.h"
#include "support/thread_counts.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quorbel_test;
using quorbel_reference::reference_do_nn;

// low_dimensional: every variable a mix of three hidden ones, with a little
// noise (correlated variables filling a space of three dimensions);
// integer_grid: the same rounded onto the integers 0 .. 15, so that most
// records have many others at their k-th distance.  For the distance
// filter's bound: offset, continuous values around 1e9 with a spread of
// 1e-3, each set shifted by its own seed; huge_scale and tiny_scale,
// continuous values times 1e152 (squares near the largest doubles) and
// 1e-160 (squares below the smallest normal ones), and vanishing_scale,
// times 1e-163 (squares below the smallest subnormal one, most of them
// 0); last_bit_ties, copies of a few records with each value moved by up
// to 3 units in its last place, the same few for every set of a case, so
// that many distances tie or differ in their last bits; far_outlier,
// continuous values with the first record of each set moved 3e3 away
// along every variable, so that the filter's integers hold the others in a
// few steps each and its rounding, not its products, decides the bound.
enum class Data {
    small_integers, continuous, mixed, specials, low_dimensional, integer_grid,
    offset, huge_scale, tiny_scale, vanishing_scale, last_bit_ties, far_outlier
};
enum class Sets { leave_one_out, same_set_kept, separate_test_set, leave_one_out_separate };
// spread: every weight a power of two from 2^-40 to 2^40.
enum class Weights { zero_one, positive, with_specials, all_positive, spread };

struct Case {
    unsigned seed;
    int n_train;
    int n_test;
    int variables;
    int class_count;
    Data data;
    Sets sets;
    Weights weights;
    std::vector<int32_t> k_list;
    int mode;         // of the first call: 1 plain, 2 with the cache
    int series;       // calls in the series, each with new weights
    bool extras;      // costs, class weights and confusion
    int verbosity;    // with a captured stream when above 0

    std::string describe() const
    {
        std::ostringstream s;
        s << "seed " << seed << ", " << n_train << " train, " << n_test << " test, " << variables
          << " variables, " << class_count << " classes, data " << static_cast<int>(data)
          << ", sets " << static_cast<int>(sets) << ", weights " << static_cast<int>(weights)
          << ", mode " << mode << ", series " << series << ", extras " << extras
          << ", verbosity " << verbosity << ", k";
        for (int32_t k : k_list) s << ' ' << k;
        return s.str();
    }
};

// A class_count x class_count matrix of costs, vote weights or counts.
OwnedMatrix class_matrix(const std::vector<std::vector<double>> &rows)
{
    const uint32_t n = rows.size();
    OwnedMatrix m(make_matrix(n, n, "Classes", STORAGE_REGULAR, ALLOC_ELEMENTS));
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++) m->data[i * n + j] = rows[i][j];
    return m;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_doubles(const double *got, const double *want, size_t n, const char *what)
{
    for (size_t i = 0; i < n; i++)
        EXPECT_TRUE(same_bits(got[i], want[i]))
            << what << "[" << i << "]: " << got[i] << " instead of " << want[i];
}

double special_value(std::mt19937 &gen)
{
    const double values[] = {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300};
    return values[std::uniform_int_distribution<int>(0, 4)(gen)];
}

// The records' variables as mixes of three hidden variables, the same mix
// for every set of a case; the hidden ones shift with the class.
void hide_three_dimensions(const Case &c, std::vector<Record> &records)
{
    std::mt19937 mixing(c.seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> mix(3 * static_cast<size_t>(c.variables));
    for (double &m : mix) m = normal(mixing);
    std::mt19937 gen(c.seed + static_cast<unsigned>(records.size()));
    for (Record &r : records) {
        const double hidden[3] = {normal(gen) + r.class_code, normal(gen), normal(gen)};
        for (int v = 0; v < c.variables; v++) {
            double x = 0.05 * normal(gen);
            for (int h = 0; h < 3; h++) x += mix[3 * v + h] * hidden[h];
            if (c.data == Data::integer_grid) x = std::min(15.0, std::max(0.0, std::nearbyint(2.0 * x + 7.5)));
            r.values[v] = x;
        }
    }
}

std::vector<Record> case_records(const Case &c, unsigned seed, int count)
{
    std::vector<Record> records =
        random_records(seed, count, c.variables, c.class_count, c.data == Data::small_integers);
    std::mt19937 gen(seed * 7 + 1);
    std::uniform_int_distribution<int> small(0, 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Record &r : records)
        for (int v = 0; v < c.variables; v++) {
            if (c.data == Data::mixed && v % 2 == 1) r.values[v] = small(gen);
            if (c.data == Data::specials && unit(gen) < 0.02) r.values[v] = special_value(gen);
        }
    if (c.data == Data::low_dimensional || c.data == Data::integer_grid) hide_three_dimensions(c, records);
    std::uniform_int_distribution<int> ulps(-3, 3);
    const std::vector<Record> bases = random_records(c.seed, 5, c.variables, c.class_count, true);
    for (size_t i = 0; i < records.size(); i++)
        for (int v = 0; v < c.variables; v++) {
            double &x = records[i].values[v];
            switch (c.data) {
            case Data::offset: x = 1e9 + 1e-3 * x + 1e-4 * (seed % 7); break;
            case Data::huge_scale: x *= 1e152; break;
            case Data::tiny_scale: x *= 1e-160; break;
            case Data::vanishing_scale: x *= 1e-163; break;
            case Data::far_outlier: x += i == 0 ? 3e3 : 0.0; break;
            case Data::last_bit_ties: {
                x = bases[i % bases.size()].values[v];
                for (int u = ulps(gen); u != 0; u += u > 0 ? -1 : 1)
                    x = std::nextafter(x, u > 0 ? 2.0 * std::fabs(x) + 1.0 : -2.0 * std::fabs(x) - 1.0);
                break;
            }
            default: break;
            }
        }
    return records;
}

std::vector<double> case_weights(const Case &c, std::mt19937 &gen)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> w(c.variables + 1);
    w[0] = unit(gen) < 0.5 ? 0.0 : 1.0;  // never read by a distance
    for (int v = 1; v <= c.variables; v++) {
        const double u = unit(gen);
        switch (c.weights) {
        case Weights::zero_one: w[v] = u < 0.5 ? 1.0 : 0.0; break;
        case Weights::positive: w[v] = u < 0.25 ? 0.0 : 0.05 + 3.0 * unit(gen); break;
        case Weights::all_positive: w[v] = 0.05 + 3.0 * u; break;
        case Weights::spread: w[v] = std::ldexp(1.0, static_cast<int>(80.0 * u) - 40); break;
        case Weights::with_specials:
            w[v] = u < 0.2 ? 0.0 : u < 0.3 ? -0.5 - unit(gen) : u < 0.35 ? special_value(gen) : 1.0;
            break;
        }
    }
    return w;
}

Case random_case(unsigned seed)
{
    std::mt19937 gen(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 17, 31, 40, 64, 97, 130, 203};
    Case c{};
    c.seed = seed;
    c.n_train = sizes[pick(0, 16)];
    c.variables = pick(1, 9);
    c.class_count = pick(1, 5);
    c.data = static_cast<Data>(pick(0, 9) < 4 ? 0 : pick(1, 3));
    c.sets = static_cast<Sets>(pick(0, 9) < 5 ? 0 : pick(1, 3));
    c.n_test = c.sets == Sets::separate_test_set ? sizes[pick(0, 16)] : c.n_train;
    c.weights = static_cast<Weights>(pick(0, 9) < 5 ? 0 : pick(0, 9) < 8 ? 1 : 2);
    const int k_count = pick(1, 5);
    const int largest_k[] = {9, 9, 9, 25, 40};
    for (int i = 0; i < k_count; i++) c.k_list.push_back(pick(1, largest_k[pick(0, 4)]));
    c.mode = pick(1, 2);
    c.series = pick(1, 4);
    c.extras = pick(0, 3) == 0;
    // Level 2 reports each record's nearest neighbour; above 5 every
    // distance, which the record-by-record scan writes.
    c.verbosity = pick(0, 5) == 0 ? (pick(0, 2) == 0 ? 7 : 3) : 0;
    return c;
}

// A record's vote shares counted afresh over a reference list: the k
// nearest slots, then every further one at exactly the k-th distance, each
// casting 1 vote (or 1 / class_weights(y, y)), divided by their sum.
std::vector<double> counted_shares(const quorbel_reference::ReferenceList &list, int k,
                                   int class_count, const Matrix *class_weights)
{
    std::vector<double> tallies(class_count, 0.0);
    const int length = static_cast<int>(list.classes.size());
    auto vote = [&](int s) {
        const int32_t y = list.classes[s];
        if (y < 0 || y >= class_count) return;
        tallies[y] += class_weights == nullptr
                          ? 1.0
                          : 1.0 / class_weights->data[static_cast<size_t>(y) * class_count + y];
    };
    for (int s = 0; s < k && s < length; s++) vote(s);
    if (k >= 1 && k < length)
        for (int s = k; s < length && list.distances[s] == list.distances[k - 1]; s++) vote(s);
    double total = 0.0;
    for (double t : tallies) total += t;
    for (double &t : tallies) t = total > 0.0 ? t / total : 0.0;
    return tallies;
}

// The shares the reference's last run implies for test record j: the
// training classes' shares under the naive model, all to the single class
// of a training set that holds one, otherwise the count over its list.
std::vector<double> reference_shares(const Matrix *train, uint32_t j, int k, int class_count,
                                     const Matrix *class_weights)
{
    const quorbel_reference::ReferenceRecords &seen = quorbel_reference::reference_records();
    std::vector<double> shares(class_count, 0.0);
    if (seen.naive) {
        double total = 0.0;
        for (uint32_t l = 0; l < train->ncol; l++) {
            const double stored = train->data[l];
            const int32_t y = stored > -2147483649.0 && stored < 2147483648.0
                                  ? static_cast<int32_t>(stored) : -1;
            if (y >= 0 && y < class_count) {
                shares[y] += 1.0;
                total += 1.0;
            }
        }
        for (double &s : shares) s = total > 0.0 ? s / total : 0.0;
        return shares;
    }
    if (seen.single_class) {
        if (seen.first_class >= 0 && seen.first_class < class_count) shares[seen.first_class] = 1.0;
        return shares;
    }
    return counted_shares(seen.lists.at(j), k, class_count, class_weights);
}

// One call of both engines with the same arguments; everything they return
// or write must agree.
struct Lockstep {
    const Case &c;
    std::vector<int32_t> k_list;
    OwnedMatrix train, test, costs, class_weights;
    std::vector<OwnedMatrix> confusion;  // the engine's, then the reference's
    int plain_calls = 0;  // calls without a list of the variables in use

    explicit Lockstep(const Case &c_) : c(c_), k_list(c_.k_list)
    {
        train = record_matrix(case_records(c, c.seed + 1000, c.n_train));
        if (c.sets == Sets::separate_test_set || c.sets == Sets::leave_one_out_separate)
            test = record_matrix(case_records(c, c.seed + 2000, c.n_test));
        std::mt19937 gen(c.seed + 3000);
        std::uniform_real_distribution<double> cost(0.1, 2.3);
        std::vector<std::vector<double>> costs_rows(c.class_count, std::vector<double>(c.class_count));
        std::vector<std::vector<double>> vote_rows(c.class_count, std::vector<double>(c.class_count));
        for (int t = 0; t < c.class_count; t++)
            for (int p = 0; p < c.class_count; p++) {
                costs_rows[t][p] = cost(gen);
                vote_rows[t][p] = t == p ? 0.5 + cost(gen) : 0.0;
            }
        costs = class_matrix(costs_rows);
        class_weights = class_matrix(vote_rows);
        for (int e = 0; e < 2; e++) confusion.push_back(class_matrix(vote_rows));
    }

    Matrix *test_set() const { return test ? test.get() : train.get(); }

    // One call; with in_use, through the engine's entry for callers that
    // know the weights' variables in use, as the selection search does.
    void call(int mode, Matrix *weights, const quorbel::VariablesInUse *in_use = nullptr)
    {
        const int loo = c.sets == Sets::leave_one_out || c.sets == Sets::leave_one_out_separate;
        const size_t n_test = test_set()->ncol;
        // Every other call without a list, the first of every case included,
        // asks for the shares: at the first k (that of the predictions), or
        // at the last on every second such call.
        const bool with_shares = in_use == nullptr && plain_calls % 2 == 0;
        const int share_position = plain_calls % 4 == 2 ? static_cast<int>(c.k_list.size()) - 1 : 0;
        if (in_use == nullptr) plain_calls++;
        std::vector<double> shares(n_test * c.class_count, -7.0);
        std::vector<double> rates[2];
        std::vector<int32_t> predictions[2];
        std::string messages[2];
        int status[2];
        for (int e = 0; e < 2; e++) {
            rates[e].assign(c.k_list.size(), -3.0);
            predictions[e].assign(n_test, -9);
            StreamCapture stream;
            FILE *out = c.verbosity > 0 ? stream.file() : nullptr;
            Matrix *costs_arg = c.extras ? costs.get() : nullptr;
            Matrix *votes_arg = c.extras ? class_weights.get() : nullptr;
            Matrix *confusion_arg = c.extras ? confusion[e].get() : nullptr;
            if (e == 0 && in_use != nullptr)
                status[e] = quorbel::do_nn_listed(quorbel::default_engine, 
                    mode, train.get(), test_set(), weights, k_list.data(), k_list.size(), loo,
                    c.class_count, costs_arg, votes_arg, rates[e].data(), confusion_arg, 1,
                    predictions[e].data(), c.verbosity, out, *in_use);
            else if (e == 0 && with_shares)
                status[e] = quorbel::do_nn_with_shares(quorbel::default_engine, 
                    mode, train.get(), test_set(), weights, k_list.data(), k_list.size(), loo,
                    c.class_count, costs_arg, votes_arg, rates[e].data(), confusion_arg, 1,
                    predictions[e].data(), c.verbosity, out, share_position, shares.data());
            else if (e == 0)
                status[e] = do_nn(mode, 0, train.get(), test_set(), weights, k_list.data(),
                                  k_list.size(), loo, c.class_count, costs_arg, votes_arg,
                                  rates[e].data(), confusion_arg, 1, predictions[e].data(),
                                  c.verbosity, out);
            else
                status[e] = reference_do_nn(mode, train.get(), test_set(), weights,
                                            c.k_list.data(), c.k_list.size(), loo, c.class_count,
                                            costs_arg, votes_arg, rates[e].data(), confusion_arg,
                                            1, predictions[e].data(), c.verbosity, out);
            messages[e] = stream.text();
        }
        EXPECT_EQ(status[0], status[1]);
        expect_same_doubles(rates[0].data(), rates[1].data(), rates[0].size(), "rates");
        EXPECT_EQ(predictions[0], predictions[1]);
        expect_same_doubles(confusion[0]->data, confusion[1]->data,
                            static_cast<size_t>(c.class_count) * c.class_count, "confusion");
        EXPECT_EQ(messages[0], messages[1]);
        expect_same_final_list();
        if (with_shares && in_use == nullptr && status[0] == 0)
            expect_reference_shares(shares, share_position, c.extras ? class_weights.get() : nullptr,
                                    predictions[0]);
    }

    // The engine's shares are the reference's counted afresh; at the first
    // k the greatest share, the lowest class among equal ones, is the
    // predicted class, and every row with a vote sums to 1.
    void expect_reference_shares(const std::vector<double> &shares, int share_position,
                                 const Matrix *votes, const std::vector<int32_t> &predicted) const
    {
        const uint32_t n_test = test_set()->ncol;
        const int k = c.k_list[share_position];
        for (uint32_t j = 0; j < n_test; j++) {
            const std::vector<double> want = reference_shares(train.get(), j, k, c.class_count, votes);
            std::vector<double> got(c.class_count);
            for (int y = 0; y < c.class_count; y++) got[y] = shares[j + static_cast<size_t>(y) * n_test];
            expect_same_doubles(got.data(), want.data(), got.size(), "shares");
            double total = 0.0, best = -1.0;
            int32_t greatest = -1;
            for (int y = 0; y < c.class_count; y++) {
                total += got[y];
                if (got[y] > best) {
                    best = got[y];
                    greatest = y;
                }
            }
            if (total > 0.0) {
                EXPECT_NEAR(total, 1.0, 1e-12) << "record " << j;
            }
            if (share_position == 0 && total > 0.0) {
                EXPECT_EQ(greatest, predicted[j]) << "record " << j << " at k " << k;
            }
            if (testing::Test::HasFailure()) return;
        }
    }

    // The engine's neighbour buffers hold what the reference's hold: the
    // list of the last test record of the last distance run.
    void expect_same_final_list() const
    {
        if (!quorbel::default_engine.engine_initialized) return;
        const quorbel_reference::ReferenceList want = quorbel_reference::reference_last_list();
        ASSERT_EQ(static_cast<size_t>(quorbel::default_engine.list_length), want.distances.size());
        expect_same_doubles(quorbel::default_engine.nearest_distances, want.distances.data(),
                            want.distances.size(), "final list distance");
        EXPECT_EQ(std::vector<int32_t>(quorbel::default_engine.nearest_records,
                                       quorbel::default_engine.nearest_records + quorbel::default_engine.list_length),
                  want.records);
        EXPECT_EQ(std::vector<int32_t>(quorbel::default_engine.nearest_classes,
                                       quorbel::default_engine.nearest_classes + quorbel::default_engine.list_length),
                  want.classes);
    }

    void release()
    {
        Matrix *w = weight_matrix(std::vector<double>(c.variables + 1, 0.0)).release();
        do_nn(0, 0, train.get(), test_set(), w, k_list.data(), k_list.size(), 0,
              c.class_count, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        reference_do_nn(0, train.get(), test_set(), w, c.k_list.data(), c.k_list.size(), 0,
                        c.class_count, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
        free_matrix(w);
    }
};

void run_series(const Case &c)
{
    SCOPED_TRACE(c.describe());
    Lockstep both(c);
    std::mt19937 gen(c.seed + 4000);
    for (int call = 0; call < c.series; call++) {
        OwnedMatrix weights = weight_matrix(case_weights(c, gen));
        both.call(call == 0 ? c.mode : 3, weights.get());
        EXPECT_EQ(quorbel::default_engine.difference_cache.on != 0, quorbel_reference::reference_cache_on());
    }
    both.release();
    EXPECT_EQ(quorbel::default_engine.difference_cache.on, 0);
    EXPECT_EQ(quorbel::default_engine.engine_initialized, 0);
}

// Each table runs on 1, 2, 3 and 7 threads.
class Differential : public OnThreadCounts {};
QUORBEL_ON_THREAD_COUNTS(Differential);

TEST_P(Differential, RandomRunsAndSeriesMatchTheReference)
{
    for (unsigned seed = 1; seed <= 400; seed++) {
        run_series(random_case(seed));
        if (testing::Test::HasFailure()) break;
    }
}

// Runs large enough to cross every block and tile boundary of the scan,
// shaped like the selection search (leave-one-out, 0/1 weights, one
// variable switched per call) and like a test-set evaluation.
TEST_P(Differential, LargeRunsMatchTheReference)
{
    struct Shape {
        int n_train, n_test, variables, class_count;
        Data data;
        Sets sets;
        Weights weights;
        std::vector<int32_t> k_list;
        int mode;
    };
    const Shape shapes[] = {
        {1203, 1203, 6, 3, Data::continuous, Sets::leave_one_out, Weights::zero_one, {1, 3, 5, 7, 9}, 1},
        {1203, 1203, 6, 3, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {1, 3, 5, 7, 9}, 2},
        {515, 515, 5, 2, Data::mixed, Sets::leave_one_out, Weights::positive, {9, 1, 35}, 2},
        {830, 611, 7, 4, Data::continuous, Sets::separate_test_set, Weights::positive, {1, 3, 5, 7, 9}, 1},
        {701, 433, 4, 3, Data::small_integers, Sets::separate_test_set, Weights::zero_one, {2, 40}, 2},
        {519, 519, 3, 2, Data::small_integers, Sets::same_set_kept, Weights::zero_one, {1, 6}, 1},
    };
    unsigned seed = 9000;
    for (const Shape &s : shapes) {
        Case c{seed++, s.n_train, s.n_test, s.variables, s.class_count, s.data, s.sets,
               s.weights, s.k_list, s.mode, 3, false, 0};
        run_series(c);
    }
}

// Runs that the index search takes, whichever variables a call switches
// on: selection-shaped series on a training set against itself, and test
// sets against training sets of 50,000 records; heavy ties from small
// integers, k beyond the ties, general weights, the level-2 messages of
// every record and costs, class weights and confusion, all accounted in
// record order after the search's own order.
TEST_P(Differential, IndexRunsMatchTheReference)
{
    const Case cases[] = {
        {9500, 4500, 4500, 3, 3, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {1, 3, 5, 7, 9}, 1, 2, true, 3},
        {9501, 6100, 6100, 5, 3, Data::continuous, Sets::leave_one_out, Weights::zero_one, {1, 3, 5, 7, 9}, 1, 1, false, 0},
        {9502, 50000, 2100, 3, 4, Data::small_integers, Sets::separate_test_set, Weights::positive, {1, 40}, 1, 1, true, 0},
        {9503, 20000, 2100, 2, 2, Data::continuous, Sets::separate_test_set, Weights::positive, {3, 9, 30}, 1, 1, false, 3},
        {9504, 4200, 4200, 3, 3, Data::mixed, Sets::leave_one_out_separate, Weights::positive, {2, 25}, 1, 2, true, 0},
        {9505, 4200, 4200, 2, 2, Data::small_integers, Sets::same_set_kept, Weights::zero_one, {1, 6}, 1, 2, false, 0},
    };
    for (const Case &c : cases) {
        for (uint32_t used = 1; used <= static_cast<uint32_t>(c.variables); used++)
            ASSERT_TRUE(quorbel::index_search_pays(used, c.n_train, c.n_test))
                << "the case of seed " << c.seed << " no longer takes the index";
        run_series(c);
    }
}

// Wide data: a few dozen records and hundreds to thousands of variables,
// of which a run uses a handful, as in a selection search over gene
// expression.  Each series starts from a few variables in use and adds
// one per call, like the accepted steps of a forward search, and each
// call is made twice: with the engine's own list of variables in use and
// with the list the search would hand it, switched from the model's.
TEST_P(Differential, WideRunsMatchTheReference)
{
    struct Shape {
        int n_train, n_test, variables, class_count;
        Data data;
        Sets sets;
        int first_in_use;
        std::vector<int32_t> k_list;
        int mode;
        int verbosity;
    };
    const Shape shapes[] = {
        {72, 72, 7129, 2, Data::continuous, Sets::leave_one_out, 1, {1, 3, 5}, 1, 0},
        {60, 60, 3000, 3, Data::small_integers, Sets::leave_one_out, 2, {1, 3, 5, 7, 9}, 1, 0},
        {40, 40, 300, 2, Data::small_integers, Sets::leave_one_out, 3, {1, 4}, 2, 0},
        {97, 31, 1200, 4, Data::mixed, Sets::separate_test_set, 2, {1, 3, 5, 7, 9}, 1, 3},
        {50, 50, 800, 2, Data::specials, Sets::leave_one_out, 4, {2, 6}, 1, 0},
        {31, 31, 500, 2, Data::small_integers, Sets::same_set_kept, 1, {1, 6}, 2, 7},
        {100, 100, 2000, 3, Data::continuous, Sets::leave_one_out_separate, 2, {1, 40}, 1, 0},
    };
    unsigned seed = 9700;
    for (const Shape &s : shapes) {
        const Case c{seed++, s.n_train, s.n_test, s.variables, s.class_count, s.data, s.sets,
                     Weights::zero_one, s.k_list, s.mode, 4, s.sets == Sets::separate_test_set,
                     s.verbosity};
        SCOPED_TRACE(c.describe());
        Lockstep both(c);
        std::mt19937 gen(c.seed);
        std::uniform_int_distribution<int> column(1, c.variables);
        std::vector<double> w(c.variables + 1, 0.0);
        for (int i = 0; i < s.first_in_use; i++) w[column(gen)] = 1.0;
        std::vector<uint32_t> model(w.size()), candidate(w.size() + 1);
        for (int call = 0; call < c.series; call++) {
            const quorbel::VariablesInUse in_model{
                model.data(), quorbel::list_variables_in_use(w.data(), w.size(), model.data())};
            const uint32_t switched = static_cast<uint32_t>(column(gen));
            const quorbel::VariablesInUse listed{
                candidate.data(),
                quorbel::switch_variable_in_use(in_model, switched, 1.0, candidate.data())};
            w[switched] = 1.0;
            OwnedMatrix weights = weight_matrix(w);
            both.call(call == 0 ? c.mode : 3, weights.get());
            both.call(3, weights.get(), &listed);
            if (testing::Test::HasFailure()) break;
        }
        both.release();
        if (testing::Test::HasFailure()) break;
    }
}

// Runs of few pairs, which the scan of small sets takes on one thread:
// heavy ties from small integers and integer grids (one variable in use
// among them), a k whose list reaches past the training records, k = the
// candidates of leave-one-out, k = the training records under
// leave-one-out (every list one short of the largest k), separate test
// sets larger and smaller than the training set, leave-one-out against a
// separate set, general weights, costs, class weights and confusion,
// level-2 messages, and the vote shares of every other call.
TEST_P(Differential, SmallSetRunsMatchTheReference)
{
    const Case cases[] = {
        {9800, 72, 72, 6, 2, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {1, 3, 5}, 1, 4, true, 0},
        {9801, 72, 72, 1, 3, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {1, 3, 5, 7, 9}, 1, 3, false, 3},
        {9802, 40, 40, 4, 2, Data::small_integers, Sets::same_set_kept, Weights::zero_one, {1, 6}, 1, 3, true, 0},
        {9803, 30, 50, 5, 3, Data::mixed, Sets::separate_test_set, Weights::positive, {2, 25}, 1, 3, true, 3},
        {9804, 12, 12, 3, 2, Data::continuous, Sets::leave_one_out, Weights::all_positive, {11, 1}, 1, 2, false, 0},
        {9805, 100, 100, 9, 4, Data::continuous, Sets::leave_one_out_separate, Weights::positive, {1, 3, 5, 7, 9}, 1, 3, true, 0},
        {9806, 64, 64, 8, 3, Data::integer_grid, Sets::leave_one_out, Weights::positive, {1, 3, 5}, 1, 3, true, 3},
        {9807, 100, 90, 24, 2, Data::continuous, Sets::separate_test_set, Weights::all_positive, {1, 9, 30}, 1, 2, false, 0},
        {9808, 9, 140, 2, 2, Data::small_integers, Sets::separate_test_set, Weights::zero_one, {1, 4, 9}, 1, 3, true, 0},
        {9809, 53, 53, 7, 3, Data::low_dimensional, Sets::leave_one_out, Weights::all_positive, {1, 13, 29}, 1, 2, false, 0},
        {9810, 14, 14, 3, 3, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {14, 2, 7}, 1, 4, false, 0},
    };
    for (const Case &c : cases) {
        const uint64_t before = quorbel::small_set_runs;
        run_series(c);
        if (GetParam() == 1) {
            EXPECT_GT(quorbel::small_set_runs, before)
                << "the case of seed " << c.seed << " no longer takes the scan of small sets";
        }
        if (testing::Test::HasFailure()) break;
    }
}

// Switching a column of the model's list: put in or taken out in column
// order, the class column never listed, a column already in place left so.
TEST(VariablesInUse, SwitchingAColumnKeepsTheListInColumnOrder)
{
    struct Row {
        std::vector<uint32_t> model;
        uint32_t column;
        double weight;
        std::vector<uint32_t> want;
    };
    const Row rows[] = {
        {{}, 4, 1.0, {4}},
        {{2, 7}, 4, 1.0, {2, 4, 7}},
        {{2, 7}, 9, 0.5, {2, 7, 9}},
        {{2, 7}, 1, -1.0, {1, 2, 7}},
        {{2, 4, 7}, 4, 0.0, {2, 7}},
        {{2, 4, 7}, 4, 1.0, {2, 4, 7}},
        {{2, 7}, 5, 0.0, {2, 7}},
        {{2, 7}, 0, 1.0, {2, 7}},
        {{3}, 3, std::numeric_limits<double>::quiet_NaN(), {3}},
    };
    for (const Row &r : rows) {
        std::vector<uint32_t> got(r.model.size() + 1);
        const quorbel::VariablesInUse from{r.model.data(), static_cast<uint32_t>(r.model.size())};
        got.resize(quorbel::switch_variable_in_use(from, r.column, r.weight, got.data()));
        EXPECT_EQ(got, r.want) << "column " << r.column << " to " << r.weight;
    }
    const double w[] = {1.0, 0.0, -0.0, 2.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0};
    std::vector<uint32_t> listed(7);
    listed.resize(quorbel::list_variables_in_use(w, 7, listed.data()));
    EXPECT_EQ(listed, (std::vector<uint32_t>{3, 4, 6}));
}

}  // namespace

namespace {

// Runs on 9 to 30 variables in use: correlated, low-dimensional data, where
// the index search pays by the sample of its searches, and integer grids
// full of ties, for a training set against itself and for test sets
// against 50,000 training records; each call switches variables anew.
TEST_P(Differential, ManyVariablesOnStructuredDataMatchTheReference)
{
    const Case cases[] = {
        {9600, 11000, 11000, 9, 3, Data::low_dimensional, Sets::leave_one_out, Weights::all_positive, {1, 3, 5, 7, 9}, 1, 1, false, 0},
        {9601, 11000, 11000, 12, 4, Data::integer_grid, Sets::leave_one_out, Weights::positive, {1, 3, 5}, 1, 1, true, 3},
        {9602, 50000, 600, 16, 3, Data::integer_grid, Sets::separate_test_set, Weights::positive, {1, 9, 30}, 1, 1, false, 0},
        {9603, 4000, 5600, 30, 3, Data::low_dimensional, Sets::separate_test_set, Weights::all_positive, {2, 5}, 1, 1, true, 0},
        {9604, 4000, 5600, 12, 2, Data::integer_grid, Sets::separate_test_set, Weights::all_positive, {1, 3, 5, 7, 9}, 1, 1, false, 3},
        {9605, 3000, 3000, 30, 3, Data::continuous, Sets::leave_one_out, Weights::zero_one, {1, 3, 5, 7, 9}, 1, 2, false, 0},
        {9606, 2500, 2500, 20, 2, Data::integer_grid, Sets::leave_one_out_separate, Weights::positive, {1, 6}, 2, 2, false, 0},
    };
    for (const Case &c : cases) run_series(c);
}

}  // namespace

namespace {

// Runs through the distance filter, forced on whatever its bound's width:
// large offsets, huge and tiny scales, a far outlier, exact ties of small integers,
// near-ties in the last bits, weights from 2^-40 to 2^40, many variables
// and few, separate test sets (one with leave-one-out) and training sets
// against themselves (with leave-one-out and without), k beyond the ties.
// Each case must take the filter on every run.
TEST_P(Differential, FilteredRunsMatchTheReference)
{
    const Case cases[] = {
        {9900, 1500, 310, 20, 3, Data::continuous, Sets::separate_test_set, Weights::all_positive, {1, 3, 5, 7, 9}, 1, 2, true, 3},
        {9901, 900, 260, 12, 2, Data::offset, Sets::separate_test_set, Weights::positive, {1, 9, 30}, 1, 2, false, 0},
        {9902, 800, 210, 20, 3, Data::huge_scale, Sets::separate_test_set, Weights::spread, {2, 5}, 1, 2, false, 0},
        {9903, 800, 210, 16, 3, Data::tiny_scale, Sets::separate_test_set, Weights::all_positive, {1, 6}, 1, 2, false, 0},
        {9909, 800, 210, 16, 3, Data::vanishing_scale, Sets::separate_test_set, Weights::spread, {1, 6}, 1, 2, false, 0},
        {9918, 900, 260, 20, 3, Data::far_outlier, Sets::separate_test_set, Weights::all_positive, {1, 5, 30}, 1, 2, false, 0},
        {9919, 800, 800, 16, 2, Data::far_outlier, Sets::leave_one_out, Weights::spread, {1, 9}, 1, 2, false, 0},
        {9904, 1203, 300, 10, 4, Data::small_integers, Sets::separate_test_set, Weights::zero_one, {1, 3, 40}, 1, 3, true, 0},
        {9905, 700, 233, 9, 3, Data::last_bit_ties, Sets::separate_test_set, Weights::all_positive, {1, 3, 5, 7, 9}, 1, 2, false, 3},
        {9906, 650, 650, 24, 2, Data::last_bit_ties, Sets::leave_one_out_separate, Weights::spread, {1, 25}, 1, 2, false, 0},
        {9907, 1000, 157, 3, 2, Data::integer_grid, Sets::separate_test_set, Weights::positive, {1, 6}, 1, 2, false, 0},
        {9908, 2000, 130, 40, 3, Data::low_dimensional, Sets::separate_test_set, Weights::spread, {1, 9, 30}, 1, 1, false, 0},
        {9910, 1300, 1300, 20, 3, Data::continuous, Sets::leave_one_out, Weights::all_positive, {1, 3, 5, 7, 9}, 1, 2, false, 0},
        {9911, 900, 900, 12, 2, Data::last_bit_ties, Sets::leave_one_out, Weights::spread, {1, 25}, 1, 2, false, 3},
        {9912, 700, 700, 16, 3, Data::small_integers, Sets::same_set_kept, Weights::zero_one, {1, 6}, 1, 2, true, 0},
        {9913, 800, 800, 10, 2, Data::huge_scale, Sets::leave_one_out, Weights::positive, {2, 5}, 1, 2, false, 0},
        {9914, 800, 800, 10, 2, Data::tiny_scale, Sets::leave_one_out, Weights::all_positive, {1, 9}, 1, 2, false, 0},
        {9915, 600, 600, 14, 2, Data::offset, Sets::leave_one_out, Weights::positive, {1, 30}, 1, 2, false, 0},
        // Long lists, kept buffered, filled from the filter's survivors.
        {9916, 1500, 310, 20, 3, Data::continuous, Sets::separate_test_set, Weights::all_positive, {1, 100, 250}, 1, 2, false, 0},
        {9917, 900, 900, 20, 2, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {70, 300}, 1, 2, false, 0},
    };
    quorbel::distance_filter_choice = quorbel::FilterChoice::always;
    for (const Case &c : cases) {
        const uint64_t before = quorbel::distance_filter_runs;
        run_series(c);
        EXPECT_EQ(quorbel::distance_filter_runs - before, static_cast<uint64_t>(c.series))
            << "the case of seed " << c.seed << " does not take the distance filter on every run";
        if (testing::Test::HasFailure()) break;
    }
    quorbel::distance_filter_choice = quorbel::FilterChoice::by_cost;
}

}  // namespace

namespace {

// By its cost: a test set of 12 variables against 9,000 training records
// and a set of 5,000 on 8 against itself take the filter; the same test
// set on values of 1e-163, whose squares underflow (the bound then widens
// past any use), on 7 variables, and a set of 3,000 against itself, do
// not.
TEST_P(Differential, TheFilterIsTakenWhereItPaysAndItsBoundIsTight)
{
    struct Row {
        Case c;
        bool filtered;
    };
    const Row rows[] = {
        {{9920, 9000, 64, 12, 3, Data::continuous, Sets::separate_test_set, Weights::all_positive, {1, 5}, 1, 1, false, 0}, true},
        {{9921, 9000, 64, 12, 3, Data::vanishing_scale, Sets::separate_test_set, Weights::all_positive, {1, 5}, 1, 1, false, 0}, false},
        {{9922, 9000, 64, 7, 3, Data::continuous, Sets::separate_test_set, Weights::all_positive, {1, 5}, 1, 1, false, 0}, false},
        {{9923, 5000, 5000, 8, 3, Data::continuous, Sets::leave_one_out, Weights::all_positive, {1, 5}, 1, 1, false, 0}, true},
        {{9924, 3000, 3000, 8, 3, Data::continuous, Sets::leave_one_out, Weights::all_positive, {1, 5}, 1, 1, false, 0}, false},
    };
    for (const Row &r : rows) {
        const uint64_t before = quorbel::distance_filter_runs;
        run_series(r.c);
        EXPECT_EQ(quorbel::distance_filter_runs > before, r.filtered) << "the case of seed " << r.c.seed;
    }
}

// Long lists, whose nearest pairs the scans keep buffered: k in the
// hundreds and near the records, ties at the k-th distance far longer than
// the 15 slots behind it (small integers), lists that fill exactly (k of
// every candidate) and never fill (k of every training record), through
// the index search (few variables), the block scan (many), the scan of small sets and the
// record-by-record scan (general weights with specials), on a training
// set against itself and on test sets; the final list of each run (the
// last record's, every slot) included.
TEST_P(Differential, LongListsMatchTheReference)
{
    const Case cases[] = {
        {9900, 3100, 3100, 3, 3, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {1, 90, 300}, 1, 1, false, 0},
        {9902, 3300, 900, 3, 3, Data::integer_grid, Sets::separate_test_set, Weights::positive, {65, 400}, 1, 1, true, 0},
        {9903, 500, 500, 12, 3, Data::continuous, Sets::leave_one_out, Weights::positive, {1, 150, 500}, 1, 2, false, 0},
        {9904, 800, 800, 10, 2, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {80, 300}, 2, 2, true, 0},
        {9905, 600, 400, 11, 3, Data::mixed, Sets::separate_test_set, Weights::positive, {600, 66}, 1, 1, false, 0},
        {9906, 95, 95, 4, 2, Data::small_integers, Sets::leave_one_out, Weights::zero_one, {94, 70}, 1, 2, false, 0},
        {9907, 700, 700, 4, 3, Data::small_integers, Sets::leave_one_out, Weights::with_specials, {1, 200}, 1, 2, false, 0},
    };
    for (const Case &c : cases) {
        run_series(c);
        if (testing::Test::HasFailure()) break;
    }
}

}  // namespace
