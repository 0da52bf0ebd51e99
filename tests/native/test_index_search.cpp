// The index search's lists, record by record: against every pair sorted by
// (distance, record index) through the plain kernel, on data of many equal
// points (small integers, duplicated records, a constant variable, a single
// variable) and continuous data, with and without leave-one-out, for test
// sets and general positive weights; and, on sets of 50,000 records and
// more, against the block scan's lists of every record.
#include "nn/block_scan/block_scan.h"
#include "nn/index_search/index_search.h"
#include "nn/pool/cancellation.h"
#include "quorbel.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace quorbel;
using namespace quorbel_test;

// small_integers: 0 .. 3, a few points with many records each; lattice:
// 0 .. 15, many points at equal distances, in many leaves; wide_lattice:
// some 4096 points in all, few records at each of the equal distances;
// ordered: the record index written in base 64, one digit per variable,
// so that records farther along a variable also come later in index
// order, and ties on both sides of a record lie in different leaves.
enum class Values {
    small_integers,
    lattice,
    wide_lattice,
    ordered,
    continuous,
    duplicated,
    constant_first
};

struct Shape {
    unsigned seed;
    int n_train;
    int n_test;  // 0: the training set against itself
    int variables;
    Values values;
    bool leave_one_out;
    bool general_weights;  // positive weights other than 1, some variables off
    std::vector<int32_t> k_list;

    std::string describe() const
    {
        std::ostringstream s;
        s << "seed " << seed << ", " << n_train << " train, " << n_test << " test, " << variables
          << " variables, values " << static_cast<int>(values) << ", leave-one-out "
          << leave_one_out << ", general weights " << general_weights << ", k";
        for (int32_t k : k_list) s << ' ' << k;
        return s.str();
    }
};

std::vector<Record> shape_records(const Shape &s, unsigned seed, int count)
{
    std::vector<Record> records =
        random_records(seed, count, s.variables, 3, s.values != Values::continuous);
    if (s.values == Values::duplicated)  // runs of copies of a few records
        for (size_t r = 0; r < records.size(); r++) records[r].values = records[r / 37 * 37 % 11].values;
    if (s.values == Values::lattice || s.values == Values::wide_lattice) {
        std::mt19937 gen(seed);
        const int wide = s.variables == 1 ? 4095 : s.variables == 2 ? 63 : 15;
        std::uniform_int_distribution<int> value(0, s.values == Values::lattice ? 15 : wide);
        for (Record &r : records)
            for (double &x : r.values) x = value(gen);
    }
    if (s.values == Values::ordered)
        for (size_t r = 0; r < records.size(); r++) {
            size_t rest = r;
            for (int v = s.variables - 1; v >= 0; v--, rest /= 64) records[r].values[v] = rest % 64;
        }
    if (s.values == Values::constant_first)
        for (Record &r : records) r.values[0] = 2.0;
    return records;
}

std::vector<double> shape_weights(const Shape &s)
{
    std::vector<double> w(s.variables + 1, 1.0);
    w[0] = 0.0;
    if (!s.general_weights) return w;
    std::mt19937 gen(s.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int v = 1; v <= s.variables; v++) w[v] = unit(gen) < 0.3 ? 0.0 : 0.01 + 4.0 * unit(gen);
    if (std::count(w.begin() + 1, w.end(), 0.0) == s.variables) w[1] = 0.7;
    return w;
}

// A run's sets and list shape, as the engine would give them to a scan.
struct Fixture {
    OwnedMatrix train, test, weights;
    std::vector<int32_t> k_list;
    ListScanInput input{};
    std::vector<uint32_t> in_use;
    uint32_t used = 0;

    explicit Fixture(const Shape &s) : k_list(s.k_list)
    {
        train = record_matrix(shape_records(s, s.seed + 1, s.n_train));
        if (s.n_test > 0) test = record_matrix(shape_records(s, s.seed + 2, s.n_test));
        weights = weight_matrix(shape_weights(s));
        const int largest = *std::max_element(k_list.begin(), k_list.end());
        in_use.resize(train->nrow);
        const VariablesInUse listed{in_use.data(),
                                    list_variables_in_use(weights->data, train->nrow, in_use.data())};
        input = ListScanInput{train.get(),  test_set(), weights->data, weights->ncol,
                              k_list.data(), static_cast<int>(k_list.size()), largest + 15,
                              s.leave_one_out, nullptr, listed};
    }

    Matrix *test_set() const { return test ? test.get() : train.get(); }
};

// A shape's run with its index search open.
struct Searched : Fixture {
    IndexSearch search;
    bool opened;

    explicit Searched(const Shape &s) : Fixture(s)
    {
        opened = suits_list_scan(input, used) && open_index_search(search, input, used);
    }
    ~Searched() { close_index_search(search); }
};

// A run's list of one test record: list_length slots.
struct SlotList {
    std::vector<double> distances;
    std::vector<int32_t> records, classes;

