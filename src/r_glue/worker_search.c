/* The selection whose runs R's worker processes make (R/parallel_search.R):
   on R's side, the search (entry/worker_search.h) held as an external
   pointer, which hands out the next batches and takes the workers'
   answers; on a worker's, its answer to a batch over the data it holds.
   R keeps nothing of the search's state: it ships each batch to a free
   worker and hands back the answer. */
#include <string.h>

#include "entry/search_parts.h"
#include "entry/status_messages.h"
#include "entry/worker_search.h"
#include "nn/nn.h"
#include "r_glue/r_glue.h"

/* The search's watch, held by the search's pointer (in its protected
   field) for as long as the search goes. */
static search_watch *watch_of(SEXP pointer)
{
    SEXP held = R_ExternalPtrProtected(pointer);
    return TYPEOF(held) == EXTPTRSXP ? (search_watch *)R_ExternalPtrAddr(held) : NULL;
}

/* Lets go of the search and of its watch (whose progress ends when
   end_progress says so). */
static void release_search(SEXP pointer, int end_progress)
{
    search_watch *watch = watch_of(pointer);
    quorbel_worker_search_release((quorbel_worker_search *)R_ExternalPtrAddr(pointer));
    R_ClearExternalPtr(pointer);
    SEXP held = R_ExternalPtrProtected(pointer);
    if (TYPEOF(held) == EXTPTRSXP) R_ClearExternalPtr(held);
    quorbel_r_watch_drop(watch, end_progress);
}

static void release_search_pointer(SEXP pointer) { release_search(pointer, 0); }

static quorbel_worker_search *search_of(SEXP pointer)
{
    if (TYPEOF(pointer) != EXTPTRSXP || R_ExternalPtrAddr(pointer) == NULL)
        error("the worker search is not there");
    return (quorbel_worker_search *)R_ExternalPtrAddr(pointer);
}

static int attribute_int(SEXP pointer, const char *name)
{
    return asInteger(getAttrib(pointer, install(name)));
}

static SEXP doubles(const double *from, R_xlen_t count)
{
    SEXP out = allocVector(REALSXP, count);
    for (R_xlen_t i = 0; i < count; i++) REAL(out)[i] = from[i];
    return out;
}

/* The search of the selection the options name over train (records x
   columns, column 0 the class codes), its runs shared by `workers`
   processes and followed by the call's watch when the options ask for
   one: "search" (the pointer),
   "sets" (the training sets of search 0 and, with scaling, 1: the set
   divided by each variable's spread) and "scale_factors" (entry 0 is 1). */
SEXP quorbel_open_worker_search(SEXP train, SEXP k_list, SEXP workers, SEXP options)
{
    const quorbel_run_options o = quorbel_r_read_options(options);
    check_training_set(train);
    check_k_list(k_list);
    const int count = asInteger(workers);
    if (count < 1 || count == NA_INTEGER) error("a worker search needs at least one worker");
    const int32_t dim[2] = {nrows(train), ncols(train)};
    SEXP scaled = PROTECT(o.scaling != 0 ? allocMatrix(REALSXP, dim[0], dim[1]) : R_NilValue);
    SEXP factors = PROTECT(allocVector(REALSXP, dim[1]));
    for (int v = 0; v < dim[1]; v++) REAL(factors)[v] = 1.0;
    /* The call's run checks begin: its watch reads them. */
    quorbel_r_start_runs(o.interrupt_at_check);
    SEXP pointer = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, release_search_pointer, TRUE);
    search_watch *watch = quorbel_r_watch_begin(options, &o, k_list, dim[1]);
    if (watch != NULL) R_SetExternalPtrProtected(pointer, R_MakeExternalPtr(watch, R_NilValue, R_NilValue));
    quorbel_worker_search *search = quorbel_worker_search_open(
        REAL(train), dim, (int32_t)XLENGTH(k_list), (uint32_t)count, &o, quorbel_r_watch_observer(watch),
        scaled != R_NilValue ? REAL(scaled) : NULL, REAL(factors));
    if (search == NULL) {
        release_search(pointer, 1);
        error("the search could not be opened (memory was not available)");
    }
    R_SetExternalPtrAddr(pointer, search);
    setAttrib(pointer, install("columns"), ScalarInteger(dim[1]));
    setAttrib(pointer, install("k_count"), ScalarInteger((int)XLENGTH(k_list)));
    setAttrib(pointer, install("records"), ScalarInteger(dim[0]));
    SEXP sets = PROTECT(allocVector(VECSXP, 2));
    SET_VECTOR_ELT(sets, 0, train);
    SET_VECTOR_ELT(sets, 1, scaled);
    const char *names[] = {"search", "sets", "scale_factors", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, pointer);
    SET_VECTOR_ELT(out, 1, sets);
    SET_VECTOR_ELT(out, 2, factors);
    UNPROTECT(5);
    return out;
}

