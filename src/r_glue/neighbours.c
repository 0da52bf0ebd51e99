/* knn_neighbours' road to the engine: the neighbours of every test record
   (or of every training record, the others' alone), as R matrices of
   records x k, the indices from 1 as R counts. */
#include <string.h>

#include "entry/run_job.h"
#include "r_glue/r_glue.h"

/* train and test (or NULL) are double matrices of records x variables;
   weights one double per variable; k a whole number; options the engine's
   named options (run_options.h: scaling, roots, threads and the test
   hooks).  Returns "index", "distance", "scale_factors" and "status" (the
   entry's; the answers are a result only at 0). */
SEXP quorbel_neighbours(SEXP train, SEXP test, SEXP k, SEXP weights, SEXP options)
{
    const quorbel_run_options o = quorbel_r_read_options(options);
    if (!isReal(train) || !isMatrix(train) || nrows(train) < 1 || ncols(train) < 1)
        error("the training set must be a double matrix with at least one record and one variable");
    if (test != R_NilValue && (!isReal(test) || !isMatrix(test) || nrows(test) < 1 ||
                               ncols(test) != ncols(train)))
        error("the test set must be NULL or a double matrix of records with the training set's variables");
    check_per_column(weights, train, "weight");
    const int neighbours = asInteger(k);
    const int records = test != R_NilValue ? nrows(test) : nrows(train);
    if (neighbours == NA_INTEGER || neighbours < 1) error("k must be 1 or more");

    SEXP index = PROTECT(allocMatrix(INTSXP, records, neighbours));
    SEXP distance = PROTECT(allocMatrix(REALSXP, records, neighbours));
    SEXP factors = PROTECT(allocVector(REALSXP, ncols(train)));
    quorbel_neighbours_query query;
    memset(&query, 0, sizeof query);
    query.train = REAL(train);
    query.train_records = nrows(train);
    query.test = test != R_NilValue ? REAL(test) : NULL;
    query.test_records = test != R_NilValue ? nrows(test) : 0;
    query.variables = ncols(train);
    query.weights = REAL(weights);
    query.scaling = o.scaling;
    query.k = neighbours;
    query.roots = o.roots;
    query.threads = o.threads;
    query.indices = INTEGER(index);
    query.distances = REAL(distance);
    query.scale_factors = REAL(factors);

    quorbel_r_start_runs(o.interrupt_at_check);
    const int status = quorbel_run_neighbours(&query, &o);
    if (status == 0) {
        int *at = INTEGER(index);
        for (R_xlen_t i = 0, n = XLENGTH(index); i < n; i++) at[i] += 1;
    }

    const char *names[] = {"index", "distance", "scale_factors", "status", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, index);
    SET_VECTOR_ELT(out, 1, distance);
    SET_VECTOR_ELT(out, 2, factors);
    SET_VECTOR_ELT(out, 3, ScalarInteger(status));
    UNPROTECT(4);
    return out;
}
