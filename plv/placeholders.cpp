// The bodies behind the placeholder entry points (placeholders.txt): one per
// family of result. Every placeholder is exported as an alias of its
// family's body, so callers of hundreds of names reach these ten functions.
//
// A body takes whatever arguments its caller passes: all are cdecl, where
// the caller removes its own arguments, and none reads an argument except
// the first-argument family. None touches any state. The zero family and
// the first-argument family are pointer-wide, as they stand for results and
// arguments that may be pointers (null, a handle): 32 bits in the 32-bit
// build, 64 in the 64-bit one.
//
// Several bodies compile to the same instructions (the zeros of 8, 16 and
// 32 bits, the ones of 8 and 32 bits); this file is built with identical
// code folding off, so each family keeps a body of its own.
#include <stdint.h>

extern "C" {

void PlaceholderNothing(...) {}

uintptr_t PlaceholderZero(...) { return 0; }

uint16_t PlaceholderZero16(...) { return 0; }

double PlaceholderDoubleZero(...) { return 0.0; }

float PlaceholderSingleZero(...) { return 0.0f; }

bool PlaceholderFalse(...) { return false; }

bool PlaceholderTrue(...) { return true; }

uint32_t PlaceholderOne(...) { return 1; }

const char *PlaceholderEmptyText(...) { return ""; }

uintptr_t PlaceholderFirstArgument(uintptr_t first, ...) { return first; }

}  // extern "C"
