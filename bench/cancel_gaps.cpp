// How soon a run can be stopped, phase by phase: one classification run of
// a generated training set against itself (leave-one-out), with a
// cancellation check that records when the engine calls it.  Without a
// stop, the longest wait between two calls of the check (and from the
// run's start to the first, and from the last to the run's end) bounds how
// long Ctrl-C waits in any phase; with a stop asked for STOP seconds into
// the run, the time from the request to the run's return is what a user
// sees.
//   cancel_gaps RECORDS VARIABLES THREADS [MODE [STOP [K]]]
// MODE 1 is a plain run, 2 a run that fills the difference cache first;
// STOP below 0 asks for none; K, when given, is the run's one k (long
// lists) in place of k = 1, 3, 5, 7, 9.  The first five variables are
// shifted by class, the rest noise.
#include "nn/nn.h"
#include "quorbel.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
    Clock::time_point start;
    double stop_at = -1.0;  // seconds into the run; below 0, never
    std::vector<double> calls;  // seconds into the run
    double stopped_at = -1.0;

    double now() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    static int check(void *context)
    {
        Probe &p = *static_cast<Probe *>(context);
        const double t = p.now();
        p.calls.push_back(t);
        if (p.stop_at < 0.0 || t < p.stop_at) return 0;
        if (p.stopped_at < 0.0) p.stopped_at = t;
        return 1;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: cancel_gaps RECORDS VARIABLES THREADS [MODE [STOP [K]]]\n");
        return 2;
    }
    const uint32_t n = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
    const uint32_t p = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    const int threads = atoi(argv[3]);
    const int mode = argc > 4 ? atoi(argv[4]) : 1;
    const double stop = argc > 5 ? atof(argv[5]) : -1.0;
    const int32_t k = argc > 6 ? static_cast<int32_t>(atol(argv[6])) : 0;

    Matrix *train = make_matrix(p + 1, n, "Training set", STORAGE_REGULAR, ALLOC_ELEMENTS);
    Matrix *weights = make_matrix(1, p + 1, "Weights", STORAGE_REGULAR, ALLOC_ELEMENTS);
    if (train == nullptr || weights == nullptr) return 1;
    std::mt19937 gen(21);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (uint32_t j = 0; j < n; j++) {
        const int y = static_cast<int>(gen() % 3);
        train->data[j] = y;
        for (uint32_t v = 1; v <= p; v++)
            train->data[static_cast<size_t>(v) * n + j] = normal(gen) + (v <= 5 ? 1.0 * y : 0.0);
    }
    for (uint32_t v = 1; v <= p; v++) weights->data[v] = 1.0;
    int32_t k_list[] = {1, 3, 5, 7, 9};
    const int k_count = k > 0 ? 1 : 5;
    if (k > 0) k_list[0] = k;
    double rates[5] = {0};

    quorbel_set_threads(threads);
    Probe probe;
    probe.stop_at = stop;
    quorbel_set_cancel_check(Probe::check, &probe);
    probe.start = Clock::now();
    const int status = do_nn(mode, 1, train, train, weights, k_list, k_count, 1, 3, nullptr, nullptr,
                             rates, nullptr, 0, nullptr, 0, nullptr);
    const double ended = probe.now();
    do_nn(0, 0, train, train, weights, k_list, k_count, 1, 3, nullptr, nullptr, rates, nullptr, 0,
          nullptr, 0, nullptr);
    const double released = probe.now();
    quorbel_set_cancel_check(nullptr, nullptr);

    double longest = 0.0, longest_from = 0.0, last = 0.0;
    for (double t : probe.calls) {
        if (t - last > longest) {
            longest = t - last;
            longest_from = last;
        }
        last = t;
    }
    if (ended - last > longest) {
        longest = ended - last;
        longest_from = last;
    }
    if (k > 0) printf("k = %d, ", k);
    printf("%u x %u, %d thread(s), mode %d: status %d, run %.3f s (release %.3f s), %zu checks, "
           "longest wait %.3f s from %.3f s",
           n, p, threads, mode, status, ended, released - ended, probe.calls.size(), longest,
           longest_from);
    if (stop >= 0.0)
        printf("; stop asked %.3f s, answered at %.3f s, returned %.3f s after the request",
               stop, probe.stopped_at, ended - stop);
    printf("\n");
    // Every wait of over a tenth of a second, to place the slow phases.
    last = 0.0;
    probe.calls.push_back(ended);
    for (double t : probe.calls) {
        if (t - last > 0.1) printf("  wait %.3f s from %.3f s\n", t - last, last);
        last = t;
    }
    free_matrix(train);
    free_matrix(weights);
    return 0;
}