/* A batch as it goes to a worker: its id, search, kind, the columns its
   base weights have switched (from 0) and its own columns as runs of
   consecutive ones, so that the message stays a few hundred bytes
   whatever the width of the data (a message of more than a few kilobytes
   is written to a local socket in pieces, and its last piece waits for
   the delayed acknowledgement of the first, some 40 ms). */
static SEXP batch_message(const quorbel_dealt_batch *b)
{
    const char *names[] = {"id", "search", "shares", "at_switched", "from", "lengths", "switched",
                           "k_positions", ""};
    SEXP message = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(message, 0, ScalarReal((double)b->id));
    SET_VECTOR_ELT(message, 1, ScalarInteger(b->search));
    SET_VECTOR_ELT(message, 2, ScalarLogical(b->shares));
    R_xlen_t switched = 0;
    for (uint32_t v = 0; v < b->columns; v++) switched += b->base[v] == b->switched;
    SEXP at = allocVector(INTSXP, switched);
    SET_VECTOR_ELT(message, 3, at);
    switched = 0;
    for (uint32_t v = 0; v < b->columns; v++)
        if (b->base[v] == b->switched) INTEGER(at)[switched++] = (int)v;
    R_xlen_t stretches = 0;
    for (uint32_t c = 0; c < b->count; c++) stretches += c == 0 || b->runs[c] != b->runs[c - 1] + 1;
    SEXP from = allocVector(INTSXP, stretches);
    SET_VECTOR_ELT(message, 4, from);
    SEXP lengths = allocVector(INTSXP, stretches);
    SET_VECTOR_ELT(message, 5, lengths);
    R_xlen_t s = -1;
    for (uint32_t c = 0; c < b->count; c++) {
        if (c == 0 || b->runs[c] != b->runs[c - 1] + 1) {
            s++;
            INTEGER(from)[s] = b->runs[c];
            INTEGER(lengths)[s] = 0;
        }
        INTEGER(lengths)[s]++;
    }
    SET_VECTOR_ELT(message, 6, ScalarReal(b->switched));
    if (b->shares) {
        SEXP k = allocVector(INTSXP, b->count);
        SET_VECTOR_ELT(message, 7, k);
        for (uint32_t c = 0; c < b->count; c++) INTEGER(k)[c] = b->k_positions[c];
    }
    UNPROTECT(1);
    return message;
}

/* The search's outcome, in the shape of a selection's call_engine: its
   status, once done the winning search's weights, rates and best k and
   whether the scaled search won, and the watch's path.  The search and
   its watch are let go of. */
static SEXP outcome(SEXP pointer, int status)
{
    const quorbel_worker_search *search = search_of(pointer);
    const char *names[] = {"status", "weights", "error_rates", "best_k_index", "scaled", "path", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, ScalarInteger(status));
    if (status == 0) {
        SET_VECTOR_ELT(out, 1, doubles(quorbel_worker_search_weights(search), attribute_int(pointer, "columns")));
        SET_VECTOR_ELT(out, 2, doubles(quorbel_worker_search_rates(search), attribute_int(pointer, "k_count")));
        SET_VECTOR_ELT(out, 3, ScalarInteger(quorbel_worker_search_best_k_index(search)));
        SET_VECTOR_ELT(out, 4, ScalarLogical(quorbel_worker_search_scaled(search)));
    }
    /* The watch goes with the path (or with its error, when a step could
       not be kept); the search after it. */
    search_watch *watch = watch_of(pointer);
    SEXP held = R_ExternalPtrProtected(pointer);
    if (TYPEOF(held) == EXTPTRSXP) R_ClearExternalPtr(held);
    SET_VECTOR_ELT(out, 5, quorbel_r_watch_end(watch));
    release_search(pointer, 0);
    UNPROTECT(1);
    return out;
}

