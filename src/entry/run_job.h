/* The package's own road into the jobs of knnvar and the neighbours: the
   data and results as one record, and the settings as named options
   (run_options.h), instead of knnvar's argument block, whose fields change
   meaning on the way (status asks for the cache, scaling comes back as
   the search that won).
   Internal: for the R glue and the tests, not part of the public headers. */
#ifndef QUORBEL_ENTRY_RUN_JOB_H
#define QUORBEL_ENTRY_RUN_JOB_H

#include "entry/neighbours.h"
#include "entry/run_options.h"
#include "entry/search_observer.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    /* In: records x columns, column by column, column 0 the class codes.
       The jobs scale both sets in place when scaling asks for it. */
    double *train_data;
    int32_t train_dim[2];
    double *test_data; /* the test-set job's set; a selection and a leave-one-out job read none */
    int32_t test_dim[2];
    int32_t class_count;
    int32_t *k_list;
    int32_t k_count;
    double *weights;       /* one per column: read by the test-set job, written by a selection */
    double *scale_factors; /* one per column: read by the test-set job, written by a selection */
    /* Out. */
    double *error_rates;  /* k_count: the rate of every k */
    int32_t best_k_index; /* position in k_list of the lowest rate */
    int32_t *predictions; /* test records, the class at predict_k; may be null */
    double *fitted;       /* test records, a regression's prediction at predict_k; may be null */
    double *shares;       /* test records x classes with the shares option; else null */
    double *record_terms; /* k_count x test records with the record_terms option; else null:
                             what each record added to each k's rate before the division */
    int32_t scaled;       /* 1 when the rates are those of the scaled sets */
    int32_t status;       /* knnvar's: 0, -1 (memory, a failed run), -2 (limits),
                             QUORBEL_RUN_CANCELLED (a stopped run or search) */
    /* Who follows a selection's runs and steps (null: no one). */
    const quorbel_search_observer *observer;
} quorbel_run_data;

/* Runs the job the options name on the record's buffers, as knnvar does
   with the same settings; the shares or record_terms option of a
   selection is refused with status -2, nothing run. */
void quorbel_run_job(quorbel_run_data *run, const quorbel_run_options *options);

/* The neighbours of the query (quorbel_nearest_neighbours, with its
   statuses and its one line of refusal), its runs on an instance set up
   from the options (entry_engine.h: their threads, not the query's, and
   the test hooks). */
int quorbel_run_neighbours(const quorbel_neighbours_query *query,
                           const quorbel_run_options *options);

/* The rates of a test set whose records' terms (k_count x records, as the
   record_terms option gives them, the records in order) were made in
   shares, by several runs: each k's terms added in record order and
   divided by the records, as one run's accounting does, so the same bits;
   the position of the first lowest rate to *best_k_index (unchanged when
   none counts). */
void quorbel_rates_of_record_terms(const double *terms, int32_t k_count, int32_t records,
                                   double *rates, int32_t *best_k_index);

#ifdef __cplusplus
}
#endif

#endif
