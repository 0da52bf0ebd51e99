/* The tie rules of the selection search, in one place: the selection job
   applies them run by run, and a search driven from outside the library
   (its candidate runs made by other processes) applies them to the rates
   it gathers.  Internal: not part of the public headers. */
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

/* Nonzero when a candidate scoring score replaces the step's best so far:
   candidates are tried in increasing column order and among equal scores
   the later column wins. */
int candidate_replaces_best(double score, double best_score);

/* Nonzero when the step's best candidate (best_score, ABOVE_ANY_RATE when
   none was tried) is taken by a model whose best rate is model_rate: a step
   is taken on an equal rate, not only on a better one. */
int step_is_taken(double model_rate, double best_score);

/* The decision of one step from the rates of all its candidates, tried in
   increasing column order: candidate c's k_count rates start at
   rates[c * k_count].  Returns the chosen candidate's position, its score in
   *score and its k position in *k_index; -1 when the search ends there. */
int32_t choose_step(const double *rates, int k_count, int candidate_count, double model_rate,
                    double *score, int32_t *k_index);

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
