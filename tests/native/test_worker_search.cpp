// The selection stepped by a driver of worker processes: whatever the
// number of workers, the order in which their answers come, an answer
// handed twice, a batch given back unanswered (as by a lost worker) and
// the runs of the likely next step dealt ahead, it reaches the selection
// job's outcome and path bit for bit.
#include "entry/run_job.h"
#include "entry/search_observer.h"
#include "entry/search_parts.h"
#include "entry/worker_search.h"
#include "nn/nn.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace quorbel_test;

// Both ways of running a problem fill one of these, and the test compares them field by field. The
// values stay unrounded doubles, so a difference in the last bit shows up as a failure.
struct Outcome {
    std::vector<double> weights, rates;
    int32_t best_k = -1;
    int32_t scaled = -1;
    std::vector<std::vector<double>> steps;  // search, column, weight, rate, k of each step
    std::vector<std::vector<int32_t>> runs;  // each search's runs, in the order told
};

// The context is the address of the Outcome given to the observer, so that object must outlive the
// search. The integers are widened to double, which is exact for 32 bits, so a whole step compares
// as one vector.
void told_step(void *context, int32_t search, int32_t column, double weight, double rate, int32_t k)
{
    static_cast<Outcome *>(context)->steps.push_back({double(search), double(column), weight, rate, double(k)});
}

int told_run(void *context, int32_t search, int32_t column)
{
    auto &runs = static_cast<Outcome *>(context)->runs;
    // Searches are told by number, so the list grows to reach the number. If search 1 were told
    // first, runs[0] would exist and stay empty.
    if (runs.size() <= static_cast<size_t>(search)) runs.resize(search + 1);
    runs[search].push_back(column);
    return 0;
}

// Passed by value to job_outcome and worker_outcome, so whatever one of them does to the matrix or
// the options cannot reach the other.
struct Problem {
    std::vector<double> train;
    int32_t dim[2];
    std::vector<int32_t> k_list{1, 3, 5};
    int32_t class_count = 3;
    quorbel_run_options options = QUORBEL_RUN_OPTIONS_DEFAULTS;
};

// Gives the reference result: steps and runs arrive through the observer while the job runs, and
// the rest is copied from the job's buffers once it has returned.
Outcome job_outcome(Problem p)
{
    Outcome out;
    const quorbel_search_observer watcher{&out, told_run, told_step, nullptr};
    std::vector<double> weights(p.dim[1], 0.0), factors(p.dim[1], 1.0), rates(p.k_list.size());
    quorbel_run_data run{};
    run.train_data = p.train.data();
    run.train_dim[0] = p.dim[0];
    run.train_dim[1] = p.dim[1];
    run.class_count = p.class_count;
    run.k_list = p.k_list.data();
    run.k_count = static_cast<int32_t>(p.k_list.size());
    run.weights = weights.data();
    run.scale_factors = factors.data();
    run.error_rates = rates.data();
    run.observer = &watcher;
    quorbel_run_job(&run, &p.options);
    EXPECT_EQ(run.status, 0);
    out.weights = weights;
    out.rates = rates;
    out.best_k = run.best_k_index;
    // The job's flag is read only if scaling was asked for; otherwise 0 stands for it in the
    // comparison.
    out.scaled = p.options.scaling != 0 ? run.scaled : 0;
    return out;
}

// A batch as a worker gets it.
struct Dealt {
    int64_t id;
    int32_t search;
    bool shares;
    std::vector<double> base;
    std::vector<int32_t> runs, k_positions;
    double switched;
};

