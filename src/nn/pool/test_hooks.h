/* Test hooks of the engine's runs, for the R glue's tests.  Internal: not
   part of the public headers. */
#ifndef QUORBEL_NN_POOL_TEST_HOOKS_H
#define QUORBEL_NN_POOL_TEST_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* With it on, every run shares its work over the threads asked for
   whatever its size, so that small data take the threaded paths. */
void quorbel_set_threads_on_every_run(int on);

/* With it on, every poll of a run asks the caller's check, so that the
   checks come at points of the work and not after a time: a stand-in for
   Ctrl-C at a given check then acts whatever the machine's speed. */
void quorbel_set_poll_on_every_call(int on);

#ifdef __cplusplus
}
#endif

#endif
