// The plan of a selection search (step_planner.h), on the rules of
// search_rules.h.  Of a step's offers only its contenders are kept: those
// of the lowest score (and under the finer ranking the fewest errors among
// those), the only ones choose_gathered_step can choose; the step is
// chosen among them, whatever the order the offers came in.
#include "entry/step_planner.h"

#include "entry/search_rules.h"
#include "matrix/matrix.h"
#include "nn/buffers.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

struct quorbel_step_planner {
    uint32_t columns;
    uint32_t records;
    int32_t k_count;
    double switched;
    int32_t max_steps;
    search_choice choice;
    double *weights;     // the model's
    uint32_t *runs;      // the open step's runs
    uint32_t run_count;
    double *kept_rates;  // the model's rates
    double best_rate;
    int32_t best_k_index;
    int32_t steps;
    int32_t last_column;  // switched by the last step, -1 before any
    // The open step's contenders: contender i of column offer_columns[i],
    // its rates at offer_rates + i * k_count (room for offer_room of them),
    // its share's terms at share_terms[i] (share_counted[i] once known);
    // slot[j] is column j's, -1 while it is none.  All stand at top_score
    // and top_errors.
    int32_t offer_count;
    int32_t offer_room;
    int32_t *offer_columns;
    double *offer_rates;
    std::vector<std::vector<double>> share_terms;
    std::vector<char> share_counted;
    std::vector<exact_share> offer_shares;  // the terms' views, as a step's choice reads them
    int32_t *slot;
    double top_score;
    int64_t top_errors;
    // The shares the open step's choice waits for.
    uint32_t share_count;
    uint32_t *share_columns;
    int32_t *share_k_positions;
    int32_t *k_positions;  // choose_gathered_step's, an offer's each
    int32_t *needs;
};

namespace {

// The runs of the step whose model has `weights`: every column that can
// still change and whose candidate needs a run, in column order.
uint32_t list_runs(const quorbel_step_planner &p, const double *weights, uint32_t *runs)
{
    uint32_t count = 0;
    for (uint32_t j = 0; j < p.columns; j++)
        if (weights[j] != p.switched && candidate_needs_run(static_cast<int32_t>(j))) runs[count++] = j;
    return count;
}

bool step_allowed(const quorbel_step_planner &p, int32_t steps, int32_t last_column)
{
    return (p.max_steps < 0 || steps < p.max_steps) && !step_repeats_previous(last_column);
}

}  // namespace

