// Timing for the benchmark programs: the performance counter in seconds,
// and the best of several runs of a measure, so that one-off stalls of a
// shared machine do not count.
#pragma once

#include <windows.h>

inline double Now() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Best {
    double seconds = 1e30;
    void Take(double s) {
        if (s < seconds) seconds = s;
    }
};
