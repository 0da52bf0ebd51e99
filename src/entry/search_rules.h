/* The tie rules of the selection search, in one place: the step planner
   (step_planner.h) applies them for every driver of a search.  Beside
   knnvar's rules, the two the package's own entry can ask for
   (search_choice): strict steps and a finer ranking of candidates of
   equal score.  Internal: not part of the public headers. */
#ifndef QUORBEL_ENTRY_SEARCH_RULES_H
#define QUORBEL_ENTRY_SEARCH_RULES_H

#include "entry/exact_shares.h"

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

/* The rules a search may be asked for beyond knnvar's, both off in
   SEARCH_CHOICE_KNNVAR:
   - strict: a step is taken only when it lowers the model's rate;
   - finer_ties: candidates of equal score are ranked by their errors
     summed over the k list (fewer first), then by the mean vote share of
     each record's own class at the candidate's k (higher first), and only
     then by column (the later first).  Both are compared exactly, as whole
     numbers (error counts, and share numerators over a common
     denominator, exact_shares.h), never as rounded sums of rates, so
     that equal means equal and the column decides.  The class column's
     candidate, the step that changes no variable, takes part as any
     other: the model's rates, its share, column 0 (the earliest), so that
     it wins only on fewer errors or a higher share.  With 72 records a
     rate moves in steps of 1/72, so that hundreds of candidates of a wide
     set share the best score; the later column among them is then a noise
     variable almost surely, while the vote shares still tell how firmly
     each record is classified. */
typedef struct {
    int strict;
    int finer_ties;
} search_choice;

#define SEARCH_CHOICE_KNNVAR {0, 0}

/* Where a candidate of a step stands.  Its share is not counted (terms
   null) until it is known: it costs a run, so it is counted only for
   candidates that the score and the errors do not tell apart. */
typedef struct {
    double score;        /* the lowest of its rates (last_lowest_rate) */
    int64_t errors;      /* its errors summed over the k list */
    exact_share share;   /* its own-class vote share, or not counted */
    int32_t column;
} candidate_standing;

/* The errors behind count rates of a run over `records` records (each
   rate an error count divided by the records), summed: whole numbers,
   recovered exactly from the rounded quotients. */
int64_t error_count_sum(const double *rates, int count, uint32_t records);

/* Whether candidate ranks above best under the choice: 1 when it does, 0
   when it does not, -1 when only the own-class shares can tell and one of
   them is not counted (the caller counts it and asks again), -2 when
   memory for comparing the shares is short.  Under knnvar's rules the
   lower score wins, and among equal scores the later column, whichever of
   the two comes first. */
int candidate_outranks(const search_choice *choice, const candidate_standing *candidate,
                       const candidate_standing *best);

/* step_is_taken under the choice: a strict search needs a lower rate. */
int step_is_taken_under(const search_choice *choice, double model_rate, double best_score);

/* What choose_gathered_step returns besides a position and -1. */
enum {
    STEP_NEEDS_SHARES = -2,  /* shares not counted yet: count them and ask again */
    STEP_MEMORY_SHORT = -3   /* memory for comparing shares was not available */
};

/* The decision of one step from the rates of candidates gathered in any
   order (candidate c's k_count rates at rates[c * k_count], its column at
   columns[c], its own-class share at shares[c], not counted while its
   terms are null; shares may be null without finer_ties), over `records`
   records: the candidate that candidate_outranks ranks above all others,
   whatever their order.  Returns its position, its score in *score and
   its k position in *k_index, or -1 when no step is taken
   (step_is_taken_under).  When the finer ranking needs shares not counted
   yet, returns STEP_NEEDS_SHARES instead and sets needs[c] to 1 for each
   candidate whose share must be counted, at the k position in
   k_positions[c] (both count entries, the caller's): count them and ask
   again.  STEP_MEMORY_SHORT when the shares could not be compared. */
int32_t choose_gathered_step(const search_choice *choice, const double *rates, int k_count,
                             int count, const int32_t *columns, const exact_share *shares,
                             uint32_t records, double model_rate, double *score,
                             int32_t *k_index, int32_t *k_positions, int32_t *needs);

/* Nonzero when the search over scaled variables wins: it must be strictly
   better, so the unscaled search wins a tie. */
int scaled_search_wins(double scaled_best, double unscaled_best);

#ifdef __cplusplus
}
#endif

#endif
