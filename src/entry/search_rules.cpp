// The tie rules of the selection search.
#include "entry/search_rules.h"

#include <cmath>
#include <cstddef>

extern "C" {

// The strict comparison keeps the first of equal rates: 0.2, 0.1, 0.1 gives position 1, where
// last_lowest_rate gives 2. A NaN rate is never chosen, as it compares false.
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
        // An equal rate moves the position on, so the later k wins a tie.
        if (minimum >= rates[i]) {
            minimum = rates[i];
            position = i;
        }
    }
    *score = minimum;
    return position;
}

int step_is_taken(double model_rate, double best_score)
{
    // Written as a negation, this also takes the step when either value is NaN, which model_rate
    // >= best_score would not. Rates of 0.10 and 0.10 take it; the 1.1 of a step without
    // candidates does not.
    return !(model_rate < best_score);
}

namespace {

candidate_standing gathered_standing(const search_choice *choice, const double *rates,
                                     int k_count, int c, const int32_t *columns,
                                     const double *own_shares)
{
    const double *own = rates + static_cast<long>(c) * k_count;
    candidate_standing s;
    last_lowest_rate(own, k_count, &s.score);
    // Without finer ties every sum is 0.0, so the comparisons of sums in choose_gathered_step see
    // only ties and the score alone decides there.
    s.rate_sum = choice->finer_ties ? rate_sum(own, k_count) : 0.0;
    s.own_share = own_shares != nullptr ? own_shares[c] : NAN;
    s.column = columns[c];
    return s;
}

}  // namespace

// Three passes: find the best score and sum, see whether shares are missing among the candidates
// that reach both, then rank those. *score is written on every return, also with -1 and -2.
int32_t choose_gathered_step(const search_choice *choice, const double *rates, int k_count,
                             int count, const int32_t *columns, const double *own_shares,
                             double model_rate, double *score, int32_t *k_index,
                             int32_t *k_positions, int32_t *needs)
{
    // The lowest score (and under the finer ranking the lowest rate sum
    // among those): only the shares and columns of the candidates that
    // reach both are left to compare.
    int32_t chosen = -1;
    candidate_standing top{ABOVE_ANY_RATE, 0.0, NAN, -1};
    for (int c = 0; c < count; c++) {
        double unused;
        k_positions[c] = last_lowest_rate(rates + static_cast<long>(c) * k_count, k_count, &unused);
        needs[c] = 0;
        const candidate_standing s = gathered_standing(choice, rates, k_count, c, columns, own_shares);
        if (chosen < 0 || s.score < top.score || (s.score == top.score && s.rate_sum < top.rate_sum)) {
            top = s;
            chosen = c;
        }
    }
    *score = top.score;
    *k_index = 0;
    if (chosen < 0) return -1;
    int32_t tied = 0, missing = 0;
    for (int c = 0; c < count; c++) {
        const candidate_standing s = gathered_standing(choice, rates, k_count, c, columns, own_shares);
        if (s.score != top.score || s.rate_sum != top.rate_sum) continue;
        tied++;
        // Only NaN differs from itself, so this marks a share not counted yet.
        if (choice->finer_ties && s.own_share != s.own_share) {
            needs[c] = 1;
            missing++;
        }
    }
    // A candidate alone at the top needs no share. With scores 0.1, 0.1, 0.2, equal sums and no
    // shares, two are tied, needs becomes 1, 1, 0 and the caller is asked to count.
    if (tied > 1 && missing > 0) return -2;
    for (int c = 0; c < count; c++) needs[c] = 0;
    for (int c = 0; c < count; c++) {
        const candidate_standing s = gathered_standing(choice, rates, k_count, c, columns, own_shares);
        if (c == chosen || s.score != top.score || s.rate_sum != top.rate_sum) continue;
        // No -1 can come back here: if two or more are tied, none of their shares is missing any
        // longer.
        if (candidate_outranks(choice, &s, &top) == 1) {
            top = s;
            chosen = c;
        }
    }
    *k_index = k_positions[chosen];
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

// The sums are compared for exact equality, and floating-point addition depends on order, so a
// changed order could make or break ties.
double rate_sum(const double *rates, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; i++) sum += rates[i];
    return sum;
}

int candidate_outranks(const search_choice *choice, const candidate_standing *candidate,
                       const candidate_standing *best)
{
    if (candidate->score != best->score) return candidate->score < best->score;
    if (choice->finer_ties) {
        if (candidate->rate_sum != best->rate_sum) return candidate->rate_sum < best->rate_sum;
        // This test must precede the comparison of shares: a NaN there would yield 0 and pass for
        // a decided ranking.
        if (candidate->own_share != candidate->own_share || best->own_share != best->own_share)
            return -1;
        if (candidate->own_share != best->own_share) return candidate->own_share > best->own_share;
    }
    return candidate->column > best->column;
}

int step_is_taken_under(const search_choice *choice, double model_rate, double best_score)
{
    return choice->strict ? best_score < model_rate : step_is_taken(model_rate, best_score);
}

double mean_own_class_share(const double *shares, int32_t record_count, int32_t class_count,
                            const double *classes)
{
    double sum = 0.0;
    for (int32_t j = 0; j < record_count; j++) {
        // The range is tested before the cast, because converting NaN or a value that does not fit
        // an int32_t is undefined. NaN fails the test and is skipped.
        if (!(classes[j] > -1.0 && classes[j] < class_count)) continue;
        const int32_t y = static_cast<int32_t>(classes[j]);
        // With 72 records, record 5 of class 2 reads entry 5 + 2 * 72 = 149.
        sum += shares[j + static_cast<std::size_t>(y) * record_count];
    }
    // The divisor counts skipped records too, so each of them lowers the mean.
    return record_count > 0 ? sum / record_count : 0.0;
}

int scaled_search_wins(double scaled_best, double unscaled_best)
{
    return scaled_best < unscaled_best;
}

}  // extern "C"
