/* The test-set job with the class vote shares beside its predictions: an
   internal entry of the library for its R functions, beyond knnvar's
   argument block. */
#ifndef QUORBEL_ENTRY_KNNVAR_SHARES_H
#define QUORBEL_ENTRY_KNNVAR_SHARES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* knnvar with the same arguments and outcome (spare_a and spare_b, which
   knnvar ignores, left out) that also writes, when shares is not null, each
   test record's vote shares at the first k of k_list: test records x
   class_count doubles, column by column, each row summing to 1 (see
   do_nn_with_shares).  Shares belong to the test-set job only: with
   leave_one_out nonzero and shares given, *status is -2 and nothing is
   run.  Always returns 0. */
int knnvar_with_shares(double *train_data, int32_t *train_dim, double *test_data,
                       int32_t *test_dim, int32_t *class_count, int32_t *k_list, int32_t *k_count,
                       int32_t *leave_one_out, double *error_rates, int32_t *all_rates,
                       int32_t *best_k_index, double *weight_data, int32_t *scaling,
                       double *scale_factors, int32_t *want_predictions, int32_t *predictions,
                       int32_t *backward, int32_t *max_steps, int32_t *status, double *shares);

#ifdef __cplusplus
}
#endif

#endif
