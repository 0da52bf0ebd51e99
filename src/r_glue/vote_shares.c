/* The test-set job of knnvar with the class vote shares, for predict's
   probabilities. */
#include "entry/knnvar_shares.h"
#include "r_glue/r_glue.h"

/* The test-set job of knnvar with the class vote shares at the first k:
   train and test are double matrices of records x columns (column 0 the
   class codes), weights and scale_factors one per column, scaling 0 or 1
   (divide both sets by the factors).  The sets are copied, since the job
   scales its own.  Returns knnvar's vectors "error_rates",
   "best_k_index", "predictions" and "status", and "shares" (test records x
   classes). */
SEXP quorbel_vote_shares(SEXP train, SEXP test, SEXP class_count, SEXP k_list,
                         SEXP weights, SEXP scaling, SEXP scale_factors)
{
    check_training_set(train);
    if (!isReal(test) || !isMatrix(test) || nrows(test) < 1 || ncols(test) != ncols(train))
        error("the test set must be a double matrix with the training set's columns");
    if (!isInteger(k_list) || XLENGTH(k_list) < 1 || XLENGTH(k_list) > INT32_MAX)
        error("the k list must be a non-empty integer vector");
    if (!isReal(weights) || XLENGTH(weights) != ncols(train) || !isReal(scale_factors) ||
        XLENGTH(scale_factors) != ncols(train))
        error("there must be one weight and one scale factor per column of the training set");
    int32_t classes = asInteger(class_count);
    if (classes < 1 || classes == NA_INTEGER) error("the class count must be 1 or more");
    SEXP train_copy = PROTECT(duplicate(train));
    SEXP test_copy = PROTECT(duplicate(test));
    SEXP weight_copy = PROTECT(duplicate(weights));
    SEXP factor_copy = PROTECT(duplicate(scale_factors));
    int32_t train_dim[2] = {nrows(train), ncols(train)};
    int32_t test_dim[2] = {nrows(test), ncols(test)};
    int32_t k_count = (int32_t)XLENGTH(k_list);
    int32_t leave_one_out = 0, all_rates = 1, best_k_index = 0, want_predictions = 1;
    int32_t backward = 0, max_steps = -1, status = 0;
    int32_t scaling_code = asInteger(scaling) == 1 ? 1 : 0;
    SEXP rates = PROTECT(allocVector(REALSXP, k_count));
    SEXP predictions = PROTECT(allocVector(INTSXP, test_dim[0]));
    SEXP shares = PROTECT(allocMatrix(REALSXP, test_dim[0], classes));
    for (R_xlen_t i = 0; i < XLENGTH(shares); i++) REAL(shares)[i] = 0.0;
    knnvar_with_shares(REAL(train_copy), train_dim, REAL(test_copy), test_dim, &classes,
                       INTEGER(k_list), &k_count, &leave_one_out, REAL(rates), &all_rates,
                       &best_k_index, REAL(weight_copy), &scaling_code, REAL(factor_copy),
                       &want_predictions, INTEGER(predictions), &backward, &max_steps, &status,
                       REAL(shares));
    const char *names[] = {"error_rates", "best_k_index", "predictions", "shares", "status", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, rates);
    SET_VECTOR_ELT(out, 1, ScalarInteger(best_k_index));
    SET_VECTOR_ELT(out, 2, predictions);
    SET_VECTOR_ELT(out, 3, shares);
    SET_VECTOR_ELT(out, 4, ScalarInteger(status));
    UNPROTECT(8);
    return out;
}
