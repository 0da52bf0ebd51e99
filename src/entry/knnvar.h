/* The host entry point: test-set evaluation and stepwise variable selection
   behind one argument block of 21 pointers. */
#ifndef QUORBEL_ENTRY_KNNVAR_H
#define QUORBEL_ENTRY_KNNVAR_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Diagnostic stream handed to every engine call; the library never sets it. */
extern FILE *status_file;

/* Every classification run of knnvar stays on the caller's thread unless
   the caller opts in with quorbel_set_threads (nn.h); a check set with
   quorbel_set_cancel_check (nn.h) may stop a run between blocks of work,
   and knnvar then reports status QUORBEL_RUN_CANCELLED (-3).  Results are the same bits for any
   number of threads. */

/* Runs the test-set job (leave_one_out 0) or the selection job (nonzero)
   on the caller's vectors, which R stores column by column.  Always returns
   0; the outcome is in *status:
     0   success;
    -1   memory was not available, or a classification run failed (a failed
         run is not reported as a perfect rate);
    -3   QUORBEL_RUN_CANCELLED: the caller's check (quorbel_set_cancel_check)
         or the search's observer (quorbel_set_search_observer) stopped the
         call; nothing it wrote is a result;
    -2   a caller limit does not hold, and nothing else was written: a
         dimension below 1, a test set whose column count differs from the
         training set's (test-set job), class_count or k_count below 1, a k
         outside 1 .. the candidate neighbours (the training records, less
         one in the selection job), or a class code that does not truncate
         to 0 .. class_count-1 in a set the job reads.  One line naming the
         argument goes to the standard error stream;
    -4   (QUORBEL_CALL_OVERLAPS, nn.h) another call into the library was
         running, from another thread: nothing was run or written but one
         line to the standard error stream. */
int knnvar(double *train_data, int32_t *train_dim, double *test_data, int32_t *test_dim,
           int32_t *class_count, int32_t *k_list, int32_t *k_count, int32_t *leave_one_out,
           double *error_rates, int32_t *all_rates, int32_t *best_k_index, double *weight_data,
           int32_t *scaling, double *scale_factors, int32_t *want_predictions,
           int32_t *predictions, int32_t *backward, int32_t *max_steps, void *spare_a,
           void *spare_b, int32_t *status);

#ifdef __cplusplus
}
#endif

#endif
