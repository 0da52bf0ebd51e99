/* The screen before a wide selection: each variable's score from that
   variable alone (screening.h), for R to keep the best few. */
#include "entry/screening.h"
#include "r_glue/r_glue.h"

/* The F statistic of every variable of the training set (column 0 the
   class codes): one double per variable. */
SEXP quorbel_screen_scores(SEXP train, SEXP class_count)
{
    check_training_set(train);
    const int classes = checked_class_count(class_count);
    int32_t dim[2] = {nrows(train), ncols(train)};
    SEXP scores = PROTECT(allocVector(REALSXP, dim[1] - 1));
    const int status = variable_screen_scores(REAL(train), dim, classes, REAL(scores));
    UNPROTECT(1);
    if (status != 0) error("the variables could not be screened (memory was not available)");
    return scores;
}

/* The absolute correlation of every variable with the numeric outcome in
   column 0 of the training set: one double per variable. */
SEXP quorbel_correlation_scores(SEXP train)
{
    check_training_set(train);
    int32_t dim[2] = {nrows(train), ncols(train)};
    SEXP scores = PROTECT(allocVector(REALSXP, dim[1] - 1));
    variable_correlation_scores(REAL(train), dim, REAL(scores));
    UNPROTECT(1);
    return scores;
}
