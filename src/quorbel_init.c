/* R's view of the library: the routines the package's R code calls, as R
   registers them (knnvar through .C, the R glue's own through .Call, all
   of them in src/r_glue/), and the Ctrl-C check that every engine run
   started from R consults.  At the top of src/, where R looks for a
   package's sources. */
#include <R_ext/Rdynload.h>

#include "quorbel.h"
#include "r_glue/r_glue.h"

static R_NativePrimitiveArgType knnvar_types[21] = {
    REALSXP, INTSXP,  REALSXP, INTSXP, INTSXP, INTSXP,  INTSXP,
    INTSXP,  REALSXP, INTSXP,  INTSXP, REALSXP, INTSXP, REALSXP,
    INTSXP,  INTSXP,  INTSXP,  INTSXP, INTSXP, INTSXP,  INTSXP};

static const R_CMethodDef c_methods[] = {
    {"knnvar", (DL_FUNC)&knnvar, 21, knnvar_types},
    {NULL, NULL, 0, NULL}};

static const R_CallMethodDef call_methods[] = {
    {"quorbel_run", (DL_FUNC)&quorbel_run, 7},
    {"quorbel_status_meaning", (DL_FUNC)&quorbel_status_meaning, 1},
    {"quorbel_rates_of_terms", (DL_FUNC)&quorbel_rates_of_terms, 1},
    {"quorbel_neighbours", (DL_FUNC)&quorbel_neighbours, 5},
    {"quorbel_scale_training_set", (DL_FUNC)&quorbel_scale_training_set, 2},
    {"quorbel_open_worker_search", (DL_FUNC)&quorbel_open_worker_search, 4},
    {"quorbel_next_batches", (DL_FUNC)&quorbel_next_batches, 2},
    {"quorbel_hand_answer", (DL_FUNC)&quorbel_hand_answer, 2},
    {"quorbel_worker_search_path", (DL_FUNC)&quorbel_worker_search_path, 1},
    {"quorbel_worker_batch", (DL_FUNC)&quorbel_worker_batch, 5},
    {"quorbel_screen_scores", (DL_FUNC)&quorbel_screen_scores, 2},
    {"quorbel_correlation_scores", (DL_FUNC)&quorbel_correlation_scores, 1},
    {"quorbel_console_width", (DL_FUNC)&quorbel_console_width, 0},
    {NULL, NULL, 0}};

void R_init_quorbel(DllInfo *dll)
{
    R_registerRoutines(dll, c_methods, call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    quorbel_set_cancel_check(quorbel_r_check_run, NULL);
    quorbel_r_console_on_this_thread();
}
