/* A test hook of the engine's threads, for the R glue's tests: with it on,
   every run shares its work over the threads asked for whatever its size,
   so that small data take the threaded paths.  Internal: not part of the
   public headers. */
#ifndef QUORBEL_NN_POOL_TEST_HOOKS_H
#define QUORBEL_NN_POOL_TEST_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

void quorbel_set_threads_on_every_run(int on);

#ifdef __cplusplus
}
#endif

#endif
