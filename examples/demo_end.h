// How the conversion demos end: what is left alive is printed, the Range
// objects' books are closed and COM is shut down. The exit status is 0 only
// when no host array and no Range object is left and every reference the
// objects received was given back.
#pragma once

#include "ka.h"
#include "range_double.h"

#include <windows.h>
#include <objbase.h>

#include <stdio.h>

inline int EndDemo() {
    const bool balanced = RangeDouble::LiveObjects() == 0 && RangeDouble::Problems().empty();
    printf("\nlive host arrays: %d, live Range objects: %d%s\n", kaHostLiveArrays(), RangeDouble::LiveObjects(),
           balanced ? "" : " (out of balance)");
    RangeDouble::Reset();
    CoUninitialize();
    return kaHostLiveArrays() == 0 && balanced ? 0 : 1;
}
