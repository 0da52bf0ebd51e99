// The kept list of the scans of whole lists against every pair sorted by
// (distance, record index): short lists held in order and long ones
// buffered, tails of none to many slots, lists that never fill, that fill
// exactly and that see many times their length, distances of few values
// (ties far past the tail) and of many, offered in record order (as the
// block scan offers them) and in any order (as the index search does);
// and long lists written for the votes of a k list, which must find in
// them what they find in the whole order; and the selection that cuts
// long lists back, on arrangements that defeat its pivots.
#include "nn/lists/kept_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace quorbel;

struct Shape {
    uint32_t kept, tail_length, candidates;
    int distinct;  // distances 0 .. distinct - 1 (0: continuous)
    bool in_record_order;
};

// The list written from a kept list offered the pairs in `order`.
struct Written {
    std::vector<double> distances;
    std::vector<int32_t> records, classes;
};

Written kept_list_of(const Shape &s, const std::vector<double> &d, const std::vector<int32_t> &order,
                     const std::vector<int32_t> *k_list = nullptr)
{
    const KeptShape shape = k_list != nullptr ? kept_shape(s.kept, s.tail_length, k_list->data(),
                                                           static_cast<int>(k_list->size()))
                                              : kept_shape(s.kept, s.tail_length);
    std::vector<unsigned char> room(kept_list_bytes(shape) + 8);
    const KeptList list = kept_list_at(shape, room.data());
    empty_kept_list(list);
    for (int32_t r : order) {
        const bool admitted = admits_pair(shape, list, d[r], r);
        const std::vector<unsigned char> before = room;
        offer_pair(shape, list, d[r], r);
        EXPECT_EQ(admitted, before != room) << "record " << r << " at " << d[r];
    }
    const uint32_t length = s.kept + s.tail_length;
    Written w{std::vector<double>(length), std::vector<int32_t>(length), std::vector<int32_t>(length)};
    write_kept_list(shape, list, [](int32_t r) { return r % 3; }, length, w.distances.data(),
                    w.records.data(), w.classes.data());
    return w;
}

// The first kept pairs in order, then those at exactly the kept-th
// distance up to the list's end, then empty slots.
Written expected_list(const Shape &s, const std::vector<double> &d)
{
    std::vector<std::pair<double, int32_t>> pairs;
    for (uint32_t r = 0; r < d.size(); r++) pairs.emplace_back(d[r], static_cast<int32_t>(r));
    std::sort(pairs.begin(), pairs.end());
    const uint32_t length = s.kept + s.tail_length;
    size_t held = std::min<size_t>(s.kept, pairs.size());
    if (held == s.kept)
        while (held < length && held < pairs.size() && pairs[held].first == pairs[s.kept - 1].first) held++;
    Written w{std::vector<double>(length, -1.0), std::vector<int32_t>(length, -1),
              std::vector<int32_t>(length, -1)};
    for (size_t u = 0; u < held; u++) {
        w.distances[u] = pairs[u].first;
        w.records[u] = pairs[u].second;
        w.classes[u] = pairs[u].second % 3;
    }
    return w;
}

// A shape's distances, one per candidate record, and the order of their
// offers.
struct Offers {
    std::vector<double> distances;
    std::vector<int32_t> order;
};

