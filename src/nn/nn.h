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

/* Set to null whenever a series initializes; the engine never fills it. */
extern Matrix *within_sample_distances;

/* One classification run of the test set against the training set (both in
   the record-column layout), for every k of k_list.  Mode 0 releases the
   series; mode 2 also builds the difference cache when this call
   initializes the series; other nonzero modes run.  Fills rates (one per k),
   predictions for the first k when want_predictions is 1, and adds to
   confusion.  Returns 0, or -1 when a buffer cannot be allocated (the
   vote's tallies included: the run then stops at that record, and its
   rates are not a result).
   Outside the documented limits the run stays inside its arrays: a
   neighbour whose class lies outside 0 .. class_count-1 (an empty slot
   included) casts no vote; a test record whose true or predicted class lies
   outside that range is counted as misclassified at cost 1, without
   touching confusion or costs. */
int do_nn(int mode, int reserved, Matrix *train, Matrix *test, Matrix *weights,
          int32_t *k_list, int k_count, int leave_one_out, int class_count,
          Matrix *costs, Matrix *class_weights, double *rates, Matrix *confusion,
          int want_predictions, int32_t *predictions, int verbosity, FILE *stream);

/* The vote: one predicted class per k from the sorted neighbour list, every
   neighbour at exactly the k-th distance included, ties to the lowest class.
   vote_mode 1 releases the tally buffers.  Returns 0, or -1 when the tally
   buffers cannot be allocated. */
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