// A worker's answer to a batch, handed once or (now and then) twice.
void answer(quorbel_worker_search *s, Problem &p, std::vector<double> &scaled, const Dealt &b, bool twice)
{
    // Search 0 reads the training matrix as given; any other reads the buffer that was passed to
    // quorbel_worker_search_open for scaled data.
    double *data = b.search == 0 ? p.train.data() : scaled.data();
    const int32_t k_count = static_cast<int32_t>(p.k_list.size());
    const int32_t count = static_cast<int32_t>(b.runs.size());
    for (int times = twice ? 2 : 1; times > 0; times--) {
        if (b.shares) {
            // Each candidate takes two doubles per row, one candidate after another. With 36 rows,
            // candidate 2 starts at 2 * 2 * 36 = 144.
            std::vector<double> terms(size_t(count) * 2 * p.dim[0]);
            std::vector<int32_t> pairs(count);
            ASSERT_EQ(candidate_own_shares(data, p.dim, p.class_count, p.k_list.data(), k_count,
                                           b.base.data(), b.runs.data(), b.k_positions.data(), count,
                                           b.switched, &p.options, terms.data(), pairs.data()),
                      0);
            std::vector<const double *> each(count);
            for (int32_t c = 0; c < count; c++) each[c] = terms.data() + size_t(c) * 2 * p.dim[0];
            quorbel_worker_search_hand_shares(s, b.id, each.data(), pairs.data(),
                                              static_cast<uint32_t>(count));
            continue;
        }
        std::vector<double> rates(size_t(count) * k_count);
        ASSERT_EQ(candidate_rates(data, p.dim, p.class_count, p.k_list.data(), k_count, b.base.data(),
                                  b.runs.data(), count, b.switched, &p.options, rates.data()),
                  0);
        // Stays null when the batch holds no negative run, so the hand-over below carries only
        // offers.
        const double *first = nullptr;
        for (int32_t c = 0; c < count; c++)
            if (b.runs[c] < 0) first = rates.data() + size_t(c) * k_count;
        const search_choice choice{0, p.options.finer_ties};
        std::vector<int32_t> chosen(count);
        // Only the runs picked here are handed over, not the whole batch. The result is their
        // number.
        const int32_t offers = worker_batch_offers(&choice, b.runs.data(), rates.data(), count, k_count,
                                                   static_cast<uint32_t>(p.dim[0]), chosen.data());
        ASSERT_GE(offers, 0);
        std::vector<int32_t> columns;
        std::vector<double> offered;
        // chosen holds positions within the batch, not columns. With runs {4, 7, 2}, three k
        // values and chosen {2}, the offer is column 2 with rates 6 to 8.
        for (int32_t i = 0; i < offers; i++) {
            columns.push_back(b.runs[chosen[i]]);
            offered.insert(offered.end(), rates.begin() + size_t(chosen[i]) * k_count,
                           rates.begin() + size_t(chosen[i] + 1) * k_count);
        }
        quorbel_worker_search_hand_runs(s, b.id, first, columns.data(), offered.data(),
                                        static_cast<uint32_t>(offers), 1e-3);
    }
}

