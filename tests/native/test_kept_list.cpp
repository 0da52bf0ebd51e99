// The kept list of the scans of whole lists against every pair sorted by
// (distance, record index): short lists held in order and long ones held
// as a heap, tails of none to many slots, lists that never fill, that fill
// exactly and that see many times their length, distances of few values
// (ties far past the tail) and of many, offered in record order (as the
// block scan offers them) and in any order (as the index search does).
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

Written kept_list_of(const Shape &s, const std::vector<double> &d, const std::vector<int32_t> &order)
{
    const KeptShape shape = kept_shape(s.kept, s.tail_length);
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
        std::mt19937 gen(seed++);
        std::vector<double> d(s.candidates);
        std::uniform_int_distribution<int> value(0, s.distinct > 0 ? s.distinct - 1 : 0);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (double &x : d) x = s.distinct > 0 ? value(gen) : unit(gen);
        std::vector<int32_t> order(s.candidates);
        for (uint32_t r = 0; r < s.candidates; r++) order[r] = static_cast<int32_t>(r);
        if (!s.in_record_order) std::shuffle(order.begin(), order.end(), gen);
        const Written got = kept_list_of(s, d, order), want = expected_list(s, d);
        EXPECT_EQ(0, std::memcmp(got.distances.data(), want.distances.data(), want.distances.size() * sizeof(double)));
        EXPECT_EQ(got.records, want.records);
        EXPECT_EQ(got.classes, want.classes);
    }
}

}  // namespace
