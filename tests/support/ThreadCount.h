// The number of threads of this process, from /proc/self/task (Linux).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/Eventually.h"

inline int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The count to compare against after an engine has come and gone. One thread is started and joined
// first, so that a helper thread that a sanitizer starts with the first thread is counted on both
// sides; the count is taken once the kernel no longer lists the joined thread, which can take a
// while after the join returns (tens of milliseconds under an emulator).
inline int BaselineThreadCount() {
    std::atomic<pid_t> tid{0};
    std::thread([&tid] { tid.store(gettid()); }).join();
    const std::string task = "/proc/self/task/" + std::to_string(tid.load());
    Eventually([&task] { return access(task.c_str(), F_OK) != 0; });
    return ThreadCount();
}

// Waits (bounded) until the process has `expected` threads: engine threads may still be listed for
// a moment after the calls that end them return. True when the count was reached.
inline bool ThreadCountBecomes(int expected) {
    return Eventually([expected] { return ThreadCount() == expected; });
}
