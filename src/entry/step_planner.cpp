// The plan of a selection search (step_planner.h), on the tie rules of
// search_rules.h.
#include "entry/step_planner.h"

#include "entry/search_rules.h"
#include "matrix/matrix.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

struct quorbel_step_planner {
    uint32_t columns;
    int32_t k_count;
    double switched;
    int32_t max_steps;
    double *weights;      // the model's
    uint32_t *runs;       // the open step's runs
    uint32_t run_count;
    double *kept_rates;   // the model's rates
    double *best_rates;   // the open step's best candidate's rates
    double best_rate;
    int32_t best_k_index;
    int32_t steps;
    int32_t last_column;  // switched by the last step, -1 before any
    // The open step's best candidate so far.
    double best_score;
    int32_t best_column;
    int32_t best_candidate_k;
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

quorbel_step_planner *quorbel_plan_search(uint32_t columns, int32_t k_count, int backward,
                                          int32_t max_steps, const double *weights,
                                          int32_t best_k_index)
{
    auto *p = static_cast<quorbel_step_planner *>(calloc(1, sizeof(quorbel_step_planner)));
    if (p == nullptr) return nullptr;
    p->columns = columns;
    p->k_count = k_count;
    p->switched = backward != 0 ? 0.0 : 1.0;
    p->max_steps = max_steps;
    p->weights = static_cast<double *>(malloc(sizeof(double) * (columns > 0 ? columns : 1)));
    p->runs = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * (columns > 0 ? columns : 1)));
    if (p->weights == nullptr || p->runs == nullptr ||
        alloc_some_doubles(&p->kept_rates, k_count > 0 ? k_count : 1) != 0 ||
        alloc_some_doubles(&p->best_rates, k_count > 0 ? k_count : 1) != 0) {
        quorbel_release_plan(p);
        return nullptr;
    }
    if (columns > 0) memcpy(p->weights, weights, sizeof(double) * columns);
    p->best_rate = ABOVE_ANY_RATE;
    p->best_k_index = best_k_index;
    p->last_column = -1;
    p->best_column = -1;
    return p;
}

void quorbel_release_plan(quorbel_step_planner *p)
{
    if (p == nullptr) return;
    free(p->weights);
    free(p->runs);
    free(p->kept_rates);
    free(p->best_rates);
    free(p);
}

void quorbel_plan_first_run(quorbel_step_planner *p, const double *rates)
{
    memcpy(p->kept_rates, rates, sizeof(double) * p->k_count);
    const int32_t k = first_lowest_rate(rates, p->k_count, &p->best_rate);
    if (k >= 0) p->best_k_index = k;
}

int quorbel_plan_open_step(quorbel_step_planner *p)
{
    p->run_count = 0;
    p->best_score = ABOVE_ANY_RATE;
    p->best_column = -1;
    p->best_candidate_k = 0;
    if (!step_allowed(*p, p->steps, p->last_column)) return 0;
    p->run_count = list_runs(*p, p->weights, p->runs);
    // The class column's candidate, when it is one, has the model's rates.
    if (p->columns > 0 && p->weights[0] != p->switched) quorbel_plan_offer(p, 0, p->kept_rates);
    return 1;
}

uint32_t quorbel_plan_run_count(const quorbel_step_planner *p) { return p->run_count; }

const uint32_t *quorbel_plan_runs(const quorbel_step_planner *p) { return p->runs; }

const double *quorbel_plan_weights(const quorbel_step_planner *p) { return p->weights; }

double quorbel_plan_switched(const quorbel_step_planner *p) { return p->switched; }

void quorbel_plan_offer(quorbel_step_planner *p, uint32_t column, const double *rates)
{
    double score;
    const int32_t k = last_lowest_rate(rates, p->k_count, &score);
    if (!candidate_beats(score, static_cast<int32_t>(column), p->best_score, p->best_column)) return;
    p->best_score = score;
    p->best_column = static_cast<int32_t>(column);
    p->best_candidate_k = k;
    memcpy(p->best_rates, rates, sizeof(double) * p->k_count);
}

int quorbel_plan_close_step(quorbel_step_planner *p)
{
    if (p->best_column < 0 || !step_is_taken(p->best_rate, p->best_score)) return 0;
    p->weights[p->best_column] = p->switched;
    p->best_rate = p->best_score;
    p->best_k_index = p->best_candidate_k;
    memcpy(p->kept_rates, p->best_rates, sizeof(double) * p->k_count);
    p->last_column = p->best_column;
    p->steps++;
    return 1;
}

int quorbel_plan_following(const quorbel_step_planner *p, double *weights, uint32_t *runs,
                           uint32_t *run_count)
{
    if (p->best_column < 0 || !step_is_taken(p->best_rate, p->best_score) ||
        !step_allowed(*p, p->steps + 1, p->best_column))
        return 0;
    memcpy(weights, p->weights, sizeof(double) * p->columns);
    weights[p->best_column] = p->switched;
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

int32_t quorbel_best_of_batch(const int32_t *columns, const double *rates, int32_t count,
                              int32_t k_count)
{
    double best_score = ABOVE_ANY_RATE;
    int32_t best_column = -1, best = -1;
    for (int32_t c = 0; c < count; c++) {
        double score;
        last_lowest_rate(rates + static_cast<size_t>(c) * k_count, k_count, &score);
        if (candidate_beats(score, columns[c], best_score, best_column)) {
            best_score = score;
            best_column = columns[c];
            best = c;
        }
    }
    return best;
}

}  // extern "C"