    explicit SlotList(int length) : distances(length), records(length), classes(length) {}
    bool operator==(const SlotList &o) const
    {
        return memcmp(distances.data(), o.distances.data(), distances.size() * sizeof(double)) == 0 &&
               records == o.records && classes == o.classes;
    }
};

std::ostream &operator<<(std::ostream &out, const SlotList &list)
{
    for (size_t s = 0; s < list.records.size(); s++)
        out << " (" << list.distances[s] << ", " << list.records[s] << ")";
    return out;
}

// What every list must hold: of all candidates sorted by (distance, record
// index), the first `kept`, then those at exactly the kept-th distance up
// to the list's end, then empty slots.
SlotList expected_list(const Fixture &f, uint32_t j)
{
    const Matrix *train = f.train.get();
    std::vector<std::pair<double, int32_t>> pairs;
    for (uint32_t l = 0; l < train->ncol; l++) {
        if (f.input.leave_one_out && l == j) continue;
        pairs.emplace_back(c_transposed_euclidean(train, l, f.test_set(), j, f.weights->data, -1.0),
                           static_cast<int32_t>(l));
    }
    const size_t kept = nearest_kept(f.input), length = f.input.list_length;
    std::partial_sort(pairs.begin(), pairs.begin() + std::min(length, pairs.size()), pairs.end());
    size_t held = std::min(kept, pairs.size());
    if (held == kept)
        while (held < length && held < pairs.size() && pairs[held].first == pairs[kept - 1].first) held++;
    SlotList list(length);
    for (size_t s = 0; s < length; s++) {
        list.distances[s] = s < held ? pairs[s].first : -1.0;
        list.records[s] = s < held ? pairs[s].second : -1;
        list.classes[s] = s < held ? static_cast<int32_t>(train->data[pairs[s].second]) : -1;
    }
    return list;
}

// The index's list of the last record searched; a long list, which is
// written as its votes read it (the kept pairs in no whole order), with
// its kept pairs put in order.
SlotList index_list(const IndexSearch &search, int length)
{
    SlotList list(length);
    write_index_list(search, list.distances.data(), list.records.data(), list.classes.data());
    if (!buffered(search.shape)) return list;
    std::vector<std::tuple<double, int32_t, int32_t>> kept;
    for (uint32_t s = 0; s < search.shape.kept && list.records[s] >= 0; s++)
        kept.emplace_back(list.distances[s], list.records[s], list.classes[s]);
    std::sort(kept.begin(), kept.end());
    for (size_t s = 0; s < kept.size(); s++)
        std::tie(list.distances[s], list.records[s], list.classes[s]) = kept[s];
    return list;
}

TEST(IndexSearch, ListsHoldTheFirstPairsInOrder)
{
    const std::vector<Shape> shapes = {
        {1, 2000, 0, 1, Values::small_integers, true, false, {1, 3, 5, 7, 9}},
        {2, 2000, 0, 2, Values::small_integers, true, false, {1, 3, 5, 7, 9}},
        {3, 1800, 0, 3, Values::duplicated, true, false, {1, 40}},
        {4, 1800, 0, 3, Values::constant_first, true, true, {2, 9}},
        {5, 1200, 0, 1, Values::constant_first, true, false, {5}},  // every record equal
        {6, 1600, 0, 5, Values::continuous, true, true, {1, 3, 5, 7, 9}},
        {7, 2000, 0, 2, Values::small_integers, false, false, {1, 3, 25}},  // itself at 0
        {8, 1800, 700, 4, Values::small_integers, false, true, {1, 9}},
        {9, 1800, 900, 2, Values::duplicated, false, false, {3, 60}},
        {10, 1500, 1500, 6, Values::continuous, true, true, {1, 4}},  // a separate set, j left out
        {11, 40, 0, 2, Values::small_integers, true, false, {40}},  // k of every record
        {12, 17, 5, 1, Values::continuous, false, false, {17, 1}},
        {13, 1, 3, 2, Values::continuous, false, false, {1}},
        {14, 2000, 0, 2, Values::lattice, true, false, {1, 3, 5, 7, 9}},
        {15, 1800, 0, 3, Values::lattice, true, false, {1, 9}},
        {16, 2000, 1000, 2, Values::lattice, false, true, {4, 30}},
        {17, 1500, 0, 2, Values::wide_lattice, true, false, {1, 3, 5, 7, 9}},
        {18, 2000, 600, 1, Values::wide_lattice, false, false, {2, 9}},
        {19, 1500, 0, 1, Values::wide_lattice, true, false, {1, 3, 5, 7, 9}},
        {20, 2000, 0, 2, Values::ordered, true, false, {1, 3, 5, 7, 9}},
        {21, 1200, 500, 1, Values::ordered, false, false, {2, 8}},
        // Long lists, buffered: ties at the k-th distance far past
        // the tail, k of every candidate, k of every training record.
        {22, 1800, 0, 2, Values::small_integers, true, false, {1, 100, 700}},
        {23, 1500, 0, 3, Values::lattice, true, false, {65, 300}},
        {24, 1300, 0, 2, Values::continuous, true, true, {1299}},
        {25, 1200, 400, 1, Values::wide_lattice, false, false, {1200, 90}},
        {26, 1500, 700, 3, Values::duplicated, false, true, {200}},
        // Wide leaves (leaf_width_for).
        {27, 1500, 0, 9, Values::continuous, true, true, {1, 3, 5, 7, 9}},
        {28, 1800, 700, 8, Values::small_integers, false, false, {2, 9}},
        {29, 1500, 0, 10, Values::duplicated, true, false, {1, 40}},
        // Wide leaves filling long buffered lists.
        {30, 1500, 0, 9, Values::continuous, true, false, {1, 100, 300}},
        {31, 1600, 500, 8, Values::small_integers, false, true, {80, 500}},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.describe());
        Searched f(s);
        ASSERT_TRUE(f.opened);
        for (uint32_t j = 0; j < f.test_set()->ncol; j++) {
            find_index_neighbours(f.search, j);
            ASSERT_EQ(index_list(f.search, f.input.list_length), expected_list(f, j))
                << "test record " << j;
        }
    }
}

