// Limits on the work one call of the library does on what a client hands
// it. Clients can hand over data that refers to itself or shares parts many
// times over; every routine that walks such data (conversions, regrouping,
// lists, dates, dumps) follows these same limits, so that no input ends the
// process or costs more than the data it really holds.
#pragma once

#include <stdint.h>

// Nested VARIANTs (by-reference chains, arrays of VARIANTs, the values of
// objects) are followed this deep. A client can hand over a VARIANT that
// refers to itself; beyond this depth its data is taken as invalid rather
// than followed until the stack runs out.
const int kMaxNesting = 64;

// How deep a chain of objects is followed when an object's Value is another
// object: the object asked and up to 31 objects behind it.
const int kRangeValueChainLimit = 32;

// Nested host cells and structs are followed this deep (the host side of
// kMaxNesting).
const int kMaxHostNesting = 64;

// VARIANTs one call may visit. Visits through by-reference VARIANTs that
// share their target are counted each time, so a few hundred bytes of
// shared references cannot make a call do exponential work.
const uint32_t kVisitBudget = 1u << 22;

struct VisitBudget {
    uint32_t left;
};

inline void InitVisitBudget(VisitBudget *budget) { budget->left = kVisitBudget; }

// Takes one visit; false once the call's budget is spent.
inline bool TakeVisit(VisitBudget *budget) {
    if (budget->left == 0) return false;
    --budget->left;
    return true;
}
