// The tie rules of the selection search.
#include "entry/search_rules.h"

#include <cmath>
#include <cstddef>

extern "C" {

// The strict comparison keeps the earliest of equal rates: 0.2, 0.1, 0.1 gives position 1. When
// count is 0, or no rate lies below ABOVE_ANY_RATE, the result is -1 and lowest receives
// ABOVE_ANY_RATE.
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

// Here an equal rate replaces the one held, so 0.2, 0.1, 0.1 gives position 2. An empty list
// returns position 0, not -1; only the score, left at ABOVE_ANY_RATE, shows that nothing was
// found.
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

// An equal rate still takes the step; step_is_taken_under refuses it when the choice is strict.
int step_is_taken(double model_rate, double best_score)
{
    return !(model_rate < best_score);
}

namespace {

candidate_standing gathered_standing(const search_choice *choice, const double *rates,
                                     int k_count, int c, const int32_t *columns,
                                     const exact_share *shares, uint32_t records)
{
    const double *own = rates + static_cast<long>(c) * k_count;
    candidate_standing s;
    last_lowest_rate(own, k_count, &s.score);
    // Without the finer ranking errors stays 0 for each candidate, so level() then compares scores
    // alone.
    s.errors = choice->finer_ties ? error_count_sum(own, k_count, records) : 0;
    s.share = shares != nullptr ? shares[c] : exact_share{nullptr, 0};
    s.column = columns[c];
    return s;
}

bool level(const candidate_standing &a, const candidate_standing &b)
{
    return a.score == b.score && a.errors == b.errors;
}

}  // namespace

// Works in three passes: find the leading score and errors, count the candidates level with them,
// then settle those by candidate_outranks. On STEP_NEEDS_SHARES the entries set in needs name the
// candidates whose shares must be supplied before the choice can be made.
int32_t choose_gathered_step(const search_choice *choice, const double *rates, int k_count,
                             int count, const int32_t *columns, const exact_share *shares,
                             uint32_t records, double model_rate, double *score,
                             int32_t *k_index, int32_t *k_positions, int32_t *needs)
{
    // The lowest score (and under the finer ranking the fewest errors
    // among those): only the shares and columns of the candidates that
    // reach both are left to compare.
    int32_t chosen = -1;
    candidate_standing top{ABOVE_ANY_RATE, 0, {nullptr, 0}, -1};
    for (int c = 0; c < count; c++) {
        double unused;
        k_positions[c] = last_lowest_rate(rates + static_cast<long>(c) * k_count, k_count, &unused);
        needs[c] = 0;
        const candidate_standing s =
            gathered_standing(choice, rates, k_count, c, columns, shares, records);
        // The first candidate is accepted whatever its score, so chosen stays -1 only when count
        // is 0. A full tie keeps the earlier one for now; the last pass settles it.
        if (chosen < 0 || s.score < top.score || (s.score == top.score && s.errors < top.errors)) {
            top = s;
            chosen = c;
        }
    }
    *score = top.score;
    *k_index = 0;
    if (chosen < 0) return -1;
    int32_t tied = 0, missing = 0;
    for (int c = 0; c < count; c++) {
        const candidate_standing s =
            gathered_standing(choice, rates, k_count, c, columns, shares, records);
        if (!level(s, top)) continue;
        tied++;
        if (choice->finer_ties && s.share.terms == nullptr) {
            needs[c] = 1;
            missing++;
        }
    }
    // A lone leader needs no shares. With scores 0.1, 0.2, 0.1, equal errors and no shares under
    // the finer ranking, tied and missing are both 2 and needs holds 1, 0, 1.
    if (tied > 1 && missing > 0) return STEP_NEEDS_SHARES;
    for (int c = 0; c < count; c++) needs[c] = 0;
    for (int c = 0; c < count; c++) {
        const candidate_standing s =
            gathered_standing(choice, rates, k_count, c, columns, shares, records);
        if (c == chosen || !level(s, top)) continue;
        const int outranks = candidate_outranks(choice, &s, &top);
        if (outranks == -2) return STEP_MEMORY_SHORT;
        // Replacing top leaves its score and errors unchanged, so the level() test holds for the
        // rest of the pass.
        if (outranks == 1) {
            top = s;
            chosen = c;
        }
    }
    *k_index = k_positions[chosen];
    // A refused step also returns -1, but score and k_index already describe the best candidate.
    return step_is_taken_under(choice, model_rate, top.score) ? chosen : -1;
}

int candidate_needs_run(int32_t column)
{
    return column != 0;
}

int step_repeats_previous(int32_t last_switched_column)
{
    return last_switched_column == 0;
}

// Whole counts make ties exact: 3 errors in 7 records give a rate near 0.428571, and rounding its
// product with 7 restores 3.
int64_t error_count_sum(const double *rates, int count, uint32_t records)
{
    // A rate is errors / records rounded once, so rate * records lies
    // within far less than a half of the whole number of errors.
    int64_t sum = 0;
    for (int i = 0; i < count; i++) sum += std::llround(rates[i] * records);
    return sum;
}

// Returns 1 or 0 for the ranking, -1 when a share it needs is absent and -2 when comparing shares
// fails.
int candidate_outranks(const search_choice *choice, const candidate_standing *candidate,
                       const candidate_standing *best)
{
    if (candidate->score != best->score) return candidate->score < best->score;
    if (choice->finer_ties) {
        if (candidate->errors != best->errors) return candidate->errors < best->errors;
        if (candidate->share.terms == nullptr || best->share.terms == nullptr) return -1;
        const int order = compare_exact_shares(candidate->share, best->share);
        if (order == 2) return -2;
        if (order != 0) return order > 0;
    }
    // The last resort prefers the higher column, so the result does not depend on the candidates'
    // order.
    return candidate->column > best->column;
}

int step_is_taken_under(const search_choice *choice, double model_rate, double best_score)
{
    return choice->strict ? best_score < model_rate : step_is_taken(model_rate, best_score);
}

// Equal bests leave the unscaled search the winner.
int scaled_search_wins(double scaled_best, double unscaled_best)
{
    return scaled_best < unscaled_best;
}

}  // extern "C"
