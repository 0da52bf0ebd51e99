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

int candidate_beats(double score, int32_t column, double best_score, int32_t best_column)
{
    return best_column < 0 || score < best_score || (score == best_score && column > best_column);
}

int step_is_taken(double model_rate, double best_score)
{
    return !(model_rate < best_score);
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