/* The path searched so far, for the error of a search that lost every
   worker: "search" (0 unscaled, 1 scaled) and that search's model so far,
   "weights", "best_rate", "best_k_index" and "kept_rates" (NULL entries
   before any search opened). */
SEXP quorbel_worker_search_path(SEXP pointer)
{
    const quorbel_worker_search *search = search_of(pointer);
    const quorbel_step_planner *plan = quorbel_worker_search_plan(search);
    const char *names[] = {"search", "weights", "best_rate", "best_k_index", "kept_rates", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, ScalarInteger(quorbel_worker_search_current(search)));
    if (plan != NULL) {
        SET_VECTOR_ELT(out, 1, doubles(quorbel_plan_weights(plan), attribute_int(pointer, "columns")));
        SET_VECTOR_ELT(out, 2, ScalarReal(quorbel_plan_best_rate(plan)));
        SET_VECTOR_ELT(out, 3, ScalarInteger(quorbel_plan_best_k_index(plan)));
        SET_VECTOR_ELT(out, 4, doubles(quorbel_plan_kept_rates(plan), attribute_int(pointer, "k_count")));
    }
    UNPROTECT(1);
    return out;
}

/* Up to `free` batches for the free workers: "batches", a list of batch
   messages (none while every batch left waits for answers), and
   "outcome", NULL until the search ends (done, stopped by the watcher or
   a worker's Ctrl-C check, or short of memory; the search is then let
   go of).  A negative `free` lets go of a search that did not end (the
   caller's error), its progress ended. */
SEXP quorbel_next_batches(SEXP pointer, SEXP free)
{
    const int wanted = asInteger(free);
    if (wanted < 0) {
        if (TYPEOF(pointer) == EXTPTRSXP && R_ExternalPtrAddr(pointer) != NULL) release_search(pointer, 1);
        return R_NilValue;
    }
    quorbel_worker_search *search = search_of(pointer);
    SEXP batches = PROTECT(allocVector(VECSXP, wanted > 0 ? wanted : 0));
    SEXP ended = R_NilValue;
    int dealt = 0;
    /* A search that an answer stopped ends now, with no worker free. */
    if (wanted <= 0 && !quorbel_worker_search_going(search)) {
        quorbel_dealt_batch batch;
        ended = outcome(pointer, quorbel_worker_search_next(search, &batch));
    }
    while (dealt < wanted) {
        quorbel_dealt_batch batch;
        const int next = quorbel_worker_search_next(search, &batch);
        if (next == WORKER_SEARCH_WAIT) break;
        if (next != WORKER_SEARCH_BATCH) {
            ended = outcome(pointer, next);
            break;
        }
        SET_VECTOR_ELT(batches, dealt++, batch_message(&batch));
    }
    PROTECT(ended);
    SEXP trimmed = PROTECT(allocVector(VECSXP, dealt));
    for (int i = 0; i < dealt; i++) SET_VECTOR_ELT(trimmed, i, VECTOR_ELT(batches, i));
    const char *names[] = {"batches", "outcome", ""};
    SEXP out = PROTECT(mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, trimmed);
    SET_VECTOR_ELT(out, 1, ended);
    UNPROTECT(4);
    return out;
}

