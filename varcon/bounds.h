// Limits on the work one call of the library does on what a client hands
// it. Clients can hand over data that refers to itself or shares parts many
// times over; every routine that walks such data (conversions, regrouping,
// lists, dates, dumps) follows these same limits, so that no input ends the
// process or costs more than the data it really holds.
#pragma once

#include <stdint.h>

// Nested VARIANTs (by-reference chains, arrays of VARIANTs, the values of
// objects) are followed this deep: the VARIANT handed over is at depth 0,
// what it refers to or holds at depth 1, and so on; depth 64 is still
// followed, depth 65 is not. A client can hand over a VARIANT that refers to
// itself; beyond this depth its data is taken as invalid ("Invalid VARIANT
// data") rather than followed until the stack runs out. Sixty-four levels
// are far beyond what any client builds on purpose (a spreadsheet value is
// two levels deep), and each level costs the conversion a few hundred bytes
// of stack, so that even a thread with a small stack has room for all of
// them.
const int kMaxNesting = 64;

// How deep a chain of objects is followed when an object's Value is another
// object: the object asked and up to 31 objects behind it.
const int kRangeValueChainLimit = 32;

// Nested host cells and structs are followed this deep: the array handed
// over is at level 0, its cells and field values at level 1, and so on;
// level 64 is still followed, level 65 is not ("Unsupported CORVEX type").
// It is the host side of kMaxNesting and has the same value, so that every
// host array the library converts into a VARIANT can be converted back, and
// every array it makes from a VARIANT can be converted again. Walks of host
// arrays recurse once per level, and a host array nested tens of thousands
// of levels deep would otherwise end the process with a stack overflow.
const int kMaxHostNesting = 64;

// Work a call may spend on what it meets again. A client can hand over a
// few hundred bytes of VARIANTs that share their parts level by level (two
// references to one VARIANT holding an array of two references to the
// next...), which followed naively cost work and memory that double with
// every level. So the VARIANT conversion counts what it meets again (an
// array or object that two references share, met for the second time and
// every time after): one visit for such an array and each of its elements,
// and for each such object read. Everything a client hands over is met a
// first time at no charge and grants its own cost to the budget, so that
// each part may be met once more; beyond that the call may spend
// kVisitBudget visits, and a call that needs more fails with "Invalid
// VARIANT data". The work of a call is then at most proportional to what
// the client handed over, and the refusal of a hostile VARIANT costs a few
// tens of milliseconds.
//
// 2^16 is the row count of a worksheet column in the classic spreadsheet
// format: room to share data that large beyond what every part's one
// repetition allows, which no real client comes near (Visual Basic shares
// only the variables a ParamArray passes by reference).
//
// Routines that simply count every VARIANT or array they visit (the dumps)
// take a visit for each one from the same budget, and may grant what they
// can tell they meet for the first time. A host array handed to the
// conversion into a VARIANT is measured the same way before it is walked:
// a host can share an array among cells level upon level, or store an
// array inside itself, and such an array is refused ("Unsupported CORVEX
// type") rather than followed.
const uint32_t kVisitBudget = 1u << 16;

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

// Takes count visits at once; false (and the budget spent) when fewer are
// left.
inline bool TakeVisits(VisitBudget *budget, uint32_t count) {
    if (budget->left < count) {
        budget->left = 0;
        return false;
    }
    budget->left -= count;
    return true;
}

// Adds count visits to the budget (what converting a part met for the first
// time costs, so that it may be met once more); held below 2^32.
inline void GrantVisits(VisitBudget *budget, uint32_t count) {
    budget->left = budget->left > UINT32_MAX - count ? UINT32_MAX : budget->left + count;
}