// Plays all the workers in one thread: up to that many batches are out at once, and the seed fixes
// which is answered next and how.
Outcome worker_outcome(Problem p, uint32_t workers, unsigned seed)
{
    Outcome out;
    const quorbel_search_observer watcher{&out, told_run, told_step, nullptr};
    std::vector<double> scaled(p.train.size()), factors(p.dim[1], 1.0);
    quorbel_worker_search *s = quorbel_worker_search_open(p.train.data(), p.dim,
                                                          static_cast<int32_t>(p.k_list.size()), workers,
                                                          &p.options, &watcher, scaled.data(),
                                                          factors.data());
    EXPECT_NE(s, nullptr);
    // EXPECT does not leave the function, so a failed open has to return here, before the handle
    // is used.
    if (s == nullptr) return out;
    std::mt19937 pick(seed);
    std::vector<Dealt> out_now;
    int status = WORKER_SEARCH_WAIT;
    for (;;) {
        // Deals until every worker is busy or the search has no batch to give. One batch is
        // settled per round, so there is room each time and status is always fresh.
        while (out_now.size() < workers) {
            quorbel_dealt_batch b;
            status = quorbel_worker_search_next(s, &b);
            if (status != WORKER_SEARCH_BATCH) break;
            out_now.push_back({b.id, b.search, b.shares != 0, std::vector<double>(b.base, b.base + b.columns),
                               std::vector<int32_t>(b.runs, b.runs + b.count),
                               b.shares ? std::vector<int32_t>(b.k_positions, b.k_positions + b.count)
                                        : std::vector<int32_t>(),
                               b.switched});
        }
        // Both completion and failure end the loop, and batches still out are dropped unanswered.
        // The check after the loop tells the two apart.
        if (status != WORKER_SEARCH_BATCH && status != WORKER_SEARCH_WAIT) break;
        // With nothing out, no answer could ever end the wait, and the modulo below would divide
        // by zero.
        if (out_now.empty()) {
            ADD_FAILURE() << "the search waits with no batch out";
            break;
        }
        const size_t i = pick() % out_now.size();
        const Dealt b = out_now[i];
        out_now.erase(out_now.begin() + i);
        // Of eight equally likely fates, 0 hands the batch back, 1 and 2 answer it twice, and 3 to
        // 7 answer it once.
        const unsigned fate = pick() % 8;
        if (fate == 0)
            quorbel_worker_search_hand_back(s, b.id);
        else
            answer(s, p, scaled, b, fate < 3);
    }
    EXPECT_EQ(status, WORKER_SEARCH_DONE);
    const size_t columns = p.dim[1];
    // The results are read through the handle, so they are copied before it is released.
    out.weights.assign(quorbel_worker_search_weights(s), quorbel_worker_search_weights(s) + columns);
    out.rates.assign(quorbel_worker_search_rates(s), quorbel_worker_search_rates(s) + p.k_list.size());
    out.best_k = quorbel_worker_search_best_k_index(s);
    out.scaled = quorbel_worker_search_scaled(s);
    quorbel_worker_search_release(s);
    return out;
}

TEST(WorkerSearch, ReachesTheSelectionJobsOutcomeWhateverTheOrderOfItsAnswers)
{
    for (unsigned seed : {4u, 9u})
        for (bool small_integers : {false, true})
            for (int backward : {0, 1})
                for (int32_t scaling : {0, 1})
                    for (int finer : {0, 1}) {
                        Problem p;
                        // r_matrix also receives p.dim, which both runs rely on for their sizes.
                        p.train = r_matrix(random_records(seed, 36, 6, 3, small_integers), p.dim);
                        p.options.selection = 1;
                        p.options.backward = backward;
                        p.options.scaling = scaling;
                        p.options.finer_ties = finer;
                        p.options.strict = seed % 2 == 0 && finer == 0;
                        p.options.max_steps = small_integers ? -1 : 3;
                        SCOPED_TRACE(testing::Message() << "seed " << seed << " integers " << small_integers
                                                        << " backward " << backward << " scaling "
                                                        << scaling << " finer " << finer);
                        const Outcome job = job_outcome(p);
                        for (uint32_t workers : {1u, 3u, 7u}) {
                            // The six combinations of seed and worker count give different
                            // sequences, such as 4 * 31 + 3 = 127.
                            const Outcome dealt = worker_outcome(p, workers, seed * 31 + workers);
                            EXPECT_EQ(dealt.weights, job.weights) << workers << " workers";
                            EXPECT_EQ(dealt.rates, job.rates);
                            EXPECT_EQ(dealt.best_k, job.best_k);
                            EXPECT_EQ(dealt.scaled, job.scaled);
                            // Steps must match in order too, unlike the runs below.
                            EXPECT_EQ(dealt.steps, job.steps);
                            // Every run is told once; with workers the first
                            // run may be told after some of the first step's.
                            ASSERT_EQ(dealt.runs.size(), job.runs.size());
                            for (size_t search = 0; search < job.runs.size(); search++) {
                                // Sorted copies keep duplicates, so a run told twice on one side
                                // only would still fail.
                                std::vector<int32_t> a = dealt.runs[search], b = job.runs[search];
                                std::sort(a.begin(), a.end());
                                std::sort(b.begin(), b.end());
                                EXPECT_EQ(a, b) << "search " << search;
                            }
                        }
                    }
}

}  // namespace
