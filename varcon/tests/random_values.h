// Random values for the randomized tests and the robustness run: host
// arrays of every class and shape, well formed or inconsistent, and
// VARIANTs of every type, by value and by reference, nested, with arrays
// whose element types disagree with what their VARIANTs say.
//
// Malformed means inconsistent, never pointing at memory that does not
// exist: a VARIANT may name a type its SAFEARRAY does not hold, refer to
// itself, hold null pointers or share what it refers to, but every pointer
// in it is null or points at something alive, and every pointer-sized field
// that a reader might follow as a pointer (for whatever type it is read
// as) is one of those.
#pragma once

#include "ka.h"

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <deque>
#include <random>
#include <vector>

typedef std::mt19937 Random;

int Pick(Random &rng, int below);
bool Chance(Random &rng, int percent);
void RandomBytes(Random &rng, void *data, size_t bytes);
std::vector<int> RandomDims(Random &rng, bool allowEmpty);

// ---- host arrays ----

// A well-formed host array of any class: numbers of every class (complex
// and logical ones too), text, cells and structs nested up to three levels,
// sparse matrices and the classes without data.
kaArray *RandomArray(Random &rng, int depth);

// A host array that is often inconsistent within what the host lets a
// caller make: dimensions shrunk below its data or grown over an array
// without data (non-empty, and no data at all), logical text, complex
// integers, names and field names with printf directives and of every
// length, sparse index tables out of order and out of range, nesting deeper
// than any conversion follows, and cells or fields that hold the array
// itself or share an array with another cell. The shared and self-holding
// slots are recorded in the links, which ReleaseArray empties before it
// destroys the array, so that every array is freed once.
struct HostLinks {
    struct Slot {
        kaArray *container;
        int index;
        int field;  // -1 for a cell
    };
    struct Resize {
        kaArray *container;  // a cell or struct array shrunk below its cells
        int m;
        int n;
    };
    std::vector<Slot> slots;
    std::vector<Resize> resized;
};
kaArray *MalformedArray(Random &rng, HostLinks &links, int depth);
// Restores the shrunk containers and empties the recorded slots, then
// destroys the array.
void ReleaseArray(kaArray *array, HostLinks &links);

// ---- VARIANTs ----

// What the VARIANTs of one case refer to, and what it releases at the end.
// Every VARIANT a case hands to the library is one of the arena's, and so
// is every target of a reference (VARIANTs, strings, array pointers,
// object pointers, plain blocks). A VARIANT owns what it holds by value, as
// OLE Automation has it; Clear releases everything once, in the state the
// case left it in (what the library converted in place is freed as it then
// stands). Objects are the case's own, given to the arena; each reference
// a VARIANT takes is counted and released by clearing.
class VariantArena {
public:
    explicit VariantArena(std::vector<IDispatch *> objects = {});
    ~VariantArena();
    VariantArena(const VariantArena &) = delete;
    VariantArena &operator=(const VariantArena &) = delete;

    void SetObjects(std::vector<IDispatch *> objects) { objects_ = std::move(objects); }
    // One of the objects with a new reference, or null (no objects, or the
    // draw says so).
    IDispatch *Object(Random &rng);

    // A new VT_EMPTY VARIANT, a string slot, an array slot, an object slot
    // (holding the reference given), a block of 32 bytes (random, or zero
    // where the block stands for pointers).
    VARIANT *NewVariant();
    BSTR *NewString(BSTR s);
    SAFEARRAY **NewArraySlot(SAFEARRAY *a);
    IDispatch **NewObjectSlot(IDispatch *object);
    void *NewBlock(Random &rng, bool zero);
    // The arena's VARIANTs so far, to pick references and destinations from.
    VARIANT *AnyVariant(Random &rng);

    // An array that a VARIANT of a type the platform does not clear points
    // at: the arena owns it. Answers the array.
    SAFEARRAY *Loose(SAFEARRAY *a);

    // Locks the array as its owner would while handing it over; Clear
    // unlocks it again. An array the library let go of while it was locked
    // (a VARIANT cleared around it) is destroyed by Clear.
    void Lock(SAFEARRAY *array);
    // Arrays reachable from the arena whose lock count is not what the
    // arena's own locks make it: a lock the library took and kept, or
    // released that was not its own.
    int UnbalancedLocks();

    void Clear();

private:
    // Every SAFEARRAY the arena's VARIANTs and slots lead to, through
    // arrays of VARIANTs; references are not followed (their targets are
    // the arena's too).
    std::vector<SAFEARRAY *> ReachableArrays();

    std::vector<IDispatch *> objects_;
    std::deque<VARIANT> variants_;
    std::deque<BSTR> strings_;
    std::deque<SAFEARRAY *> arraySlots_;
    std::vector<SAFEARRAY *> looseArrays_;
    std::deque<IDispatch *> objectSlots_;
    std::deque<std::array<unsigned char, 32>> blocks_;
    std::vector<SAFEARRAY *> locked_;
};

// Element types SafeArrayCreate makes, and VARIANT types in general.
extern const VARTYPE kElementTypes[];
extern const int kElementTypeCount;

// A random string (digits, a date, text, empty, embedded NULs) or null.
BSTR RandomString(Random &rng);

// A SAFEARRAY owned by the caller: of a random element type (often not the
// one `claimed`, the element type the VARIANT holding it will name), up to
// three dimensions, extents of 0, lower bounds from negative to the edge of
// the 32-bit range, VARIANT elements that are random VARIANTs themselves,
// sometimes a descriptor filled in by hand without a type of its own.
// `claimed` decides what such a descriptor's bytes may be: random only where
// no reader of that type follows them as pointers.
SAFEARRAY *RandomSafeArray(Random &rng, VariantArena &arena, VARTYPE claimed, int depth);

// Fills *v (VT_EMPTY on entry, and owned by the caller or the arena) with a
// random VARIANT: any type and flag combination, by value or by reference,
// arrays, nested references (to themselves too), objects, and omitted
// arguments.
void RandomVariant(Random &rng, VariantArena &arena, VARIANT *v, int depth);

// A packed list as the list exports take it: VT_VARIANT|VT_ARRAY over a
// SAFEARRAY of random VARIANTs, usually one-dimensional from 1, sometimes
// not (other bounds, two dimensions, extents of 0).
void RandomList(Random &rng, VariantArena &arena, VARIANT *v);
