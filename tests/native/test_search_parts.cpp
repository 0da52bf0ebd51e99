// The pieces from which a search is assembled outside the library: the tie
// rules of a step, a single leave-one-out run and the scaling before the
// second search, each checked against the selection job that uses them.
#include "entry/search_observer.h"
#include "entry/search_parts.h"
#include "entry/search_rules.h"
#include "entry/step_planner.h"
#include "quorbel.h"
#include "support/knnvar_call.h"
#include "support/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

const quorbel_run_options defaults = QUORBEL_RUN_OPTIONS_DEFAULTS;

using namespace quorbel_test;

const search_choice knnvar_rules = SEARCH_CHOICE_KNNVAR;
const exact_share not_counted = {nullptr, 0};

struct StepCase {
    const char *what;
    std::vector<double> rates;  // candidate after candidate (columns 1, 2, ...), k_count each
    int k_count;
    double model_rate;
    int32_t chosen;  // the column taken, -1 for none
    double score;
    int32_t k_index;
};

class PlannedStep : public ::testing::TestWithParam<StepCase> {};

// A forward step from a model (its class column on, so that it is no
// candidate) whose rate is model_rate: columns 1 .. n are the candidates,
// offered in increasing and in decreasing order, or in two batches, the
// later first, of which only each batch's best is offered.
TEST_P(PlannedStep, FollowsTheSearchsTieRulesWhateverTheOrderOfItsAnswers)
{
    const StepCase &c = GetParam();
    SCOPED_TRACE(c.what);
    const int candidates = static_cast<int>(c.rates.size()) / c.k_count;
    const uint32_t columns = static_cast<uint32_t>(candidates) + 1;
    for (int order = 0; order < 3; order++) {
        std::vector<double> weights(columns, 0.0);
        weights[0] = 1.0;  // the class column is no candidate here
        quorbel_step_planner *plan = quorbel_plan_search(columns, 20, c.k_count, 0, -1, &knnvar_rules, weights.data(), 0);
        ASSERT_NE(plan, nullptr);
        std::vector<double> first(c.k_count, c.model_rate);
        quorbel_plan_first_run(plan, first.data());
        ASSERT_EQ(quorbel_plan_open_step(plan), 1);
        ASSERT_EQ(quorbel_plan_run_count(plan), static_cast<uint32_t>(candidates));
        std::vector<int32_t> cols;
        for (int i = 0; i < candidates; i++) cols.push_back(i + 1);
        if (order == 0) {
            for (int i = 0; i < candidates; i++)
                quorbel_plan_offer(plan, cols[i], c.rates.data() + i * c.k_count, not_counted);
        } else if (order == 1) {
            for (int i = candidates - 1; i >= 0; i--)
                quorbel_plan_offer(plan, cols[i], c.rates.data() + i * c.k_count, not_counted);
        } else {
            const int half = candidates / 2;
            for (const std::pair<int, int> &batch : {std::make_pair(half, candidates), std::make_pair(0, half)}) {
                const int from = batch.first, count = batch.second - batch.first;
                std::vector<exact_share> shares(count, not_counted);
                std::vector<int32_t> k_positions(count + 1), needs(count + 1);
                const int32_t best = quorbel_best_of_batch(&knnvar_rules, cols.data() + from,
                                                           c.rates.data() + from * c.k_count, shares.data(),
                                                           count, c.k_count, 20, k_positions.data(),
                                                           needs.data());
                if (best >= 0)
                    quorbel_plan_offer(plan, cols[from + best], c.rates.data() + (from + best) * c.k_count, not_counted);
            }
        }
        const int taken = quorbel_plan_close_step(plan);
        EXPECT_EQ(taken ? quorbel_plan_last_column(plan) : -1, c.chosen) << "order " << order;
        if (taken) {
            EXPECT_EQ(quorbel_plan_best_rate(plan), c.score);
            EXPECT_EQ(quorbel_plan_best_k_index(plan), c.k_index);
        }
        quorbel_release_plan(plan);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PlannedStep,
    ::testing::Values(
        StepCase{"the later of equal candidates", {0.3, 0.2, 0.25, 0.2, 0.4, 0.5}, 2, 0.3, 2, 0.2, 1},
        StepCase{"the last of equal ks", {0.25, 0.2, 0.2}, 3, 0.3, 1, 0.2, 2},
        StepCase{"a step on an equal rate", {0.4, 0.3}, 1, 0.3, 2, 0.3, 0},
        StepCase{"no step when every candidate is worse", {0.4, 0.35}, 1, 0.3, -1, 0.35, 0},
        StepCase{"no step without candidates", {}, 2, 0.3, -1, ABOVE_ANY_RATE, 0}));

// The plan ends a search at its step limit, and right after a step on the
// class column (whose candidates would repeat the step before); it names
// the step that would follow the best candidate so far.
TEST(StepPlanner, EndsAtTheLimitAndAfterTheClassColumnAndNamesTheFollowingStep)
{
    std::vector<double> weights(4, 0.0);
    quorbel_step_planner *plan = quorbel_plan_search(4, 20, 1, 0, 2, &knnvar_rules, weights.data(), 0);
    const double naive = 0.5, better = 0.25, best = 0.1;
    quorbel_plan_first_run(plan, &naive);
    ASSERT_EQ(quorbel_plan_open_step(plan), 1);
    EXPECT_EQ(std::vector<uint32_t>(quorbel_plan_runs(plan), quorbel_plan_runs(plan) + 3),
              (std::vector<uint32_t>{1, 2, 3}));
    quorbel_plan_offer(plan, 2, &better, not_counted);
    std::vector<double> following(4);
    std::vector<uint32_t> runs(4);
    uint32_t count = 0;
    ASSERT_EQ(quorbel_plan_following(plan, following.data(), runs.data(), &count), 1);
    EXPECT_EQ(following, (std::vector<double>{0, 0, 1, 0}));
    EXPECT_EQ(std::vector<uint32_t>(runs.begin(), runs.begin() + count), (std::vector<uint32_t>{1, 3}));
    ASSERT_EQ(quorbel_plan_close_step(plan), 1);
    ASSERT_EQ(quorbel_plan_open_step(plan), 1);
    // The step limit of 2 allows no step after this one.
    quorbel_plan_offer(plan, 1, &best, not_counted);
    EXPECT_EQ(quorbel_plan_following(plan, following.data(), runs.data(), &count), 0);
    ASSERT_EQ(quorbel_plan_close_step(plan), 1);
    EXPECT_EQ(quorbel_plan_open_step(plan), 0);
    EXPECT_EQ(std::vector<double>(quorbel_plan_weights(plan), quorbel_plan_weights(plan) + 4),
              (std::vector<double>{0, 1, 1, 0}));
    quorbel_release_plan(plan);

    // The class column taken on an equal rate: the step after it is not opened.
    std::vector<double> start(3, 0.0);
    plan = quorbel_plan_search(3, 20, 1, 0, -1, &knnvar_rules, start.data(), 0);
    quorbel_plan_first_run(plan, &better);
    ASSERT_EQ(quorbel_plan_open_step(plan), 1);
    quorbel_plan_offer(plan, 1, &naive, not_counted);
    quorbel_plan_offer(plan, 2, &naive, not_counted);
    EXPECT_EQ(quorbel_plan_following(plan, following.data(), runs.data(), &count), 0);
    ASSERT_EQ(quorbel_plan_close_step(plan), 1);
    EXPECT_EQ(quorbel_plan_last_column(plan), 0);
    EXPECT_EQ(quorbel_plan_open_step(plan), 0);
    quorbel_release_plan(plan);
}

// Under the finer ranking the plan asks for the own-class shares of the
// candidates that the score and the rate sum leave tied, and of no other,
// whatever the order of the offers; a strict step needs a lower rate.
TEST(StepPlanner, AsksForTheSharesOfTiedCandidatesAndTakesStrictStepsOnALowerRate)
{
    const search_choice finer = {0, 1}, strict = {1, 0};
    // Columns 1, 2 and 3 tie on their score (0.2 at the second k) and 1 and
    // 3 on their rate sum too; 2's larger sum ranks it below them.
    const double rates[][2] = {{0.3, 0.2}, {0.4, 0.2}, {0.3, 0.2}};
    for (const bool reversed : {false, true}) {
        std::vector<double> weights(4, 0.0);
        weights[0] = 1.0;
        quorbel_step_planner *plan = quorbel_plan_search(4, 20, 2, 0, -1, &finer, weights.data(), 0);
        const double first[] = {0.5, 0.5};
        quorbel_plan_first_run(plan, first);
        ASSERT_EQ(quorbel_plan_open_step(plan), 1);
        for (int i = 0; i < 3; i++) {
            const int c = reversed ? 2 - i : i;
            quorbel_plan_offer(plan, static_cast<uint32_t>(c + 1), rates[c], not_counted);
        }
        ASSERT_EQ(quorbel_plan_close_step(plan), QUORBEL_PLAN_NEEDS_SHARES);
        const uint32_t *asked = quorbel_plan_share_columns(plan);
        EXPECT_EQ(std::set<uint32_t>(asked, asked + quorbel_plan_share_count(plan)),
                  (std::set<uint32_t>{1, 3}));
        EXPECT_EQ(quorbel_plan_share_k_positions(plan)[0], 1);
        // The earlier column's firmer votes beat the later column.
        const double firmer[] = {4.0, 3.0}, looser[] = {2.0, 1.0};
        ASSERT_EQ(quorbel_plan_share(plan, 1, exact_share{firmer, 1}), 0);
        ASSERT_EQ(quorbel_plan_share(plan, 3, exact_share{looser, 1}), 0);
        ASSERT_EQ(quorbel_plan_close_step(plan), 1);
        EXPECT_EQ(quorbel_plan_last_column(plan), 1) << "reversed " << reversed;
        EXPECT_EQ(quorbel_plan_best_k_index(plan), 1);
        quorbel_release_plan(plan);
    }
    for (const double candidate : {0.5, 0.25}) {
        // The class column on, column 1 the only candidate.
        const std::vector<double> weights = {1.0, 0.0};
        quorbel_step_planner *plan = quorbel_plan_search(2, 20, 1, 0, -1, &strict, weights.data(), 0);
        const double first = 0.5;
        quorbel_plan_first_run(plan, &first);
        ASSERT_EQ(quorbel_plan_open_step(plan), 1);
        quorbel_plan_offer(plan, 1, &candidate, not_counted);
        EXPECT_EQ(quorbel_plan_close_step(plan), candidate < first ? 1 : 0) << candidate;
        quorbel_release_plan(plan);
    }
}

// Equal errors are equal however their rates round: of two candidates
// with 11, 14, 12, 13, 12 and 12, 13, 11, 12, 14 errors of 160 records
// (whose rate sums differ by one ulp), the one with the higher own-class
// share wins, the earlier column here; with shares that are equal as
// fractions (3/4 held as 3/4 and as 6/8), the later column.
TEST(StepPlanner, RanksEqualCandidatesByExactCountsNotRoundedSums)
{
    const search_choice finer = {0, 1};
    const double first[5] = {0.5, 0.5, 0.5, 0.5, 0.5};
    const double earlier[5] = {11 / 160.0, 14 / 160.0, 12 / 160.0, 13 / 160.0, 12 / 160.0};
    const double later[5] = {12 / 160.0, 13 / 160.0, 11 / 160.0, 12 / 160.0, 14 / 160.0};
    const double higher[] = {4.0, 3.0}, lower[] = {2.0, 1.0}, same[] = {8.0, 6.0};
    struct Case {
        const double *later_share;
        int32_t taken;
    };
    for (const Case c : {Case{lower, 1}, Case{same, 2}}) {
        const std::vector<double> weights = {1.0, 0.0, 0.0};
        quorbel_step_planner *plan = quorbel_plan_search(3, 160, 5, 0, -1, &finer, weights.data(), 0);
        quorbel_plan_first_run(plan, first);
        ASSERT_EQ(quorbel_plan_open_step(plan), 1);
        quorbel_plan_offer(plan, 1, earlier, not_counted);
        quorbel_plan_offer(plan, 2, later, not_counted);
        ASSERT_EQ(quorbel_plan_close_step(plan), QUORBEL_PLAN_NEEDS_SHARES);
        ASSERT_EQ(quorbel_plan_share_count(plan), 2u);
        ASSERT_EQ(quorbel_plan_share(plan, 1, exact_share{higher, 1}), 0);
        ASSERT_EQ(quorbel_plan_share(plan, 2, exact_share{c.later_share, 1}), 0);
        ASSERT_EQ(quorbel_plan_close_step(plan), 1);
        EXPECT_EQ(quorbel_plan_last_column(plan), c.taken);
        quorbel_release_plan(plan);
    }
}

TEST(SearchRules, FirstRunAndScaledSearchTies)
{
    const double rates[] = {0.25, 0.2, 0.2};
    double lowest = 0.0;
    EXPECT_EQ(first_lowest_rate(rates, 3, &lowest), 1);
    EXPECT_EQ(lowest, 0.2);
    EXPECT_EQ(first_lowest_rate(rates, 0, &lowest), -1);
    EXPECT_EQ(lowest, ABOVE_ANY_RATE);
    EXPECT_FALSE(scaled_search_wins(0.2, 0.2));
    EXPECT_TRUE(scaled_search_wins(0.19, 0.2));
    std::vector<double> weights(2, 0.0);
    quorbel_step_planner *unscaled = quorbel_plan_search(2, 20, 1, 0, -1, &knnvar_rules, weights.data(), 0);
    quorbel_step_planner *scaled = quorbel_plan_search(2, 20, 1, 0, -1, &knnvar_rules, weights.data(), 0);
    const double tie = 0.2, lower = 0.19;
    quorbel_plan_first_run(unscaled, &tie);
    quorbel_plan_first_run(scaled, &tie);
    EXPECT_EQ(quorbel_plan_scaled_wins(scaled, unscaled), 0);
    quorbel_plan_first_run(scaled, &lower);
    EXPECT_NE(quorbel_plan_scaled_wins(scaled, unscaled), 0);
    quorbel_release_plan(unscaled);
    quorbel_release_plan(scaled);
}

// With no step allowed the selection job reports its first run's rates:
// all weights 1 in backward elimination, which a single run must repeat.
TEST(SearchParts, SingleRunRepeatsTheSelectionJobsRun)
{
    for (bool small_integers : {false, true}) {
        const std::vector<Record> data = random_records(5, 40, 4, 3, small_integers);
        KnnvarCall job(data, data, {1, 3, 4}, 3);
        job.leave_one_out = 1;
        job.backward = 1;
        job.max_steps = 0;
        job.call();
        ASSERT_EQ(job.status, 0);

        int dim[2];
        std::vector<double> train = r_matrix(data, dim);
        const int32_t train_dim[2] = {dim[0], dim[1]};
        std::vector<int32_t> k_list = {1, 3, 4};
        const std::vector<double> weights(5, 1.0);
        std::vector<double> rates(3, -1.0);
        EXPECT_EQ(leave_one_out_rates(train.data(), train_dim, 3, k_list.data(), 3, weights.data(),
                                      rates.data()),
                  0);
        EXPECT_EQ(rates, job.error_rates);
    }
}

TEST(SearchParts, SingleRunRefusesWhatTheJobRefuses)
{
    int dim[2];
    std::vector<double> train = r_matrix(random_records(6, 5, 2, 2, false), dim);
    const int32_t train_dim[2] = {dim[0], dim[1]};
    std::vector<int32_t> k_list = {5};  // only 4 candidate neighbours
    const std::vector<double> weights(3, 1.0);
    std::vector<double> rates(1, -1.0);
    EXPECT_EQ(leave_one_out_rates(train.data(), train_dim, 2, k_list.data(), 1, weights.data(),
                                  rates.data()),
              -2);
    EXPECT_EQ(rates[0], -1.0);
}

// A batch of a step's candidates, made in one series, gives each candidate
// the rates of its own single run: wide data with ties, base weights with a
// few variables in use, columns in and out of them, the class column and
// the base weights as they are (-1), switched on and switched off.
TEST(SearchParts, BatchOfCandidatesRepeatsEachSingleRun)
{
    int dim[2];
    std::vector<double> train = r_matrix(random_records(7, 30, 400, 3, true), dim);
    const int32_t train_dim[2] = {dim[0], dim[1]};
    std::vector<int32_t> k_list = {1, 3, 5};
    for (double switched : {1.0, 0.0}) {
        std::vector<double> base(dim[1], 1.0 - switched);
        for (int v : {7, 90, 311}) base[v] = switched;
        const std::vector<int32_t> columns = {-1, 0, 1, 2, 7, 8, 89, 90, 91, 311, 399, 400};
        std::vector<double> rates(columns.size() * 3, -1.0);
        ASSERT_EQ(candidate_rates(train.data(), train_dim, 3, k_list.data(), 3, base.data(),
                                  columns.data(), static_cast<int32_t>(columns.size()), switched,
                                  &defaults, rates.data()),
                  0);
        for (size_t c = 0; c < columns.size(); c++) {
            std::vector<double> weights = base;
            if (columns[c] >= 0) weights[columns[c]] = switched;
            std::vector<double> single(3, -2.0);
            ASSERT_EQ(leave_one_out_rates(train.data(), train_dim, 3, k_list.data(), 3,
                                          weights.data(), single.data()),
                      0);
            EXPECT_EQ(std::vector<double>(rates.begin() + 3 * c, rates.begin() + 3 * c + 3), single)
                << "column " << columns[c] << " switched to " << switched;
        }
    }
    // A column outside the training set, or a limit the job keeps, runs nothing.
    const std::vector<double> base(dim[1], 0.0);
    for (int32_t bad : {-2, dim[1]}) {
        std::vector<double> rates(3, -1.0);
        const int32_t columns[] = {1, bad};
        EXPECT_EQ(candidate_rates(train.data(), train_dim, 3, k_list.data(), 3, base.data(), columns,
                                  2, 1.0, &defaults, rates.data()),
                  -2);
        EXPECT_EQ(rates, std::vector<double>(3, -1.0));
    }
    std::vector<int32_t> too_large = {30};
    std::vector<double> rates(1, -1.0);
    const int32_t columns[] = {1};
    EXPECT_EQ(candidate_rates(train.data(), train_dim, 3, too_large.data(), 1, base.data(), columns, 1,
                              1.0, &defaults, rates.data()),
              -2);
}

// The selection job leaves the training set scaled and the spreads in
// scale_factors whichever search wins; the scaling alone must match both.
TEST(SearchParts, ScalingMatchesTheSelectionJobs)
{
    for (int32_t scaling : {1, 2}) {
        const std::vector<Record> data = random_records(7, 30, 3, 2, false);
        KnnvarCall job(data, data, {1, 3}, 2);
        job.leave_one_out = 1;
        job.scaling = scaling;
        job.call();
        ASSERT_EQ(job.status, 0);

        int dim[2];
        std::vector<double> train = r_matrix(data, dim);
        const int32_t train_dim[2] = {dim[0], dim[1]};
        std::vector<double> factors(4, 1.0);
        EXPECT_EQ(scale_for_second_search(train.data(), train_dim, scaling, factors.data()), 0);
        EXPECT_EQ(train, job.train_data);
        EXPECT_EQ(factors, job.scale_factors);
    }
}

// A search that runs every candidate, the class column included, from the
// single runs and the step rules.  It lists the runs whose weights (the
// class column's aside, which no run reads) repeat none made before in the
// same search: the only runs the selection job needs to make.
struct ReferenceSearch {
    std::vector<double> train;
    int32_t dim[2];
    std::vector<int32_t> k_list;
    int32_t class_count;
    bool backward;
    int32_t max_steps;

    std::vector<double> weights, kept_rates;
    double best_rate = 0.0;
    int32_t best_k = 0;
    bool class_column_switched = false;
    std::vector<std::pair<int32_t, int32_t>> needed_runs;  // (search, column)

    void run(int32_t search)
    {
        const int k_count = static_cast<int>(k_list.size());
        const double switched = backward ? 0.0 : 1.0;
        std::set<std::vector<double>> made;
        auto rates_of = [&](std::vector<double> w, int32_t column) {
            std::vector<double> rates(k_count);
            EXPECT_EQ(leave_one_out_rates(train.data(), dim, class_count, k_list.data(), k_count,
                                          w.data(), rates.data()),
                      0);
            w[0] = 0.0;
            if (made.insert(w).second) needed_runs.push_back({search, column});
            return rates;
        };
        kept_rates = rates_of(weights, -1);
        const int32_t k = first_lowest_rate(kept_rates.data(), k_count, &best_rate);
        if (k >= 0) best_k = k;
        for (int steps = 0; max_steps < 0 || steps < max_steps; steps++) {
            std::vector<double> all_rates;
            std::vector<int32_t> columns;
            for (int32_t j = 0; j < dim[1]; j++) {
                if (weights[j] == switched) continue;
                std::vector<double> w = weights;
                w[j] = switched;
                const std::vector<double> rates = rates_of(w, j);
                all_rates.insert(all_rates.end(), rates.begin(), rates.end());
                columns.push_back(j);
            }
            // The rule, written out: each candidate's lowest rate (the last k
            // among equal ones), the lowest of those (the later column among
            // equal ones), taken when not above the model's rate.
            int32_t chosen = -1, k_index = 0;
            double score = 0.0;
            for (size_t c = 0; c < columns.size(); c++) {
                int32_t k = 0;
                for (int i = 1; i < k_count; i++)
                    if (all_rates[c * k_count + i] <= all_rates[c * k_count + k]) k = i;
                const double candidate = all_rates[c * k_count + k];
                if (chosen < 0 || candidate <= score) {
                    chosen = static_cast<int32_t>(c);
                    score = candidate;
                    k_index = k;
                }
            }
            if (chosen < 0 || score > best_rate) break;
            class_column_switched |= columns[chosen] == 0;
            weights[columns[chosen]] = switched;
            best_rate = score;
            best_k = k_index;
            kept_rates.assign(all_rates.begin() + chosen * k_count,
                              all_rates.begin() + (chosen + 1) * k_count);
        }
    }
};

struct RunLog {
    std::vector<std::pair<int32_t, int32_t>> runs;
    static int after_run(void *context, int32_t search, int32_t column)
    {
        static_cast<RunLog *>(context)->runs.push_back({search, column});
        return 0;
    }
};

// The job skips the class column's candidate and the step that follows a
// step switching the class column, whose rates it already knows; its
// outcome must be the full search's, bit for bit, in both directions, with
// and without the scaled search and under step limits.
TEST(SearchParts, SelectionJobMakesOnlyTheRunsWhoseRatesAreUnknown)
{
    int class_column_steps = 0;  // searches in which the class column was switched
    for (unsigned seed : {3u, 8u, 21u}) {
        const std::vector<Record> data = random_records(seed, 30, 4, 3, seed % 2 == 0);
        for (int backward : {0, 1})
            for (int32_t scaling : {0, 1, 2})
                for (int32_t max_steps : {-1, 1, 2}) {
                    SCOPED_TRACE(testing::Message() << "seed " << seed << " backward " << backward
                                                    << " scaling " << scaling << " max_steps "
                                                    << max_steps);
                    KnnvarCall job(data, data, {1, 3, 5}, 3);
                    job.leave_one_out = 1;
                    job.backward = backward;
                    job.scaling = scaling;
                    job.max_steps = max_steps;
                    RunLog log;
                    quorbel_search_observer observer{&log, RunLog::after_run, nullptr, nullptr};
                    quorbel_set_search_observer(&observer);
                    job.call();
                    quorbel_set_search_observer(nullptr);
                    ASSERT_EQ(job.status, 0);

                    ReferenceSearch ref;
                    ref.train = r_matrix(data, ref.dim);
                    ref.k_list = {1, 3, 5};
                    ref.class_count = 3;
                    ref.backward = backward != 0;
                    ref.max_steps = max_steps;
                    ref.weights.assign(ref.dim[1], backward ? 1.0 : 0.0);
                    ref.run(0);
                    std::vector<double> weights = ref.weights, rates = ref.kept_rates;
                    double best = ref.best_rate;
                    int32_t best_k = ref.best_k;
                    int32_t scaled = 0;
                    if (scaling != 0) {
                        std::vector<double> factors(ref.dim[1], 1.0);
                        ASSERT_EQ(scale_for_second_search(ref.train.data(), ref.dim, scaling,
                                                          factors.data()),
                                  0);
                        EXPECT_EQ(factors, job.scale_factors);
                        ref.weights.assign(ref.dim[1], backward ? 1.0 : 0.0);
                        ref.weights[0] = 1.0;
                        ref.run(1);
                        if (scaled_search_wins(ref.best_rate, best)) {
                            weights = ref.weights;
                            rates = ref.kept_rates;
                            best_k = ref.best_k;
                            scaled = 1;
                        }
                    }
                    EXPECT_EQ(job.weight_data, weights);
                    EXPECT_EQ(job.error_rates, rates);
                    EXPECT_EQ(job.best_k_index, best_k);
                    EXPECT_EQ(job.scaling, scaled);
                    EXPECT_EQ(log.runs, ref.needed_runs);
                    for (const auto &run : log.runs) EXPECT_NE(run.second, 0);
                    class_column_steps += ref.class_column_switched;
                }
    }
    EXPECT_GT(class_column_steps, 0) << "the fixtures must include steps on the class column";
}

}  // namespace
