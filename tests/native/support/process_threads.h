// The threads of this test process, for the tests that check that the
// engine's pool ends its threads: a count read from /proc, and the counts
// read once they have settled.
#ifndef QUORBEL_TESTS_PROCESS_THREADS_H
#define QUORBEL_TESTS_PROCESS_THREADS_H

namespace quorbel_test {

// Threads of this process now; -1 when /proc/self/task cannot be read
// (Windows, macOS), where the tests that count threads say they did not.
int process_threads();

// A thread that has been joined can still be listed for a moment while the
// kernel finishes its exit: the count once it is the same for three
// readings in a row.
int settled_thread_count();

// The count once it has come down to `expected` or below, or after a
// minute.
// Timed by necessity: a thread that has been joined leaves the kernel's
// list when its exit is done, of which no event tells; the bound only ends
// a wait that would not, and lies far beyond any machine's exit.
int thread_count_reaching(int expected);

}  // namespace quorbel_test

#endif
