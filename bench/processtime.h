#pragma once

// Processor time of this process so far, for the benches that report it
// beside the clock: on a shared machine the clock also counts the time spent
// waiting for a processor.

#include <sys/resource.h>

inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The program's own share: in a database bench the system's share is mostly
// the forced writes of the database file, which a busy disk stretches.
inline double userSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
}
