/* The named options of the package's own entries (quorbel_run, which R's
   call_engine calls, the neighbours' and a worker's batch): one table from
   which the options record, its defaults and the reading of R's named
   list all come.  A new option is one line here, its value where R makes
   the options (engine_options, which passes every named option on) and
   its use in the part of the engine that reads it (job.options in a job;
   the threads and the test hooks set up the call's engine instance,
   entry_engine.h); the entry itself does not change.  knnvar's callers get
   the defaults, with the settings its argument block carries (backward,
   scaling, max_steps, the cache asked for by status 2) in the block, and
   the threads, check and hooks of the default instance. */
#ifndef QUORBEL_ENTRY_RUN_OPTIONS_H
#define QUORBEL_ENTRY_RUN_OPTIONS_H

#include <stdint.h>

/* X(name, default): every option is a whole number (a logical is 0 or 1). */
#define QUORBEL_RUN_OPTIONS(X)                                                           \
    X(selection, 0)            /* nonzero: stepwise selection; 0: the test-set job */   \
    X(backward, 0)             /* selection: nonzero for backward elimination */         \
    X(scaling, 0)              /* 0 none, 1 standard deviation, 2 median abs. deviation */ \
    X(max_steps, -1)           /* selection: step limit of each search, < 0 none */      \
    X(cache, 0)                /* selection: the first runs build the difference cache */ \
    X(strict, 0)               /* selection: a step only when it lowers the rate */      \
    X(finer_ties, 0)           /* selection: equal scores ranked by search_rules.h's rule */ \
    X(shares, 0)               /* test-set job: the class vote shares at predict_k */    \
    X(predict_k, 0)            /* test-set job: the k of predictions and shares, 0: the first */ \
    X(record_terms, 0)         /* test-set job: each record's terms of the rates, k x records */ \
    X(leave_one_out, 0)        /* test-set job: the training set against itself, each   \
                                  record left out of its own list */                     \
    X(roots, 0)                /* neighbours: the distances' square roots, not the sums */ \
    X(regression, 0)           /* column 0 holds numeric outcomes: the predictions are    \
                                  mean outcomes, the rates mean squared errors */         \
    X(threads, 1)              /* threads each run may use (nn.h's quorbel_set_threads) */ \
    X(watch, 0)                /* selection: the call's watcher follows it (R's glue) */ \
    X(progress_shown, 0)       /* watch: the progress goes to the message stream */     \
    X(progress_terminal, 0)    /* watch: redrawn in place, as on a terminal */          \
    X(progress_step_lines, 1)  /* watch: off a terminal, a line per accepted step */    \
    X(progress_width, 80)      /* watch: the width the redrawn line stays below */      \
    X(interrupt_after_runs, 0) /* test hook: > 0 acts as Ctrl-C after that many runs */ \
    X(path_room, 0)            /* test hook: > 0 the path keeps that many steps at most */ \
    X(interrupt_at_check, 0)   /* test hook, the R glue's: > 0 acts as Ctrl-C at that run check */ \
    X(poll_on_every_call, 0)   /* test hook: every poll asks the check (cancellation.h) */ \
    X(threads_on_every_run, 0) /* test hook: threads on runs of any size (engine_state.h) */

#define QUORBEL_RUN_OPTION_FIELD(name, default_value) int32_t name;
typedef struct {
    QUORBEL_RUN_OPTIONS(QUORBEL_RUN_OPTION_FIELD)
} quorbel_run_options;
#undef QUORBEL_RUN_OPTION_FIELD

#define QUORBEL_RUN_OPTION_DEFAULT(name, default_value) default_value,
#define QUORBEL_RUN_OPTIONS_DEFAULTS {QUORBEL_RUN_OPTIONS(QUORBEL_RUN_OPTION_DEFAULT)}

#endif