extern "C" {

void quorbel_start_weights(int32_t search, int backward, uint32_t columns, double *weights)
{
    const double start = backward != 0 ? 1.0 : 0.0;
    for (uint32_t v = 0; v < columns; v++) weights[v] = start;
    if (search == 1 && columns > 0) weights[0] = 1.0;
}

quorbel_step_planner *quorbel_plan_search(uint32_t columns, uint32_t records, int32_t k_count,
                                          int backward, int32_t max_steps,
                                          const search_choice *choice, const double *weights,
                                          int32_t best_k_index)
{
    auto *p = new (std::nothrow) quorbel_step_planner{};
    if (p == nullptr) return nullptr;
    p->columns = columns;
    p->records = records;
    p->k_count = k_count;
    p->switched = backward != 0 ? 0.0 : 1.0;
    p->max_steps = max_steps;
    p->choice = *choice;
    const size_t k = k_count > 0 ? static_cast<size_t>(k_count) : 1;
    // The rates of the model and of one contender, as the allocation family
    // reports a shortage; more contenders' room is had when a step needs it.
    using quorbel::obtain;
    if (!obtain(p->weights, columns) || !obtain(p->runs, columns) ||
        alloc_some_doubles(&p->kept_rates, static_cast<int32_t>(k)) != 0 ||
        alloc_some_doubles(&p->offer_rates, static_cast<int32_t>(k)) != 0 ||
        !obtain(p->offer_columns, columns) || !obtain(p->slot, columns) ||
        !obtain(p->share_columns, columns) || !obtain(p->share_k_positions, columns) ||
        !obtain(p->k_positions, columns) || !obtain(p->needs, columns)) {
        quorbel_release_plan(p);
        return nullptr;
    }
    if (columns > 0) memcpy(p->weights, weights, sizeof(double) * columns);
    for (size_t i = 0; i < k; i++) p->kept_rates[i] = 0.0;
    for (uint32_t j = 0; j < columns; j++) p->slot[j] = -1;
    p->offer_room = 1;
    p->best_rate = ABOVE_ANY_RATE;
    p->best_k_index = best_k_index;
    p->last_column = -1;
    return p;
}

void quorbel_release_plan(quorbel_step_planner *p)
{
    if (p == nullptr) return;
    free(p->weights);
    free(p->runs);
    free(p->kept_rates);
    free(p->offer_columns);
    free(p->offer_rates);
    free(p->slot);
    free(p->share_columns);
    free(p->share_k_positions);
    free(p->k_positions);
    free(p->needs);
    delete p;
}

void quorbel_plan_first_run(quorbel_step_planner *p, const double *rates)
{
    memcpy(p->kept_rates, rates, sizeof(double) * p->k_count);
    const int32_t k = first_lowest_rate(rates, p->k_count, &p->best_rate);
    if (k >= 0) p->best_k_index = k;
}

namespace {

void clear_contenders(quorbel_step_planner *p)
{
    for (int32_t i = 0; i < p->offer_count; i++) p->slot[p->offer_columns[i]] = -1;
    p->offer_count = 0;
}

// Room for one more contender's rates and share; false when memory is
// short.
bool room_for_contender(quorbel_step_planner *p)
{
    const size_t wanted = static_cast<size_t>(p->offer_count) + 1;
    if (p->share_terms.size() < wanted && !quorbel::within_memory([&] {
            p->share_terms.resize(wanted);
            p->share_counted.resize(wanted);
            p->offer_shares.resize(wanted);
        }))
        return false;
    if (p->offer_count < p->offer_room) return true;
    const int32_t room = p->offer_room * 2 < static_cast<int32_t>(p->columns)
                             ? p->offer_room * 2
                             : static_cast<int32_t>(p->columns);
    auto *rates = static_cast<double *>(
        realloc(p->offer_rates, sizeof(double) * static_cast<size_t>(room) * p->k_count));
    if (rates == nullptr) return false;
    p->offer_rates = rates;
    p->offer_room = room;
    return true;
}

}  // namespace

int quorbel_plan_open_step(quorbel_step_planner *p)
{
    clear_contenders(p);
    p->top_score = ABOVE_ANY_RATE;
    p->top_errors = 0;
    p->run_count = 0;
    p->share_count = 0;
    if (!step_allowed(*p, p->steps, p->last_column)) return 0;
    p->run_count = list_runs(*p, p->weights, p->runs);
    return 1;
}

uint32_t quorbel_plan_run_count(const quorbel_step_planner *p) { return p->run_count; }

const uint32_t *quorbel_plan_runs(const quorbel_step_planner *p) { return p->runs; }

int32_t quorbel_plan_steps(const quorbel_step_planner *p) { return p->steps; }

const double *quorbel_plan_weights(const quorbel_step_planner *p) { return p->weights; }

double quorbel_plan_switched(const quorbel_step_planner *p) { return p->switched; }

namespace {

// Keeps a contender's share once it is known; false when memory is short.
bool keep_share(quorbel_step_planner *p, int32_t i, exact_share share)
{
    if (share.terms == nullptr || p->share_counted[i]) return true;
    if (!quorbel::within_memory([&] {
            p->share_terms[i].assign(share.terms, share.terms + 2 * static_cast<size_t>(share.pairs));
        }))
        return false;
    p->share_counted[i] = 1;
    return true;
}

// The contenders' shares as choose_gathered_step reads them.
const exact_share *contender_shares(quorbel_step_planner *p)
{
    for (int32_t i = 0; i < p->offer_count; i++)
        p->offer_shares[i] = p->share_counted[i]
                                 ? exact_share{p->share_terms[i].data(),
                                               static_cast<int32_t>(p->share_terms[i].size() / 2)}
                                 : exact_share{nullptr, 0};
    return p->offer_shares.data();
}

}  // namespace

int quorbel_plan_offer(quorbel_step_planner *p, uint32_t column, const double *rates,
                       exact_share share)
{
    if (column >= p->columns || p->weights[column] == p->switched) return 0;
    int32_t i = p->slot[column];
    if (i < 0) {
        double score;
        last_lowest_rate(rates, p->k_count, &score);
        const int64_t errors =
            p->choice.finer_ties ? error_count_sum(rates, p->k_count, p->records) : 0;
        const bool first = p->offer_count == 0;
        if (!first && (score > p->top_score || (score == p->top_score && errors > p->top_errors)))
            return 0;
        if (first || score < p->top_score || errors < p->top_errors) {
            clear_contenders(p);
            p->top_score = score;
            p->top_errors = errors;
        }
        if (!room_for_contender(p)) return -1;
        i = p->offer_count++;
        p->slot[column] = i;
        p->offer_columns[i] = static_cast<int32_t>(column);
        memcpy(p->offer_rates + static_cast<size_t>(i) * p->k_count, rates,
               sizeof(double) * p->k_count);
        p->share_counted[i] = 0;
    }
    return keep_share(p, i, share) ? 0 : -1;
}

int quorbel_plan_close_step(quorbel_step_planner *p)
{
    // The class column's candidate, when it is one, has the model's rates.
    if (p->columns > 0 && p->weights[0] != p->switched &&
        quorbel_plan_offer(p, 0, p->kept_rates, exact_share{nullptr, 0}) != 0)
        return -1;
    double score;
    int32_t k_index;
    const int32_t chosen = choose_gathered_step(
        &p->choice, p->offer_rates, p->k_count, p->offer_count, p->offer_columns,
        contender_shares(p), p->records, p->best_rate, &score, &k_index, p->k_positions, p->needs);
    p->share_count = 0;
    if (chosen == STEP_MEMORY_SHORT) return -1;
    if (chosen == STEP_NEEDS_SHARES) {
        for (int32_t i = 0; i < p->offer_count; i++) {
            if (p->needs[i] == 0) continue;
            p->share_columns[p->share_count] = static_cast<uint32_t>(p->offer_columns[i]);
            p->share_k_positions[p->share_count++] = p->k_positions[i];
        }
        return QUORBEL_PLAN_NEEDS_SHARES;
    }
    if (chosen < 0) return 0;
    const int32_t column = p->offer_columns[chosen];
    p->weights[column] = p->switched;
    p->best_rate = score;
    p->best_k_index = k_index;
    memcpy(p->kept_rates, p->offer_rates + static_cast<size_t>(chosen) * p->k_count,
           sizeof(double) * p->k_count);
    p->last_column = column;
    p->steps++;
    return 1;
}

uint32_t quorbel_plan_share_count(const quorbel_step_planner *p) { return p->share_count; }

const uint32_t *quorbel_plan_share_columns(const quorbel_step_planner *p) { return p->share_columns; }

const int32_t *quorbel_plan_share_k_positions(const quorbel_step_planner *p)
{
    return p->share_k_positions;
}

int quorbel_plan_share(quorbel_step_planner *p, uint32_t column, exact_share share)
{
    if (column >= p->columns || p->slot[column] < 0) return 0;
    return keep_share(p, p->slot[column], share) ? 0 : -1;
}

int quorbel_plan_following(const quorbel_step_planner *p, double *weights, uint32_t *runs,
                           uint32_t *run_count)
{
    const search_choice guess = SEARCH_CHOICE_KNNVAR;
    double score;
    int32_t k_index;
    const int32_t chosen = choose_gathered_step(&guess, p->offer_rates, p->k_count, p->offer_count,
                                                p->offer_columns, nullptr, p->records, p->best_rate,
                                                &score, &k_index, p->k_positions, p->needs);
    if (chosen < 0) return 0;
    const int32_t column = p->offer_columns[chosen];
    if (!step_allowed(*p, p->steps + 1, column)) return 0;
    memcpy(weights, p->weights, sizeof(double) * p->columns);
    weights[column] = p->switched;
    *run_count = list_runs(*p, weights, runs);
    return 1;
}

int32_t quorbel_plan_last_column(const quorbel_step_planner *p) { return p->last_column; }

double quorbel_plan_best_rate(const quorbel_step_planner *p) { return p->best_rate; }

int32_t quorbel_plan_best_k_index(const quorbel_step_planner *p) { return p->best_k_index; }

const double *quorbel_plan_kept_rates(const quorbel_step_planner *p) { return p->kept_rates; }

int quorbel_plan_scaled_wins(const quorbel_step_planner *scaled,
                             const quorbel_step_planner *unscaled)
{
    return scaled_search_wins(scaled->best_rate, unscaled->best_rate);
}

int32_t quorbel_best_of_batch(const search_choice *choice, const int32_t *columns,
                              const double *rates, const exact_share *shares, int32_t count,
                              int32_t k_count, uint32_t records, int32_t *k_positions,
                              int32_t *needs)
{
    // Whatever the model's rate: a step that is not strict takes any rate.
    const search_choice ranking = {0, choice->finer_ties};
    double score;
    int32_t k_index;
    return choose_gathered_step(&ranking, rates, k_count, count, columns, shares, records,
                                ABOVE_ANY_RATE, &score, &k_index, k_positions, needs);
}

}  // extern "C"
