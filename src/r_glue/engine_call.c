/* The package's one road from R to the engine: quorbel_run, called by R's
   call_engine with the data and a named list of options (run_options.h),
   returning a named list.  The options are read by name from the table, so
   that a new option needs nothing here. */
#include <stddef.h>
#include <string.h>

#include "entry/run_job.h"
#include "entry/status_messages.h"
#include "r_glue/r_glue.h"

#define QUORBEL_RUN_OPTION_ENTRY(name, default_value) \
    {#name, offsetof(quorbel_run_options, name)},
static const struct {
    const char *name;
    size_t offset;
} option_table[] = {QUORBEL_RUN_OPTIONS(QUORBEL_RUN_OPTION_ENTRY)};
#undef QUORBEL_RUN_OPTION_ENTRY

quorbel_run_options quorbel_r_read_options(SEXP given)
{
    quorbel_run_options options = QUORBEL_RUN_OPTIONS_DEFAULTS;
    if (!isNewList(given)) error("the options must be a named list");
    SEXP names = getAttrib(given, R_NamesSymbol);
    if (XLENGTH(given) > 0 && names == R_NilValue) error("the options must be a named list");
    for (R_xlen_t i = 0; i < XLENGTH(given); i++) {
        const char *name = CHAR(STRING_ELT(names, i));
        if (quorbel_r_watch_text_option(name)) continue;
        size_t entry = 0;
        while (entry < sizeof option_table / sizeof option_table[0] &&
               strcmp(option_table[entry].name, name) != 0)
            entry++;
        if (entry == sizeof option_table / sizeof option_table[0])
            error("the engine has no option '%s'", name);
        SEXP value = VECTOR_ELT(given, i);
        if ((!isInteger(value) && !isLogical(value) && !isReal(value)) || XLENGTH(value) != 1)
            error("the option '%s' must be one number or one logical", name);
        const double number = asReal(value);
        /* In range before the cast, which is undefined outside it. */
        if (!(number >= INT32_MIN && number <= INT32_MAX) || number != (double)(int32_t)number)
            error("the option '%s' must be a whole number within an int", name);
        *(int32_t *)((char *)&options + option_table[entry].offset) = (int32_t)number;
    }
    return options;
}

/* Runs the job the options name.  train and test are double matrices of
   records x columns, column 0 the class codes (test NULL for a selection
   and a leave-one-out test-set job);
   weights and scale_factors one per column.  The data are copied when
   they are to be scaled, since the jobs scale their own.  Returns "error_rates" (one per k),
   "best_k_index" (from 0), "weights", "scale_factors", "scaled" (whether
   the rates are those of the scaled sets), "train" (the training set the
   rates belong to), "predictions" (test-set job), "shares" (test records x
   classes, with the shares option), "record_terms" (k x test records,
   with the record_terms option: what each record added to each k's rate),
   "status" (QUORBEL_RUN_CANCELLED when Ctrl-C stopped a run or the
   search), "path" (a watched selection's accepted steps, search_watch.c;
   NULL otherwise) and "fitted" (a regression's predictions, with the
   regression option; column 0 then holds numeric outcomes). */
SEXP quorbel_run(SEXP train, SEXP test, SEXP class_count, SEXP k_list, SEXP weights,
                 SEXP scale_factors, SEXP options)
{
    const quorbel_run_options o = quorbel_r_read_options(options);
    /* A leave-one-out test-set job's test set is its training set. */
    const int own_test = o.selection == 0 && o.leave_one_out == 0;
    check_training_set(train);
    if (own_test &&
        (!isReal(test) || !isMatrix(test) || nrows(test) < 1 || ncols(test) != ncols(train)))
        error("the test set must be a double matrix of records with the training set's columns");
    check_k_list(k_list);
    check_per_column(weights, train, "weight");
    check_per_column(scale_factors, train, "scale factor");
    const int classes = checked_class_count(class_count);

    quorbel_run_data run;
    memset(&run, 0, sizeof run);
    /* The jobs write the data only to scale them: unscaled, the sets are
       read where they are. */
    SEXP train_copy = PROTECT(o.scaling != 0 ? duplicate(train) : train);
    SEXP test_copy = PROTECT(!own_test ? R_NilValue : o.scaling != 0 ? duplicate(test) : test);
    SEXP weight_copy = PROTECT(duplicate(weights));
    SEXP factor_copy = PROTECT(duplicate(scale_factors));
    const int test_records = own_test ? nrows(test) : o.selection == 0 ? nrows(train) : 0;
    SEXP rates = PROTECT(allocVector(REALSXP, XLENGTH(k_list)));
    SEXP predictions = PROTECT(allocVector(INTSXP, test_records));
    SEXP shares = PROTECT(o.shares != 0 ? allocMatrix(REALSXP, test_records, classes)
                                        : R_NilValue);
    SEXP fitted = PROTECT(o.regression != 0 ? allocVector(REALSXP, test_records) : R_NilValue);
    SEXP terms = PROTECT(o.record_terms != 0 && o.selection == 0
                             ? allocMatrix(REALSXP, (int)XLENGTH(k_list), test_records)
                             : R_NilValue);
    memset(REAL(rates), 0, (size_t)XLENGTH(rates) * sizeof(double));
    memset(INTEGER(predictions), 0, (size_t)test_records * sizeof(int));
    if (shares != R_NilValue) memset(REAL(shares), 0, (size_t)XLENGTH(shares) * sizeof(double));
    if (fitted != R_NilValue) memset(REAL(fitted), 0, (size_t)test_records * sizeof(double));
    if (terms != R_NilValue) memset(REAL(terms), 0, (size_t)XLENGTH(terms) * sizeof(double));

    run.train_data = REAL(train_copy);
    run.train_dim[0] = nrows(train);
    run.train_dim[1] = ncols(train);
    if (own_test) {
        run.test_data = REAL(test_copy);
        run.test_dim[0] = nrows(test);
        run.test_dim[1] = ncols(test);
    }
    if (o.selection == 0) run.predictions = INTEGER(predictions);
    run.class_count = classes;
    run.k_list = INTEGER(k_list);
    run.k_count = (int32_t)XLENGTH(k_list);
    run.weights = REAL(weight_copy);
    run.scale_factors = REAL(factor_copy);
    run.error_rates = REAL(rates);
    run.shares = shares != R_NilValue ? REAL(shares) : NULL;
    run.fitted = fitted != R_NilValue && o.selection == 0 ? REAL(fitted) : NULL;
    run.record_terms = terms != R_NilValue ? REAL(terms) : NULL;

    search_watch *watch = o.selection != 0 ? quorbel_r_watch_begin(options, &o, k_list, ncols(train)) : NULL;
    run.observer = quorbel_r_watch_observer(watch);
    quorbel_r_start_runs(o.interrupt_at_check);
    quorbel_run_job(&run, &o);
    SEXP path = PROTECT(quorbel_r_watch_end(watch));

    const char *names[] = {"error_rates", "best_k_index", "weights", "scale_factors", "scaled",
                           "train", "predictions", "shares", "record_terms", "status", "path",
                           "fitted", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, rates);
    SET_VECTOR_ELT(out, 1, ScalarInteger(run.best_k_index));
    SET_VECTOR_ELT(out, 2, weight_copy);
    SET_VECTOR_ELT(out, 3, factor_copy);
    SET_VECTOR_ELT(out, 4, ScalarLogical(run.scaled));
    SET_VECTOR_ELT(out, 5, train_copy);
    SET_VECTOR_ELT(out, 6, predictions);
    SET_VECTOR_ELT(out, 7, shares);
    SET_VECTOR_ELT(out, 8, terms);
    SET_VECTOR_ELT(out, 9, ScalarInteger(run.status));
    SET_VECTOR_ELT(out, 10, path);
    SET_VECTOR_ELT(out, 11, fitted);
    UNPROTECT(11);
    return out;
}

/* The rates and best k (from 0) of a test set made in shares, from its
   records' terms (quorbel_run's record_terms, the shares' side by side in
   record order): the same bits as one run over the whole set. */
SEXP quorbel_rates_of_terms(SEXP terms)
{
    if (!isReal(terms) || !isMatrix(terms) || nrows(terms) < 1 || ncols(terms) < 1)
        error("the terms must be a double matrix of k rows and a column per test record");
    SEXP rates = PROTECT(allocVector(REALSXP, nrows(terms)));
    int32_t best = 0;
    quorbel_rates_of_record_terms(REAL(terms), nrows(terms), ncols(terms), REAL(rates), &best);
    const char *names[] = {"error_rates", "best_k_index", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, rates);
    SET_VECTOR_ELT(out, 1, ScalarInteger(best));
    UNPROTECT(2);
    return out;
}

/* What a status means (quorbel_status_message): the words of R's errors. */
SEXP quorbel_status_meaning(SEXP status)
{
    return mkString(quorbel_status_message(asInteger(status)));
}
