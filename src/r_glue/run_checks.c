/* The Ctrl-C check of every engine run that R starts: the
   check the engine calls between blocks of work (on R's thread only),
   whether it stopped a run, and the tests' stand-in for Ctrl-C at a given
   check. */
#include <R_ext/Utils.h>

#include "quorbel.h"
#include "r_glue/r_glue.h"

static void check_interrupt(void *unused)
{
    (void)unused;
    R_CheckUserInterrupt();
}

/* TRUE when the user pressed Ctrl-C: R_CheckUserInterrupt would jump out of
   native code, so it runs inside R_ToplevelExec, which returns FALSE when
   the check did not return normally. */
int quorbel_r_interrupt_pending(void)
{
    return R_ToplevelExec(check_interrupt, NULL) == FALSE;
}

/* The engine's runs: the check that lets Ctrl-C stop one between blocks of
   work (the engine calls it on this, R's, thread only), whether it did, and
   the tests' stand-in for Ctrl-C at the check of a given number. */
typedef struct {
    int interrupted;
    int checks;
    int interrupt_at_check; /* > 0: act as if Ctrl-C came at that check */
} run_watch;

static run_watch runs;

int quorbel_r_check_run(void *unused)
{
    (void)unused;
    runs.checks++;
    /* The checks come on R's thread every few tens of milliseconds inside a
       run, so that a long run's progress is redrawn too. */
    quorbel_r_progress_tick();
    if (runs.checks == runs.interrupt_at_check || quorbel_r_interrupt_pending()) {
        runs.interrupted = 1;
        return 1;
    }
    return 0;
}

/* The stand-in counts checks that come at points of the work, which the
   call's option poll_on_every_call gives (R's engine_options sets it with
   interrupt_at_check): timed checks might never come in a short run. */
void quorbel_r_start_runs(int interrupt_at_check)
{
    runs.interrupted = 0;
    runs.checks = 0;
    runs.interrupt_at_check = interrupt_at_check;
}

int quorbel_r_run_interrupted(void)
{
    return runs.interrupted;
}