/* One entry of a named list, or R_NilValue. */
static SEXP entry(SEXP list, const char *name)
{
    SEXP names = getAttrib(list, R_NamesSymbol);
    if (names == R_NilValue) return R_NilValue;
    for (R_xlen_t i = 0; i < XLENGTH(list); i++)
        if (strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
}

/* Hands the search a worker's answer (quorbel_worker_batch's), or with
   list(id =, lost = TRUE) gives a batch back that will not be answered,
   whose runs are then dealt again. */
SEXP quorbel_hand_answer(SEXP pointer, SEXP answer)
{
    quorbel_worker_search *search = search_of(pointer);
    if (!isNewList(answer)) error("a worker's answer must be a list");
    const int64_t id = (int64_t)asReal(entry(answer, "id"));
    if (asLogical(entry(answer, "lost")) == TRUE) {
        quorbel_worker_search_hand_back(search, id);
        return R_NilValue;
    }
    const int status = asInteger(entry(answer, "status"));
    if (status != 0) {
        quorbel_worker_search_hand_status(search, id, status == QUORBEL_RUN_CANCELLED ? status : -1);
        return R_NilValue;
    }
    const int k_count = attribute_int(pointer, "k_count");
    const int columns = attribute_int(pointer, "columns");
    SEXP pairs = entry(answer, "pairs");
    if (pairs != R_NilValue) {
        SEXP terms = entry(answer, "terms");
        if (!isInteger(pairs) || !isReal(terms)) error("a worker's shares must be pairs and terms");
        const R_xlen_t count = XLENGTH(pairs);
        const double **each = (const double **)R_alloc((size_t)(count > 0 ? count : 1), sizeof(double *));
        R_xlen_t at = 0;
        for (R_xlen_t c = 0; c < count; c++) {
            const int p = INTEGER(pairs)[c];
            if (p < 0 || p > XLENGTH(terms) / 2 || at > XLENGTH(terms) - 2 * (R_xlen_t)p)
                error("a worker's shares do not fit their terms");
            each[c] = REAL(terms) + at;
            at += 2 * (R_xlen_t)p;
        }
        quorbel_worker_search_hand_shares(search, id, each, INTEGER(pairs), (uint32_t)count);
        return R_NilValue;
    }
    SEXP first = entry(answer, "first"), offered = entry(answer, "columns"), rates = entry(answer, "rates");
    if ((first != R_NilValue && (!isReal(first) || XLENGTH(first) != k_count)) || !isInteger(offered) ||
        !isReal(rates) || XLENGTH(rates) != XLENGTH(offered) * (R_xlen_t)k_count)
        error("a worker's answer must hold its runs' rates, one per k");
    for (R_xlen_t c = 0; c < XLENGTH(offered); c++)
        if (INTEGER(offered)[c] < 0 || INTEGER(offered)[c] >= columns)
            error("a worker's run lies outside the training set");
    quorbel_worker_search_hand_runs(search, id, first != R_NilValue ? REAL(first) : NULL,
                                    INTEGER(offered), REAL(rates), (uint32_t)XLENGTH(offered),
                                    asReal(entry(answer, "seconds")));
    return R_NilValue;
}

/* Turns a batch's status into R's error, when it is neither 0 nor a stop
   (which goes back in the answer). */
static void stop_unless_made(int status)
{
    if (status != QUORBEL_STATUS_OK && status != QUORBEL_RUN_CANCELLED)
        error("the native library reported status %d: %s", status, quorbel_status_message(status));
}

/* On a worker: the answer to a batch (batch_message's) over the training
   set it holds for the batch's search, with the engine's named options
   (its run checks as any call's): "id", "status" (0, or
   QUORBEL_RUN_CANCELLED when the run check stopped it) and, for runs,
   "first" (the rates of the run of -1, or NULL), "columns" and "rates"
   (k_count each) of the runs the step could choose (worker_batch_offers),
   for shares "pairs" and "terms" (each run's pairs, one after another). */
SEXP quorbel_worker_batch(SEXP train, SEXP class_count, SEXP k_list, SEXP batch, SEXP options)
{
    const quorbel_run_options o = quorbel_r_read_options(options);
    check_training_set(train);
    check_k_list(k_list);
    if (!isNewList(batch)) error("a batch must be a list");
    SEXP at = entry(batch, "at_switched"), from = entry(batch, "from"), lengths = entry(batch, "lengths"),
         k_positions = entry(batch, "k_positions");
    const int shares = asLogical(entry(batch, "shares")) == TRUE;
    const double switched = asReal(entry(batch, "switched"));
    if (!isInteger(at) || !isInteger(from) || !isInteger(lengths) || XLENGTH(from) != XLENGTH(lengths) ||
        (switched != 0.0 && switched != 1.0))
        error("a batch must name its switched columns and its runs");
    const int32_t dim[2] = {nrows(train), ncols(train)};
    const int32_t k_count = (int32_t)XLENGTH(k_list);
    double *base = (double *)R_alloc((size_t)dim[1], sizeof(double));
    for (int v = 0; v < dim[1]; v++) base[v] = 1.0 - switched;
    for (R_xlen_t i = 0; i < XLENGTH(at); i++) {
        if (INTEGER(at)[i] < 0 || INTEGER(at)[i] >= dim[1]) error("a batch's column lies outside the training set");
        base[INTEGER(at)[i]] = switched;
    }
    R_xlen_t count = 0;
    for (R_xlen_t s = 0; s < XLENGTH(lengths); s++) {
        if (INTEGER(lengths)[s] < 0 || INTEGER(lengths)[s] > dim[1] + 1 || INTEGER(from)[s] < -1 ||
            INTEGER(from)[s] > dim[1] - INTEGER(lengths)[s])
            error("a batch's column lies outside the training set");
        count += INTEGER(lengths)[s];
    }
    if (count > (R_xlen_t)dim[1] + 1) error("a batch's column lies outside the training set");
    int32_t *columns = (int32_t *)R_alloc((size_t)(count > 0 ? count : 1), sizeof(int32_t));
    count = 0;
    for (R_xlen_t s = 0; s < XLENGTH(lengths); s++)
        for (int i = 0; i < INTEGER(lengths)[s]; i++) columns[count++] = INTEGER(from)[s] + i;
    if (shares && (!isInteger(k_positions) || XLENGTH(k_positions) != count))
        error("a batch of shares must give each run's k position");

    const char *rate_names[] = {"id", "status", "first", "columns", "rates", ""};
    const char *share_names[] = {"id", "status", "pairs", "terms", ""};
    SEXP answer = PROTECT(mkNamed(VECSXP, shares ? share_names : rate_names));
    SET_VECTOR_ELT(answer, 0, entry(batch, "id"));
    quorbel_r_start_runs(o.interrupt_at_check);
    if (shares) {
        const size_t records = (size_t)dim[0];
        double *terms = (double *)R_alloc((size_t)(count > 0 ? count : 1) * 2 * records, sizeof(double));
        int32_t *pairs = (int32_t *)R_alloc((size_t)(count > 0 ? count : 1), sizeof(int32_t));
        const int status = candidate_own_shares(REAL(train), dim, asInteger(class_count), INTEGER(k_list),
                                                k_count, base, columns, INTEGER(k_positions),
                                                (int32_t)count, switched, &o, terms, pairs);
        stop_unless_made(status);
        SET_VECTOR_ELT(answer, 1, ScalarInteger(status));
        if (status == 0) {
            R_xlen_t total = 0;
            for (R_xlen_t c = 0; c < count; c++) total += 2 * (R_xlen_t)pairs[c];
            SEXP pair_counts = allocVector(INTSXP, count);
            SET_VECTOR_ELT(answer, 2, pair_counts);
            SEXP packed = allocVector(REALSXP, total);
            SET_VECTOR_ELT(answer, 3, packed);
            total = 0;
            for (R_xlen_t c = 0; c < count; c++) {
                INTEGER(pair_counts)[c] = pairs[c];
                for (R_xlen_t i = 0; i < 2 * (R_xlen_t)pairs[c]; i++)
                    REAL(packed)[total++] = terms[(size_t)c * 2 * records + (size_t)i];
            }
        }
        UNPROTECT(1);
        return answer;
    }
    double *rates = (double *)R_alloc((size_t)(count > 0 ? count : 1) * (size_t)k_count, sizeof(double));
    const int status = candidate_rates(REAL(train), dim, asInteger(class_count), INTEGER(k_list), k_count,
                                       base, columns, (int32_t)count, switched, &o, rates);
    stop_unless_made(status);
    SET_VECTOR_ELT(answer, 1, ScalarInteger(status));
    if (status == 0) {
        for (R_xlen_t c = 0; c < count; c++)
            if (columns[c] == -1) SET_VECTOR_ELT(answer, 2, doubles(rates + (size_t)c * k_count, k_count));
        int32_t *chosen = (int32_t *)R_alloc((size_t)(count > 0 ? count : 1), sizeof(int32_t));
        const search_choice choice = {0, o.finer_ties != 0};
        const int32_t offers = worker_batch_offers(&choice, columns, rates, (int32_t)count, k_count,
                                                   (uint32_t)dim[0], chosen);
        if (offers < 0) error("a run failed (memory was not available)");
        SEXP offered = allocVector(INTSXP, offers);
        SET_VECTOR_ELT(answer, 3, offered);
        SEXP offered_rates = allocVector(REALSXP, (R_xlen_t)offers * k_count);
        SET_VECTOR_ELT(answer, 4, offered_rates);
        for (int32_t i = 0; i < offers; i++) {
            INTEGER(offered)[i] = columns[chosen[i]];
            for (int32_t r = 0; r < k_count; r++)
                REAL(offered_rates)[(size_t)i * k_count + r] = rates[(size_t)chosen[i] * k_count + r];
        }
    }
    UNPROTECT(1);
    return answer;
}