Offers random_offers(const Shape &s, unsigned seed)
{
    std::mt19937 gen(seed);
    Offers o{std::vector<double>(s.candidates), std::vector<int32_t>(s.candidates)};
    std::uniform_int_distribution<int> value(0, s.distinct > 0 ? s.distinct - 1 : 0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (double &x : o.distances) x = s.distinct > 0 ? value(gen) : unit(gen);
    for (uint32_t r = 0; r < s.candidates; r++) o.order[r] = static_cast<int32_t>(r);
    if (!s.in_record_order) std::shuffle(o.order.begin(), o.order.end(), gen);
    return o;
}

TEST(KeptList, HoldsTheFirstPairsOfTheOrderWhateverTheOrderOfOffers)
{
    const Shape shapes[] = {
        {1, 15, 200, 0, true},     {1, 15, 200, 3, false},   {5, 15, 4, 0, false},
        {9, 15, 9, 2, true},       {9, 15, 300, 4, true},    {9, 15, 300, 4, false},
        {64, 15, 900, 0, true},    {64, 15, 900, 6, false},  {65, 15, 900, 6, true},
        {65, 15, 900, 0, false},   {65, 15, 64, 0, false},   {65, 15, 65, 5, true},
        {300, 15, 5000, 9, true},  {300, 15, 5000, 9, false}, {300, 15, 5000, 0, false},
        {300, 0, 3000, 7, false},  {300, 0, 3000, 7, true},  {40, 0, 500, 3, false},
        {200, 40, 2000, 5, false}, {1000, 15, 1010, 2, false}, {1000, 15, 20000, 40, true},
    };
    unsigned seed = 1;
    for (const Shape &s : shapes) {
        SCOPED_TRACE(testing::Message() << "kept " << s.kept << ", tail " << s.tail_length << ", "
                                        << s.candidates << " candidates, " << s.distinct
                                        << " distinct, in record order " << s.in_record_order);
        const Offers offers = random_offers(s, seed++);
        const std::vector<double> &d = offers.distances;
        const std::vector<int32_t> &order = offers.order;
        const Written got = kept_list_of(s, d, order), want = expected_list(s, d);
        EXPECT_EQ(0, std::memcmp(got.distances.data(), want.distances.data(), want.distances.size() * sizeof(double)));
        EXPECT_EQ(got.records, want.records);
        EXPECT_EQ(got.classes, want.classes);
    }
}

// Written for the votes of a k list, a long list holds for each k what
// the vote reads in the whole order: the same first k records (in any
// order), the k-th pair in slot k - 1, and behind it as many pairs at its
// distance; slot 0 holds the nearest.  k lists sorted or not, with
// repeats, a k past the pairs of a list that never fills, and more
// distinct k than the selections serve (the whole order then).
TEST(KeptList, LongListsWrittenForTheirVotesReadAsTheWholeOrder)
{
    struct Row {
        Shape shape;
        std::vector<int32_t> k_list;
    };
    const Row rows[] = {
        {{300, 15, 5000, 9, false}, {300}},
        {{300, 15, 5000, 9, true}, {1, 300}},
        {{300, 15, 5000, 0, false}, {3, 50, 300}},
        {{120, 15, 3000, 4, false}, {120, 7, 7, 100}},
        {{500, 15, 400, 3, false}, {10, 500, 450}},
        {{200, 15, 4000, 6, false}, {2, 4, 6, 8, 10, 12, 14, 16, 18, 200}},
        {{65, 0, 2000, 5, true}, {5, 65}},
    };
    unsigned seed = 100;
    for (const Row &row : rows) {
        const Shape &s = row.shape;
        SCOPED_TRACE(testing::Message() << "kept " << s.kept << ", " << s.candidates << " candidates, "
                                        << s.distinct << " distinct, " << row.k_list.size() << " k");
        const Offers offers = random_offers(s, seed++);
        const std::vector<double> &d = offers.distances;
        const std::vector<int32_t> &order = offers.order;
        const Written got = kept_list_of(s, d, order, &row.k_list), want = expected_list(s, d);
        const size_t length = want.records.size();
        const auto ties_behind = [length](const Written &w, size_t k) {
            size_t end = k;
            while (end < length && w.distances[end] == w.distances[k - 1]) end++;
            return end - k;
        };
        EXPECT_EQ(got.records[0], want.records[0]);
        for (int32_t k : row.k_list) {
            const size_t first = std::min<size_t>(k, std::min<size_t>(s.kept, s.candidates));
            std::vector<int32_t> got_first(got.records.begin(), got.records.begin() + first);
            std::vector<int32_t> want_first(want.records.begin(), want.records.begin() + first);
            std::sort(got_first.begin(), got_first.end());
            std::sort(want_first.begin(), want_first.end());
            EXPECT_EQ(got_first, want_first) << "k " << k;
            EXPECT_EQ(got.records[first - 1], want.records[first - 1]) << "k " << k;
            EXPECT_EQ(got.distances[first - 1], want.distances[first - 1]) << "k " << k;
            EXPECT_EQ(ties_behind(got, first), ties_behind(want, first)) << "k " << k;
        }
    }
}

// A selection puts in slot nth the pair the whole order puts there, the
// pairs before it before it and those after after it, and moves no pair
// outside its range: on ranges of every length its paths take (sorted by
// insertion, a middle pivot, sampled pivots), nth at either end and
// within, and arrangements sorted, reversed, in organ pipes, at one
// distance throughout (the records decide), of few distances and random.
TEST(KeptList, SelectionFindsThePairOfTheWholeOrder)
{
    enum Arrangement { sorted, reversed, organ_pipe, one_distance, few_distances, random_distances };
    std::mt19937 gen(7);
    for (const uint32_t length : {17u, 59u, 60u, 1500u, 6000u})
        for (const Arrangement a : {sorted, reversed, organ_pipe, one_distance, few_distances, random_distances})
            for (const double at : {0.0, 0.02, 0.5, 2.0 / 3.0, 0.999, 1.0}) {
                const uint32_t begin = 3, end = begin + length;
                const uint32_t nth = begin + std::min(length - 1, static_cast<uint32_t>(at * length));
                SCOPED_TRACE(testing::Message() << length << " pairs, arrangement " << a << ", nth " << nth);
                std::vector<double> d(end + 2, -5.0);
                std::vector<int32_t> r(end + 2, -5);
                for (uint32_t s = begin; s < end; s++) {
                    const uint32_t u = s - begin;
                    r[s] = static_cast<int32_t>(a == one_distance ? length - u : (u * 7919) % length);
                    d[s] = a == sorted         ? u
                           : a == reversed     ? length - u
                           : a == organ_pipe   ? std::min(u, length - u)
                           : a == one_distance ? 1.0
                           : a == few_distances ? double(gen() % 3)
                                                : std::uniform_real_distribution<double>(0, 1)(gen);
                }
                std::vector<std::pair<double, int32_t>> whole;
                for (uint32_t s = begin; s < end; s++) whole.emplace_back(d[s], r[s]);
                std::sort(whole.begin(), whole.end());
                select_pair(d.data(), r.data(), begin, nth, end);
                const std::pair<double, int32_t> pivot{d[nth], r[nth]};
                EXPECT_EQ(pivot, whole[nth - begin]);
                std::vector<std::pair<double, int32_t>> after;
                for (uint32_t s = begin; s < end; s++) {
                    after.emplace_back(d[s], r[s]);
                    if (s < nth) {
                        EXPECT_LT(after.back(), pivot) << "slot " << s;
                    } else if (s > nth) {
                        EXPECT_GT(after.back(), pivot) << "slot " << s;
                    }
                }
                std::sort(after.begin(), after.end());
                EXPECT_EQ(after, whole);
                for (uint32_t s : {0u, 1u, 2u, end, end + 1}) EXPECT_EQ(r[s], -5) << "slot " << s;
            }
}

}  // namespace
