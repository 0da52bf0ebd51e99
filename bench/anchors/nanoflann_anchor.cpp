// nanoflann's side of the anchors: a kd-tree of the given leaf size over
// the training records (built on one thread, as this version builds; its
// dimension fixed at compile time for the anchors' shapes, as a user who
// knows it would), then
// every test record's k nearest (k + 1 under leave-one-out, the record
// itself dropped) on the given threads, and their majority vote; timed from
// the points in nanoflann's layout to the last vote.
//   nanoflann_anchor DIR THREADS LEAF_SIZE
#include "anchor_data.h"

#include <nanoflann.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The points record by record, as nanoflann reads them.
struct PointCloud {
    uint32_t n, dims;
    std::vector<double> xs;
    size_t kdtree_get_point_count() const { return n; }
    double kdtree_get_pt(size_t i, size_t d) const { return xs[i * dims + d]; }
    template <class Box>
    bool kdtree_get_bbox(Box &) const { return false; }
};

std::vector<double> by_record(const std::vector<double> &x, uint32_t n, uint32_t dims)
{
    std::vector<double> out(size_t(n) * dims);
    for (uint32_t d = 0; d < dims; d++)
        for (uint32_t i = 0; i < n; i++) out[size_t(i) * dims + d] = x[size_t(d) * n + i];
    return out;
}

template <int dims>
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Adaptor<double, PointCloud>, PointCloud, dims, uint32_t>;

template <int dims>
int search(const AnchorShape &s, unsigned threads, size_t leaf)
{
    PointCloud cloud{s.n_train, s.variables, by_record(s.train_x, s.n_train, s.variables)};
    const std::vector<double> queries =
        s.leave_one_out ? cloud.xs : by_record(s.test_x, s.n_test, s.variables);
    const std::vector<int32_t> &truth = s.query_y();
    const auto start = std::chrono::steady_clock::now();
    Tree<dims> tree(static_cast<int>(s.variables), cloud, nanoflann::KDTreeSingleIndexAdaptorParams(leaf));
    tree.buildIndex();
    const uint32_t wanted = s.k + (s.leave_one_out ? 1 : 0);
    std::atomic<uint32_t> next{0}, wrong{0};
    auto work = [&] {
        std::vector<uint32_t> found(wanted), votes(s.classes);
        std::vector<double> distances(wanted);
        uint32_t own_wrong = 0;
        for (uint32_t j; (j = next.fetch_add(1)) < s.n_test;) {
            const size_t got = tree.knnSearch(&queries[size_t(j) * s.variables], wanted, found.data(), distances.data());
            std::fill(votes.begin(), votes.end(), 0u);
            uint32_t counted = 0;
            for (size_t i = 0; i < got && counted < s.k; i++) {
                if (s.leave_one_out && found[i] == j) continue;
                votes[s.train_y[found[i]]]++;
                counted++;
            }
            own_wrong += majority(votes) != truth[j];
        }
        wrong += own_wrong;
    };
    std::vector<std::thread> others;
    for (unsigned t = 1; t < threads; t++) others.emplace_back(work);
    work();
    for (std::thread &t : others) t.join();
    report(seconds_since(start), double(wrong) / s.n_test);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: nanoflann_anchor DIR THREADS LEAF_SIZE\n");
        return 2;
    }
    const AnchorShape s = read_shape(argv[1]);
    const unsigned threads = static_cast<unsigned>(std::max(1, atoi(argv[2])));
    const size_t leaf = static_cast<size_t>(atoi(argv[3]));
    switch (s.variables) {
    case 5: return search<5>(s, threads, leaf);
    case 10: return search<10>(s, threads, leaf);
    case 16: return search<16>(s, threads, leaf);
    default: return search<-1>(s, threads, leaf);
    }
}
