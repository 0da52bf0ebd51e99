/* The scaled copy of a training set, as the selection job makes it before
   its second search: for the R functions that report or reuse the scaled
   set. */
#include "entry/search_parts.h"
#include "r_glue/r_glue.h"

/* A scaled copy of the training set and the spreads; entry 0 of the
   factors is 1. */
SEXP quorbel_scale_training_set(SEXP train, SEXP scaling)
{
    check_training_set(train);
    int32_t dim[2] = {nrows(train), ncols(train)};
    SEXP scaled = PROTECT(duplicate(train));
    SEXP factors = PROTECT(allocVector(REALSXP, dim[1]));
    for (int v = 0; v < dim[1]; v++) REAL(factors)[v] = 1.0;
    if (scale_for_second_search(REAL(scaled), dim, asInteger(scaling), REAL(factors)) != 0)
        error("the training set could not be scaled (memory was not available)");
    const char *names[] = {"train", "factors", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, scaled);
    SET_VECTOR_ELT(out, 1, factors);
    UNPROTECT(3);
    return out;
}
