// Where the text of a diagnostic dump goes, as the dump routines pass it
// along: the caller's three output options, handed unchanged to every
// piece.
#pragma once

#include "varcon_internal.h"

#include <limits.h>

struct DumpOutput {
    uint8_t usePlxPrintf;
    uint8_t print;
    DumpCallback callback;
};

// One piece of text through DumpPrintf.
template <class... Args>
void Emit(const DumpOutput &out, const char *format, Args... args) {
    DumpPrintf(out.usePlxPrintf, out.print, out.callback, format, args...);
}

// The depth of the level below; a depth that cannot grow any more stays
// where it is (its indentation is 128 tabs long before that).
inline int DeeperDepth(int depth) { return depth == INT_MAX ? depth : depth + 1; }
