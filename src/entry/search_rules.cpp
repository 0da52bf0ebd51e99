// The tie rules of the selection search.
#include "entry/search_rules.h"

extern "C" {

int32_t first_lowest_rate(const double *rates, int count, double *lowest)
{
    double minimum = ABOVE_ANY_RATE;
    int32_t position = -1;
    for (int i = 0; i < count; i++) {
        if (rates[i] < minimum) {
            minimum = rates[i];
            position = i;
        }
    }
    *lowest = minimum;
    return position;
}

int32_t last_lowest_rate(const double *rates, int count, double *score)
{
    double minimum = ABOVE_ANY_RATE;
    int32_t position = 0;
    for (int i = 0; i < count; i++) {
        if (minimum >= rates[i]) {
            minimum = rates[i];
            position = i;
        }
    }
    *score = minimum;
    return position;
}

int candidate_replaces_best(double score, double best_score)
{
    return score <= best_score;
}

int step_is_taken(double model_rate, double best_score)
{
    return !(model_rate < best_score);
}

int32_t choose_step(const double *rates, int k_count, int candidate_count, double model_rate,
                    double *score, int32_t *k_index)
{
    double best_score = ABOVE_ANY_RATE;
    int32_t best_k = 0;
    int32_t chosen = -1;
    for (int c = 0; c < candidate_count; c++) {
        double candidate_score;
        const int32_t k = last_lowest_rate(rates + static_cast<long>(c) * k_count, k_count,
                                           &candidate_score);
        if (candidate_replaces_best(candidate_score, best_score)) {
            best_score = candidate_score;
            best_k = k;
            chosen = c;
        }
    }
    *score = best_score;
    *k_index = best_k;
    return chosen >= 0 && step_is_taken(model_rate, best_score) ? chosen : -1;
}

int candidate_needs_run(int32_t column)
{
    return column != 0;
}

int step_repeats_previous(int32_t last_switched_column)
{
    return last_switched_column == 0;
}

int scaled_search_wins(double scaled_best, double unscaled_best)
{
    return scaled_best < unscaled_best;
}

}  // extern "C"
