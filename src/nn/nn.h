/* The nearest-neighbour engine: one classification run, the vote and the
   distance kernels. */
#ifndef QUORBEL_NN_NN_H
#define QUORBEL_NN_NN_H

#include <stdint.h>
#include <stdio.h>

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The statuses of the engine's entries, knnvar's *status and the package's
   jobs; what each means to a user is one table, quorbel_status_message
   (entry/status_messages.h), which the R glue reads too.
   - QUORBEL_STATUS_FAILED: memory was not available, or a run failed;
   - QUORBEL_OUTSIDE_LIMITS: a limit on the arguments did not hold (one
     line to the standard error stream, nothing run);
   - QUORBEL_RUN_CANCELLED: the caller's check (quorbel_set_cancel_check)
     or a search's observer stopped the run or the search: neither a
     result nor a failure of memory;
   - QUORBEL_CALL_OVERLAPS: the call came while another call into the same
     loaded library was running, from another thread: calls must not
     overlap, and the later one does nothing but write one line to the
     standard error stream. */
typedef enum {
    QUORBEL_STATUS_OK = 0,
    QUORBEL_STATUS_FAILED = -1,
    QUORBEL_OUTSIDE_LIMITS = -2,
    QUORBEL_RUN_CANCELLED = -3,
    QUORBEL_CALL_OVERLAPS = -4
} quorbel_status;

/* Set to null whenever a series initializes; the engine never fills it. */
extern Matrix *within_sample_distances;

/* One classification run of the test set against the training set (both in
   the record-column layout), for every k of k_list.  Mode 0 releases the
   series; mode 2 also builds the difference cache when this call
   initializes the series; other nonzero modes run.  Fills rates (one per k),
   predictions for the first k when want_predictions is 1, and adds to
   confusion.  Returns 0, or -1 when a buffer cannot be allocated (the
   vote's tallies included: the run then stops at that record, and its
   rates are not a result).  A series keeps the buffers its initializing
   call sized: a later call with more k, a larger k or more classes than
   that call is refused with -2 (one line to the standard error stream,
   nothing written); QUORBEL_CALL_OVERLAPS when another call is running.
   Outside the documented limits the run stays inside its arrays: a
   neighbour whose class lies outside 0 .. class_count-1 (an empty slot
   included) casts no vote; a test record whose true or predicted class lies
   outside that range is counted as misclassified at cost 1, without
   touching confusion or costs.  A run that the caller's check stops
   returns QUORBEL_RUN_CANCELLED. */
int do_nn(int mode, int reserved, Matrix *train, Matrix *test, Matrix *weights,
          int32_t *k_list, int k_count, int leave_one_out, int class_count,
          Matrix *costs, Matrix *class_weights, double *rates, Matrix *confusion,
          int want_predictions, int32_t *predictions, int verbosity, FILE *stream);

/* Threads that each run of do_nn may use, the caller's own included, for
   this and every later run until set again (knnvar's runs included).  1,
   the default, keeps every run on the caller's thread; a count below 1 is
   taken as 1 and one above 64 as 64.  A run takes more than one only when
   its work pays for them, and its results (rates, predictions, confusion,
   messages) are the same bits for any count; a selection of knnvar whose
   runs are too small for that makes a step's candidate runs side by side
   on them instead, with the same results.  The pool's threads are started
   by the first run that needs them and ended by the mode-0 call that
   releases the series (or by the end of the selection).  Returns the
   previous count. */
int quorbel_set_threads(int threads);

/* A check that a run calls on the caller's thread, and only there, between
   blocks of work: a few milliseconds into the run and then about every 50
   milliseconds, in every phase of the run (its set-up, scan and closing
   accounting).  When it returns nonzero the run stops within a block of
   work on every thread and returns QUORBEL_RUN_CANCELLED, having released
   what it took; its rates are not a result (knnvar then reports that
   status).  Null, the default, removes the check; context is handed to it
   unchanged. */
typedef int (*quorbel_cancel_check)(void *context);
void quorbel_set_cancel_check(quorbel_cancel_check check, void *context);

/* The vote: one predicted class per k from the sorted neighbour list, every
   neighbour at exactly the k-th distance included, ties to the lowest class.
   vote_mode 1 releases the tally buffers.  Returns 0, or -1 when the tally
   buffers cannot be allocated; -2 when the buffers it holds were obtained
   for fewer classes than this vote asks for (one line to the standard
   error stream, nothing written); QUORBEL_CALL_OVERLAPS when another call
   is running. */
int pollx(int32_t *nearest_classes, double *nearest_distances, int32_t *k_list,
          int k_count, int class_count, int largest_k, int list_length,
          Matrix *class_weights, int32_t *predicted_by_k, int vote_mode,
          FILE *stream, int vote_debug);

/* Distance kernels: weighted sums of squared (or absolute) differences,
   terms added in index order.  When bound > 0 and a partial sum exceeds it,
   the kernel gives up and returns -1.0. */
double c_transposed_euclidean(const Matrix *a, int l, const Matrix *b, int j,
                              const double *w, double bound);
double c_transposed_euclidean_big_and_fast(Matrix **cache, int row, int column,
                                           const double *w, uint32_t count,
                                           double bound);
double c_euclidean(const double *a, const double *b, const double *w, int n,
                   double bound);
double c_absolute(const double *a, const double *b, const double *w, int n,
                  double bound);

#ifdef __cplusplus
}
#endif

#endif