// Every test record is visited once in the search's order.
TEST(IndexSearch, VisitOrderTakesEveryTestRecordOnce)
{
    const Shape shapes[] = {
        {21, 5000, 0, 3, Values::small_integers, true, false, {1}},
        {22, 3000, 4100, 2, Values::continuous, false, false, {1}},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.describe());
        Searched f(s);
        ASSERT_TRUE(f.opened);
        std::vector<uint32_t> order(f.search.visit_order, f.search.visit_order + f.test_set()->ncol);
        std::sort(order.begin(), order.end());
        for (uint32_t j = 0; j < order.size(); j++) ASSERT_EQ(order[j], j);
    }
}

// Sets too large for the pair-by-pair oracle: every record's list against
// the block scan's, itself checked against the reference engine.
TEST(IndexSearch, LargeSetsMatchTheBlockScanOnEveryRecord)
{
    const std::vector<Shape> shapes = {
        {31, 50000, 0, 1, Values::small_integers, true, false, {1, 3, 5, 7, 9}},
        {32, 30000, 0, 2, Values::duplicated, true, false, {1, 3, 30}},
        {33, 20000, 0, 3, Values::continuous, true, true, {1, 3, 5, 7, 9}},
        {34, 50000, 2000, 4, Values::small_integers, false, true, {2, 9}},
        {35, 20000, 0, 8, Values::continuous, true, false, {1, 3, 9}},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.describe());
        Searched f(s);
        ASSERT_TRUE(f.opened);
        BlockScan blocks;
        ASSERT_TRUE(open_block_scan(blocks, f.input));
        const uint32_t n_test = f.test_set()->ncol;
        const int length = f.input.list_length;
        for (uint32_t first = 0; first < n_test; first += chunk_rows) {
            const uint32_t rows = std::min(chunk_rows, n_test - first);
            scan_test_block(blocks, first, rows);
            for (uint32_t j = first; j < first + rows; j++) {
                SlotList want(length);
                write_run_list(blocks.lists, j, blocks.class_of_record, want.distances.data(),
                               want.records.data(), want.classes.data());
                find_index_neighbours(f.search, j);
                ASSERT_EQ(index_list(f.search, length), want) << "test record " << j;
            }
        }
        close_block_scan(blocks);
    }
}

// A walk that measures many points looks at a stop on the way, on the
// caller's thread asking the check itself, and a stop asked there ends
// the walk; the checks come at points of the work (every poll asks).
TEST(IndexSearch, ALongWalkAsksTheCheckOnTheWay)
{
    struct Watch {
        const IndexSearch *search = nullptr;
        int checks = 0, within_walk = 0;
        bool stop = false;
        static int check(void *context)
        {
            Watch &w = *static_cast<Watch *>(context);
            w.checks++;
            if (w.search != nullptr && w.search->list.counts[0] > 0) w.within_walk++;
            return w.stop ? 1 : 0;
        }
    };
    const Shape s{41, 90000, 0, 2, Values::continuous, true, false, {70000}};
    Fixture f(s);
    ASSERT_TRUE(suits_list_scan(f.input, f.used));
    Watch watch;
    PollSchedule schedule;
    PollHooks every_call;
    every_call.on_every_call = true;
    Cancellation cancel(Watch::check, &watch, nullptr, schedule, every_call);
    IndexSearch search;
    ASSERT_TRUE(open_index_search(search, f.input, f.used, 1, &cancel));
    watch.search = &search;
    find_index_neighbours(search, 0);
    const uint64_t whole_walk = search.points_measured;
    EXPECT_GT(watch.within_walk, 0);
    EXPECT_GE(search.list.counts[0], 70000u);
    watch.stop = true;
    find_index_neighbours(search, 0);
    EXPECT_TRUE(cancel.stopped());
    EXPECT_LT(search.points_measured - whole_walk, whole_walk);
    close_index_search(search);
}

}  // namespace
