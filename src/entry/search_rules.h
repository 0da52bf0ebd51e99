/* The tie rules of the selection search, in one place: the step planner
   (step_planner.h) applies them for every driver of a search.  Internal:
   not part of the public headers. */
#ifndef QUORBEL_ENTRY_SEARCH_RULES_H
#define QUORBEL_ENTRY_SEARCH_RULES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starting value of every running minimum over rates: above any rate. */
#define ABOVE_ANY_RATE 1.1

/* Position of the lowest of count rates, the first among equals, by a
   running minimum from ABOVE_ANY_RATE; the minimum goes to *lowest.  -1
   when no rate is below ABOVE_ANY_RATE.  This scores a reported run: the
   test-set run and the first run of a search. */
int32_t first_lowest_rate(const double *rates, int count, double *lowest);

/* A candidate's score: the lowest of count rates, the last position among
   equals, by a running minimum from ABOVE_ANY_RATE.  Returns the position
   (0 when there are no rates) and writes the score to *score. */
int32_t last_lowest_rate(const double *rates, int count, double *score);

/* Nonzero when the candidate of `column` scoring score beats the step's
   best so far (best_column, -1 when none): the lower score, and among
   equal scores the later column, whatever order they come in. */
int candidate_beats(double score, int32_t column, double best_score, int32_t best_column);

/* Nonzero when the step's best candidate (best_score, ABOVE_ANY_RATE when
   none was tried) is taken by a model whose best rate is model_rate: a step
   is taken on an equal rate, not only on a better one. */
int step_is_taken(double model_rate, double best_score);

/* Which candidates of a step need an engine run.  No run reads the class
   column's weight (column 0), so:
   - the class column's candidate needs no run: its rates are the kept rates
     of the model, as the run that was accepted (or the first run) gave them;
   - a step right after one that switched the class column needs no run at
     all: its candidates have the weights, and so the rates, of the step
     before, where every one scored worse than the class column, so that no
     step is taken there.
   candidate_needs_run is nonzero when column's candidate must be run;
   step_repeats_previous is nonzero when the step after the one that
   switched last_switched_column (-1 before the first step) ends the search
   without a run. */
int candidate_needs_run(int32_t column);
int step_repeats_previous(int32_t last_switched_column);

/* Nonzero when the search over scaled variables wins: it must be strictly
   better, so the unscaled search wins a tie. */
int scaled_search_wins(double scaled_best, double unscaled_best);

#ifdef __cplusplus
}
#endif

#endif
