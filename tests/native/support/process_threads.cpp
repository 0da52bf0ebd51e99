// The threads of this test process, counted from /proc/self/task.
#include "support/process_threads.h"

#include <dirent.h>

#include <chrono>
#include <thread>

namespace quorbel_test {

int process_threads()
{
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    // Names with a leading dot are skipped so that . and .. do not count as threads.
    while (const dirent *entry = readdir(tasks))
        if (entry->d_name[0] != '.') count++;
    closedir(tasks);
    return count;
}

int settled_thread_count()
{
    int last = process_threads(), same = 0;
    // same counts repeats, not readings: 5, 4, 4, 4 ends with same at 2, and a changed count puts
    // it back to 0.
    while (same < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = process_threads();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

int thread_count_reaching(int expected)
{
    int now = process_threads();
    // 6000 sleeps of 10 ms make the minute; a count of -1 is already below a non-negative expected
    // and returns at once.
    for (int wait = 0; now > expected && wait < 6000; wait++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = process_threads();
    }
    return now;
}

}  // namespace quorbel_test
