#pragma once

// Qt Test watches every test program from a thread of its own ("QtTest Watchdog") and joins that
// thread as the run ends. The thread's own bookkeeping is freed only as the thread finishes
// leaving, after the join; on a busy machine the program can reach its exit before that, and
// LeakSanitizer, which checks for leaks at the very end of the exit, reports the bookkeeping as a
// leak. So at exit, before that check, a test program waits until the watchdog thread is gone.
// Plain system calls: Qt is already torn down by then.

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace watchdogexit {

inline bool watchdogThreadPresent()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool present = false;
    while (!present) {
        const dirent *entry = readdir(tasks);
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        if (std::FILE *comm = std::fopen(path, "r")) {
            char name[32] = {};
            if (std::fgets(name, sizeof name, comm))
                present = std::strcmp(name, "QtTest Watchdog\n") == 0;
            std::fclose(comm);
        }
    }
    closedir(tasks);
    return present;
}

struct WaitAtExit
{
    ~WaitAtExit()
    {
        // Gone within microseconds as a rule; a thread that never leaves holds the exit no longer
        // than a test waits for an event (eventwait.h).
        constexpr long limitSeconds = 120;
        timespec start {};
        clock_gettime(CLOCK_MONOTONIC, &start);
        while (watchdogThreadPresent()) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - start.tv_sec > limitSeconds)
                return;
            const timespec pause { 0, 1000000 };
            nanosleep(&pause, nullptr);
        }
    }
};

// Made at the program's start, after the sanitizer registered its check, so undone before it.
inline WaitAtExit waitAtExit;

} // namespace watchdogexit
