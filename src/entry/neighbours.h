/* The neighbours themselves: every test record's k nearest training
   records and their distances, as the classification runs find them. */
#ifndef QUORBEL_ENTRY_NEIGHBOURS_H
#define QUORBEL_ENTRY_NEIGHBOURS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What quorbel_nearest_neighbours is asked, and where its answers go.
   The sets are records x variables, stored column by column (as R stores
   a matrix); the answers are test records x k, column by column: the r-th
   nearest (from 0) of test record j at r * test_records + j. */
typedef struct {
    const double *train;
    int32_t train_records;
    /* Null: the training set against itself, each record left out of its
       own list (test_records is then ignored). */
    const double *test;
    int32_t test_records;
    int32_t variables;
    /* One per variable, finite and at least 0 (0 leaves the variable out);
       null: 1 for every variable. */
    const double *weights;
    /* 0: none; 1: each variable in use divided by its standard deviation
       over the training records, 2: by its median absolute deviation (a
       spread below 1e-10 divides by 1), both sets alike. */
    int32_t scaling;
    int32_t k; /* 1 .. the candidates: training records, less one without a test set */
    /* 0: the weighted sums of squared differences themselves; nonzero:
       their square roots. */
    int32_t roots;
    /* Threads of the run, the caller's own included; 0: those set with
       quorbel_set_threads. */
    int32_t threads;
    int32_t *indices;      /* out: training records, from 0 */
    double *distances;     /* out */
    double *scale_factors; /* out, one per variable (1 where none divides), or null */
} quorbel_neighbours_query;

/* The k nearest training records of every test record, ranked by distance
   and records at equal distance by their index, with their distances:
   from 0.0, in variable order over the variables of positive weight, the
   sum of w * (d * d), d the difference of the two records' values; the
   same bits on every build, path and thread count.  Honours the check set
   with quorbel_set_cancel_check.  Returns 0; -1 when memory was not
   available; -2 when a limit above does not hold, a value of a variable
   in use is not finite (or, scaled, is no longer: values near the ends
   of the doubles) or an answer pointer is null (one line naming it to the
   standard error stream, nothing written); QUORBEL_RUN_CANCELLED
   when the check stopped it (the answers are then not a result);
   QUORBEL_CALL_OVERLAPS when another call into the library was running. */
int quorbel_nearest_neighbours(const quorbel_neighbours_query *query);

#ifdef __cplusplus
}
#endif

#endif
