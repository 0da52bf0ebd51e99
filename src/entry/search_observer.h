/* A watcher of the selection search, for the R glue: it learns where each
   step starts and how many runs it will make, of every engine run and
   accepted step, and may stop the search between runs.  Every event comes
   on the thread that called knnvar, in the order of the one-thread search,
   so that the watcher may call into R.  Internal: not part of the public
   headers.  A call's own (the named road's, in its record; the worker
   driver's, given when it opens); knnvar's selections have the one set
   here, null unless a native caller sets it. */
#ifndef QUORBEL_ENTRY_SEARCH_OBSERVER_H
#define QUORBEL_ENTRY_SEARCH_OBSERVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorbel_search_observer {
    void *context;
    /* After every engine run of a search: search 0 is the first, 1 the
       search over scaled variables; column is the candidate tried, -1 for
       the first run.  A nonzero return stops the search: the engine is
       released and knnvar reports status -1. */
    int (*after_run)(void *context, int32_t search, int32_t column);
    /* After the first run (column -1) and after every accepted step: the
       column switched, its new weight, the best rate and best k so far. */
    void (*on_step)(void *context, int32_t search, int32_t column, double weight,
                    double best_rate, int32_t best_k_index);
    /* Before the runs of a step: step 0 is the search's first run (runs 1),
       steps from 1 its steps, each with the number of engine runs it will
       make (its candidates less those scored without a run).  A step that
       ends the search without a run, or that the step limit leaves out,
       does not start.  May be null. */
    void (*on_step_start)(void *context, int32_t search, int32_t step, int32_t runs);
} quorbel_search_observer;

/* Sets the observer of knnvar's selections (null removes it) and returns
   the previous one. */
const quorbel_search_observer *quorbel_set_search_observer(const quorbel_search_observer *observer);

#ifdef __cplusplus
}
#endif

#endif
