/*
 * Builds random test inputs of two kinds: host `ka` arrays, well formed or deliberately
 * inconsistent, and OLE Automation VARIANTs with their SAFEARRAYs, strings and objects. Every draw
 * goes through the shared `Random` engine via Pick, Chance and RandomBytes, so a seed replays a
 * whole case. Inconsistent host arrays note their shrunk containers and aliased cells in
 * `HostLinks`, and ReleaseArray must be the one to destroy them so those links are undone first.
 * VARIANT builders place each reference target and each value the platform would not clear in a
 * `VariantArena`, whose Clear unlocks, clears and frees everything once at the end of a case.
 */
#include "random_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

// Draws uniformly by modulo from 0 to below-1; below must be positive, since zero divides by zero.
int Pick(Random &rng, int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); }
// Pick gives 0..99, so Chance(rng, 0) is never true, Chance(rng, 100) always, and Chance(rng, 15)
// holds for 15 of the 100 values.
bool Chance(Random &rng, int percent) { return Pick(rng, 100) < percent; }

void RandomBytes(Random &rng, void *data, size_t bytes) {
    unsigned char *p = static_cast<unsigned char *>(data);
    // Keeps only the low byte of each 32-bit draw, so one engine step is spent per byte.
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(rng());
}

std::vector<int> RandomDims(Random &rng, bool allowEmpty) {
    // Two dimensions four times in five, otherwise three; each extent is 1..3, or 0 with 15% when
    // allowEmpty lets the array be empty.
    std::vector<int> dims(Chance(rng, 80) ? 2 : 3);
    for (int &d : dims) d = allowEmpty && Chance(rng, 15) ? 0 : 1 + Pick(rng, 3);
    if (Chance(rng, 25)) dims[0] = 1;  // rows, which text treats apart
    return dims;
}

// ---- well-formed host arrays ----

namespace {

kaArray *RandomNumeric(Random &rng) {
    const kaClassID classID = kaDOUBLE_CLASS + Pick(rng, 10);  // double .. uint64
    const std::vector<int> dims = RandomDims(rng, true);
    kaArray *a = kaCreateNumericArray(static_cast<int>(dims.size()), dims.data(), classID,
                                      Chance(rng, 25) ? kaCOMPLEX : kaREAL);
    // Byte size of one part; the imaginary buffer, when present, is the same size, and an empty
    // array gives 0 bytes.
    const size_t bytes = static_cast<size_t>(kaGetNumberOfElements(a)) * kaGetElementSize(a);
    if (kaGetPr(a)) RandomBytes(rng, kaGetPr(a), bytes);
    // Only complex arrays have an imaginary buffer, so for real ones this test skips the fill.
    if (kaGetImagData(a)) RandomBytes(rng, kaGetImagData(a), bytes);
    if (Chance(rng, 20)) kaSetLogical(a, true);
    return a;
}

kaArray *RandomText(Random &rng) {
    // One case in five is a one-row string made by the host, either empty or fixed text.
    if (Chance(rng, 20)) return kaCreateString(Chance(rng, 50) ? "" : "some text");
    const std::vector<int> dims = RandomDims(rng, true);
    kaArray *a = kaCreateCharArray(static_cast<int>(dims.size()), dims.data());
    kaChar *c = reinterpret_cast<kaChar *>(kaGetPr(a));
    // About one character in ten is a zero; the rest take the low bits of a draw, so any code unit
    // can appear.
    for (int i = 0; c && i < kaGetNumberOfElements(a); ++i) c[i] = Chance(rng, 10) ? 0 : static_cast<kaChar>(rng());
    return a;
}

kaArray *RandomCell(Random &rng, int depth) {
    const std::vector<int> dims = RandomDims(rng, true);
    kaArray *a = kaCreateCellArray(static_cast<int>(dims.size()), dims.data());
    // A quarter of the cells stay unset; the rest recurse with depth + 1, which RandomArray uses
    // to stop nesting.
    for (int i = 0; i < kaGetNumberOfElements(a); ++i)
        if (!Chance(rng, 25)) kaSetCell(a, i, RandomArray(rng, depth + 1));
    return a;
}

kaArray *RandomStruct(Random &rng, int depth) {
    const char *names[] = {"alpha", "beta"};
    // Zero to two fields, taken from the start of names, so a struct may have no fields at all.
    const int fields = Pick(rng, 3);
    // One or two rows by one column.
    kaArray *a = kaCreateStructMatrix(1 + Pick(rng, 2), 1, fields, names);
    for (int i = 0; i < kaGetNumberOfElements(a); ++i)
        for (int j = 0; j < fields; ++j)
            if (Chance(rng, 70)) kaSetFieldByNumber(a, i, j, RandomArray(rng, depth + 1));
    return a;
}

}  // namespace

// Splits 0..99 by kind: 45 numeric, 17 text, 18 cell, 8 struct, 6 sparse, 6 placeholder classes.
// From depth 3 on, cells and structs are refused and kinds 62..93 all fall through to the sparse
// matrix, which ends the recursion.
kaArray *RandomArray(Random &rng, int depth) {
    const int kind = Pick(rng, 100);
    if (kind < 45) return RandomNumeric(rng);
    if (kind < 62) return RandomText(rng);
    if (kind < 80 && depth < 3) return RandomCell(rng, depth);
    if (kind < 88 && depth < 3) return RandomStruct(rng, depth);
    // An all-zero sparse matrix of 1..3 by 1..3 with room for 1..4 nonzeros; its contents are left
    // as the host made them.
    if (kind < 94) return kaCreateSparse(1 + Pick(rng, 3), 1 + Pick(rng, 3), 1 + Pick(rng, 4), kaREAL);
    const kaClassID placeholders[] = {kaUNKNOWN_CLASS, kaOBJECT_CLASS, kaFUNCTION_CLASS, kaOPAQUE_CLASS};
    // A 1-by-1 array of one of the classes that carry no numeric data.
    return kaCreateNumericMatrix(1, 1, placeholders[Pick(rng, 4)], kaREAL);
}

// ---- inconsistent host arrays ----

namespace {

// Names that a printf-style reader must take as text, and names longer
// than any line buffer.
std::string RandomName(Random &rng) {
    // Six equally likely cases; case 2 gives 1500 to 2499 repeated characters.
    switch (Pick(rng, 6)) {
    case 0: return "x";
    case 1: return "%s%n%d%x";
    case 2: return std::string(1500 + Pick(rng, 1000), 'n');
    case 3: return "name with blanks";
    case 4: return "\xe9t\xe9";
    default: return "";
    }
}

// Non-empty, and no data at all: made without elements, then given some.
kaArray *DatalessArray(Random &rng) {
    const int columns = 1 + Pick(rng, 3);
    kaArray *a = nullptr;
    switch (Pick(rng, 4)) {
    case 0:
        // Zero rows, so the host allocates no elements; any numeric class, complex 30% of the
        // time.
        a = kaCreateNumericMatrix(0, columns, kaDOUBLE_CLASS + Pick(rng, 10), Chance(rng, 30) ? kaCOMPLEX : kaREAL);
        break;
    case 1: {
        const int dims[2] = {0, columns};
        a = kaCreateCharArray(2, dims);
        break;
    }
    case 2: a = kaCreateCellMatrix(0, columns); break;
    default: {
        const char *names[] = {"a", "b"};
        a = kaCreateStructMatrix(0, columns, Pick(rng, 3), names);
        break;
    }
    }
    // Raising the row count to 1..3 afterwards makes the array claim elements it has no storage
    // for; the null check skips a failed creation.
    if (a) kaSetM(a, 1 + Pick(rng, 3));
    return a;
}

// Dimensions shrunk below the data the array holds. A container keeps its
// cells: its old shape is restored before it is destroyed.
kaArray *ShrunkArray(Random &rng, HostLinks &links, int depth) {
    // The array is recorded in links before its shape changes, so ReleaseArray restores the sizes
    // it was made with.
    kaArray *a = RandomArray(rng, depth);
    if (!a) return a;
    const kaClassID c = kaGetClassID(a);
    const int m = kaGetM(a);
    const int n = kaGetN(a);
    if (c == kaCELL_CLASS || c == kaSTRUCT_CLASS) links.resized.push_back({a, m, n});
    // Pick(m + 1) gives 0..m, so the extent shrinks or stays; with m = 3 the new row count is 0,
    // 1, 2 or 3 and the data keeps all three rows.
    if (Chance(rng, 50)) kaSetM(a, Pick(rng, m + 1));
    else kaSetN(a, Pick(rng, n + 1));
    return a;
}

// Text marked logical, integers with imaginary parts, sparse index tables
// that say anything.
kaArray *OddlyMarkedArray(Random &rng) {
    kaArray *a = nullptr;
    switch (Pick(rng, 3)) {
    case 0: {
        // Text of any shape, then flagged logical.
        a = RandomText(rng);
        kaSetLogical(a, true);
        break;
    }
    case 1: {
        // A complex matrix of 1..2 by 1..2 in one of eight consecutive integer classes, both parts
        // filled with random bits.
        a = kaCreateNumericMatrix(1 + Pick(rng, 2), 1 + Pick(rng, 2), kaINT8_CLASS + Pick(rng, 8), kaCOMPLEX);
        const size_t bytes = static_cast<size_t>(kaGetNumberOfElements(a)) * kaGetElementSize(a);
        RandomBytes(rng, kaGetPr(a), bytes);
        RandomBytes(rng, kaGetImagData(a), bytes);
        if (Chance(rng, 30)) kaSetLogical(a, true);
        break;
    }
    default: {
        const int m = 1 + Pick(rng, 4), n = 1 + Pick(rng, 4), nzmax = 1 + Pick(rng, 6);
        a = kaCreateSparse(m, n, nzmax, Chance(rng, 30) ? kaCOMPLEX : kaREAL);
        // Random bits over every stored value, nzmax doubles in each part.
        RandomBytes(rng, kaGetPr(a), sizeof(double) * nzmax);
        if (kaGetImagData(a)) RandomBytes(rng, kaGetImagData(a), sizeof(double) * nzmax);
        int *rows = kaGetIr(a);
        int *starts = kaGetJc(a);
        const bool sound = Chance(rng, 40);
        // A sound table keeps each row index in 0..m-1; otherwise indices run from -4 to m+3.
        for (int k = 0; k < nzmax; ++k) rows[k] = sound ? Pick(rng, m) : Pick(rng, m + 8) - 4;
        for (int c = 0; c <= n; ++c) {
            // Sound column starts begin at 0, never fall, and are capped at nzmax: with nzmax 3
            // and draws 2, 2 they read 0, 2, 3. Unsound ones run from -4 to nzmax+3 in any order.
            if (sound) starts[c] = std::min(nzmax, c == 0 ? 0 : starts[c - 1] + Pick(rng, 3));
            else starts[c] = Pick(rng, nzmax + 8) - 4;
        }
        if (Chance(rng, 20)) kaSetLogical(a, true);  // not allowed: sparse arrays stay unmarked
        break;
    }
    }
    return a;
}

// Cells within cells, levels deep: around the depth any walk follows.
kaArray *DeepChain(int levels) {
    // Each level wraps the previous array in a fresh 1-by-1 cell. If a cell cannot be made, the
    // chain built so far is returned; callers ask for 58 to 69 levels.
    kaArray *a = kaCreateDoubleMatrix(1, 1, kaREAL);
    for (int k = 0; k < levels && a; ++k) {
        kaArray *cell = kaCreateCellMatrix(1, 1);
        if (!cell) break;
        kaSetCell(cell, 0, a);
        a = cell;
    }
    return a;
}

kaArray *OddlyNamedStruct(Random &rng, HostLinks &links, int depth) {
    // Zero to three names, each from RandomName, so names may repeat or be empty.
    std::vector<std::string> names(Pick(rng, 4));
    for (std::string &name : names) name = RandomName(rng);
    std::vector<const char *> pointers;
    // These pointers stay valid only while names lives, which covers the create call below.
    for (const std::string &name : names) pointers.push_back(name.c_str());
    kaArray *a = kaCreateStructMatrix(1 + Pick(rng, 2), 1, static_cast<int>(names.size()), pointers.data());
    // Iterates over the field count the host reports for the made struct, not over names.size().
    for (int i = 0; a && i < kaGetNumberOfElements(a); ++i)
        for (int f = 0; f < kaGetFieldCount(a); ++f)
            if (Chance(rng, 60)) kaSetFieldByNumber(a, i, f, MalformedArray(rng, links, depth + 1));
    return a;
}

// A cell array of inconsistent arrays, some cells holding the array itself
// or sharing an array with another cell.
kaArray *TangledCell(Random &rng, HostLinks &links, int depth) {
    const int count = 1 + Pick(rng, 4);
    // One row of one to four cells.
    kaArray *a = kaCreateCellMatrix(1, count);
    if (!a) return a;
    std::vector<kaArray *> held;
    for (int i = 0; i < count; ++i) {
        // A quarter of the cells are left empty on the first pass, so the second pass has slots to
        // alias into.
        if (Chance(rng, 25)) continue;
        kaArray *part = MalformedArray(rng, links, depth + 1);
        kaSetCell(a, i, part);
        if (part) held.push_back(part);
    }
    for (int i = 0; i < count; ++i) {
        // The second pass touches only cells still empty, each with 60% chance.
        if (kaGetCell(a, i) || !Chance(rng, 60)) continue;
        // The cell gets the container itself (making a cycle), always so when nothing else is
        // held, or else a part already held by another cell.
        kaArray *alias = held.empty() || Chance(rng, 40) ? a : held[Pick(rng, static_cast<int>(held.size()))];
        kaSetCell(a, i, alias);
        // Field -1 marks a cell slot, so ReleaseArray empties it with kaSetCell before destruction
        // and nothing is freed twice.
        links.slots.push_back({a, i, -1});
    }
    return a;
}

}  // namespace

kaArray *MalformedArray(Random &rng, HostLinks &links, int depth) {
    kaArray *a = nullptr;
    // Deeper than level 2 only kinds 0..59 are drawn, so DeepChain, OddlyNamedStruct and
    // TangledCell, the recursive or very deep ones, stop appearing.
    const int kind = depth > 2 ? Pick(rng, 60) : Pick(rng, 100);
    if (kind < 25) a = RandomArray(rng, depth + 1);
    else if (kind < 35) a = DatalessArray(rng);
    else if (kind < 45) a = ShrunkArray(rng, links, depth + 1);
    else if (kind < 60) a = OddlyMarkedArray(rng);
    else if (kind < 66) a = DeepChain(58 + Pick(rng, 12));
    else if (kind < 80) a = OddlyNamedStruct(rng, links, depth);
    else a = TangledCell(rng, links, depth);
    // The temporary name string lives until the end of this statement, through the kaSetName call.
    if (a && Chance(rng, 15)) kaSetName(a, RandomName(rng).c_str());
    return a;
}

void ReleaseArray(kaArray *array, HostLinks &links) {
    // Shapes are restored first, so every shrunk container again covers all its cells when it is
    // destroyed.
    for (const HostLinks::Resize &r : links.resized) {
        kaSetM(r.container, r.m);
        kaSetN(r.container, r.n);
    }
    for (const HostLinks::Slot &s : links.slots) {
        // Recorded alias slots are emptied, so each shared or self-held array is destroyed only
        // through its one remaining owner.
        if (s.field < 0) kaSetCell(s.container, s.index, nullptr);
        else kaSetFieldByNumber(s.container, s.index, s.field, nullptr);
    }
    // The links are cleared so the same HostLinks can serve the next array.
    links.resized.clear();
    links.slots.clear();
    kaDestroyArray(array);
}

// ---- VARIANTs ----

const VARTYPE kElementTypes[] = {VT_I2,  VT_I4,      VT_R4,   VT_R8,      VT_CY,      VT_DATE, VT_BSTR,
                                 VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN, VT_DECIMAL, VT_I1,
                                 VT_UI1, VT_UI2,     VT_UI4,  VT_I8,      VT_UI8,     VT_INT,  VT_UINT};
// Number of entries in kElementTypes, used by Pick and std::find below.
const int kElementTypeCount = sizeof kElementTypes / sizeof kElementTypes[0];

namespace {

// Whether VariantClear accepts the type, and so whether a VARIANT of it
// owns (and clearing frees) what it holds: the platform's own rule. A
// VARIANT of any other type owns nothing; what it points at is the
// arena's.
bool ClearedByPlatform(VARTYPE vt) {
    // Splits the type into its flag bits and its base type.
    const VARTYPE extra = vt & (VT_VECTOR | VT_ARRAY | VT_BYREF | VT_RESERVED);
    const VARTYPE base = vt & VT_TYPEMASK;
    // A VECTOR or RESERVED flag makes any type rejected; VT_BSTR | VT_BYREF passes here and below,
    // VT_EMPTY | VT_BYREF fails on the third test.
    if (extra & (VT_VECTOR | VT_RESERVED)) return false;
    if (!(base < VT_VOID || base == VT_RECORD || base == VT_CLSID)) return false;
    if ((extra & (VT_BYREF | VT_ARRAY)) && base <= VT_NULL) return false;
    return base != 15;
}

// Types whose value, in a VARIANT or behind a reference, is or holds a
// pointer: what stands for them is zero (null pointers) unless it is made
// for the type.
bool HoldsPointer(VARTYPE base) {
    switch (base) {
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_VARIANT:
    case VT_RECORD:
    case VT_PTR:
    case VT_SAFEARRAY:
    case VT_CARRAY:
    case VT_USERDEFINED:
    case VT_LPSTR:
    case VT_LPWSTR:
    case VT_BLOB:
    case VT_STREAM:
    case VT_STORAGE:
    case VT_STREAMED_OBJECT:
    case VT_STORED_OBJECT:
    case VT_BLOB_OBJECT:
    case VT_CF:
    case VT_CLSID:
    case VT_VERSIONED_STREAM:
    case VT_BSTR_BLOB:
        return true;
    default:
        return false;
    }
}

// True only for the base types listed in kElementTypes, the ones RandomSafeArray passes to
// SafeArrayCreate.
bool Creatable(VARTYPE type) {
    return std::find(kElementTypes, kElementTypes + kElementTypeCount, type) != kElementTypes + kElementTypeCount;
}

VARTYPE AnyElementType(Random &rng) { return kElementTypes[Pick(rng, kElementTypeCount)]; }

// A number worth converting: day numbers, the edges of the types, NaN and
// the infinities, or random bits.
void RandomDouble(Random &rng, double *d) {
    const double special[] = {730486.5, 693960.0, 0.0, -0.0, 1e300, -1e300, 2.5, -7.0, 3e9,
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 4e15};
    // Sixty percent of draws take one of the listed values; the rest are random bits, which can
    // also be NaN payloads or subnormals.
    if (Chance(rng, 60)) *d = special[Pick(rng, sizeof special / sizeof special[0])];
    else RandomBytes(rng, d, sizeof *d);
}

// Bounds of one dimension: mostly 0 or 1, sometimes far off, sometimes at
// the edge of the 32-bit range so that the last subscript overflows.
SAFEARRAYBOUND RandomBound(Random &rng, int depth) {
    SAFEARRAYBOUND b;
    // Fifteen percent of extents are 0; the rest are 1..3 at depth 0 and 1..2 deeper.
    b.cElements = Chance(rng, 15) ? 0 : 1 + Pick(rng, depth > 0 ? 2 : 3);
    const int kind = Pick(rng, 100);
    if (kind < 45) b.lLbound = 1;
    else if (kind < 80) b.lLbound = 0;
    else if (kind < 92) b.lLbound = Pick(rng, 9) - 6;
    else if (kind < 96) b.lLbound = std::numeric_limits<LONG>::max() - Pick(rng, 2);
    else b.lLbound = std::numeric_limits<LONG>::min() + Pick(rng, 2);
    return b;
}

// A descriptor filled in by hand: no type of its own, elements of any
// width, zero bytes or random ones where no reader of the claimed type
// follows them.
SAFEARRAY *HandMadeArray(Random &rng, VARTYPE claimed, const std::vector<SAFEARRAYBOUND> &bounds) {
    SAFEARRAY *a = nullptr;
    // The descriptor is allocated with no element type flags; fFeatures is zeroed so no reader
    // treats its elements as BSTRs, VARIANTs or interfaces.
    if (FAILED(SafeArrayAllocDescriptor(static_cast<UINT>(bounds.size()), &a))) return nullptr;
    a->fFeatures = 0;
    // The sizes of the element types; a VARIANT's is 16 bytes in a 32-bit
    // process (DECIMAL's as well) and 24 in a 64-bit one.
    const ULONG sizes[] = {1, 2, 4, 8, 16, sizeof(VARIANT)};
    // In a 32-bit process sizeof(VARIANT) is 16, already in the list, so only the first five sizes
    // are drawn; otherwise all six.
    a->cbElements = sizes[Pick(rng, sizeof(VARIANT) == 16 ? 5 : 6)];
    // Bounds are written last to first, so bounds[0] lands in the last rgsabound slot.
    for (size_t k = 0; k < bounds.size(); ++k) a->rgsabound[bounds.size() - 1 - k] = bounds[k];
    if (FAILED(SafeArrayAllocData(a))) {
        SafeArrayDestroyDescriptor(a);
        return nullptr;
    }
    size_t count = 1;
    for (const SAFEARRAYBOUND &b : bounds) count *= b.cElements;
    // Element count is the product of the extents, so any zero extent makes it 0; random bytes go
    // in only when the claimed type is not read as pointers.
    if (!HoldsPointer(claimed & VT_TYPEMASK) && a->pvData) RandomBytes(rng, a->pvData, count * a->cbElements);
    return a;
}

}  // namespace

BSTR RandomString(Random &rng) {
    // Fourteen cases, two of them null, so one draw in seven gives a null BSTR.
    switch (Pick(rng, 14)) {
    case 0:
    case 1: return nullptr;
    case 2: return SysAllocString(L"");
    case 3: return SysAllocString(L"12.5");
    case 4: return SysAllocString(L"730486");
    case 5: return SysAllocString(L"1/2/2000");
    case 6: return SysAllocString(L"2/29/2024 6:30 PM");
    case 7: return SysAllocString(L"not a date");
    case 8: return SysAllocString(L"%s%n%x%I64d");
    // Length 3 keeps the embedded NUL and the character after it.
    case 9: return SysAllocStringLen(L"a\0b", 3);
    case 10: return SysAllocString(L"\x00e9t\x00e9 \x4e2d \x20ac");
    case 11: return SysAllocString(L"TRUE");
    case 12: {
        // A run of 2000 to 4999 characters.
        std::wstring long_(2000 + Pick(rng, 3000), L'w');
        return SysAllocStringLen(long_.data(), static_cast<UINT>(long_.size()));
    }
    default: return SysAllocString(L"-1");
    }
}

VariantArena::VariantArena(std::vector<IDispatch *> objects) : objects_(std::move(objects)) {}

VariantArena::~VariantArena() { Clear(); }

IDispatch *VariantArena::Object(Random &rng) {
    // Twenty percent of draws, and every draw with no objects, give null.
    if (objects_.empty() || Chance(rng, 20)) return nullptr;
    IDispatch *object = objects_[Pick(rng, static_cast<int>(objects_.size()))];
    // The caller takes this new reference; VariantClear or the object slot's Release in Clear
    // gives it back.
    object->AddRef();
    return object;
}

VARIANT *VariantArena::NewVariant() {
    // A deque keeps earlier elements in place when one is added at the end, so pointers handed out
    // stay valid until Clear.
    variants_.emplace_back();
    memset(&variants_.back(), 0, sizeof(VARIANT));
    return &variants_.back();
}

BSTR *VariantArena::NewString(BSTR s) {
    strings_.push_back(s);
    return &strings_.back();
}

SAFEARRAY **VariantArena::NewArraySlot(SAFEARRAY *a) {
    arraySlots_.push_back(a);
    return &arraySlots_.back();
}

IDispatch **VariantArena::NewObjectSlot(IDispatch *object) {
    objectSlots_.push_back(object);
    return &objectSlots_.back();
}

void *VariantArena::NewBlock(Random &rng, bool zero) {
    blocks_.emplace_back();
    // Zero bytes read as null pointers; random bytes are used only where nothing follows them as
    // pointers.
    if (zero) blocks_.back().fill(0);
    else RandomBytes(rng, blocks_.back().data(), blocks_.back().size());
    return blocks_.back().data();
}

VARIANT *VariantArena::AnyVariant(Random &rng) {
    // With no VARIANTs yet, a new VT_EMPTY one is made so the caller always gets a target.
    if (variants_.empty()) return NewVariant();
    return &variants_[Pick(rng, static_cast<int>(variants_.size()))];
}

void VariantArena::Lock(SAFEARRAY *array) {
    // Only a successful lock is recorded, so Clear unlocks exactly the locks the arena took.
    if (array && SUCCEEDED(SafeArrayLock(array))) locked_.push_back(array);
}

namespace {

// Every SAFEARRAY the given ones lead to through arrays of VARIANTs, the
// given ones included.
std::vector<SAFEARRAY *> ArraysWithin(const std::vector<SAFEARRAY *> &roots) {
    std::vector<SAFEARRAY *> found;
    // seen ensures a shared array, or one that contains itself through its elements, is visited
    // and listed once.
    std::set<SAFEARRAY *> seen;
    std::vector<SAFEARRAY *> pending;
    auto meet = [&](SAFEARRAY *a) {
        if (a && seen.insert(a).second) pending.push_back(a);
    };
    for (SAFEARRAY *a : roots) meet(a);
    while (!pending.empty()) {
        SAFEARRAY *a = pending.back();
        pending.pop_back();
        found.push_back(a);
        // Only arrays flagged as holding VARIANTs and having data are searched; by-reference array
        // elements point into other storage and are skipped.
        if (!(a->fFeatures & FADF_VARIANT) || !a->pvData) continue;
        size_t count = 1;
        for (USHORT k = 0; k < a->cDims; ++k) count *= a->rgsabound[k].cElements;
        const VARIANT *elements = static_cast<const VARIANT *>(a->pvData);
        for (size_t i = 0; i < count; ++i) {
            if ((V_VT(&elements[i]) & VT_ARRAY) && !(V_VT(&elements[i]) & VT_BYREF)) meet(V_ARRAY(&elements[i]));
        }
    }
    return found;
}

}  // namespace

std::vector<SAFEARRAY *> VariantArena::ReachableArrays() {
    std::vector<SAFEARRAY *> roots;
    for (const VARIANT &v : variants_) {
        // By-value array VARIANTs are roots; by-reference ones point at slots already listed in
        // arraySlots_.
        if ((V_VT(&v) & VT_ARRAY) && !(V_VT(&v) & VT_BYREF)) roots.push_back(V_ARRAY(&v));
    }
    roots.insert(roots.end(), arraySlots_.begin(), arraySlots_.end());
    roots.insert(roots.end(), looseArrays_.begin(), looseArrays_.end());
    return ArraysWithin(roots);
}

int VariantArena::UnbalancedLocks() {
    int unbalanced = 0;
    for (SAFEARRAY *a : ReachableArrays()) {
        // Locks the arena took on this array; an array locked twice by the arena with cLocks 3
        // counts as unbalanced.
        const ULONG own = static_cast<ULONG>(std::count(locked_.begin(), locked_.end(), a));
        if (a->cLocks != own) ++unbalanced;
    }
    return unbalanced;
}

void VariantArena::Clear() {
    // Arrays are unlocked first because SafeArrayDestroy refuses a locked array.
    for (SAFEARRAY *a : locked_) SafeArrayUnlock(a);
    if (!locked_.empty()) {
        // A locked array that nothing holds any more was let go of while
        // locked (a VARIANT cleared around it): its owner frees it, unless
        // it lies within another such array, which frees it in turn.
        std::set<SAFEARRAY *> orphans(locked_.begin(), locked_.end());
        // What remains are locked arrays no longer reachable from any VARIANT or slot.
        for (SAFEARRAY *a : ReachableArrays()) orphans.erase(a);
        std::set<SAFEARRAY *> within;
        for (SAFEARRAY *orphan : orphans) {
            // An orphan held inside another orphan is destroyed with its container, so it is left
            // out to avoid freeing it twice.
            for (SAFEARRAY *a : ArraysWithin({orphan}))
                if (a != orphan) within.insert(a);
        }
        for (SAFEARRAY *a : orphans)
            if (!within.count(a)) SafeArrayDestroy(a);
        locked_.clear();
    }
    // Owned contents are released first, by the platform's rules, in whatever state the case left
    // each VARIANT.
    for (VARIANT &v : variants_) VariantClear(&v);
    for (BSTR s : strings_) SysFreeString(s);
    for (SAFEARRAY *a : arraySlots_) SafeArrayDestroy(a);
    for (SAFEARRAY *a : looseArrays_) SafeArrayDestroy(a);
    // Object slots hold one reference each, from Object, and null slots are skipped.
    for (IDispatch *object : objectSlots_)
        if (object) object->Release();
    variants_.clear();
    strings_.clear();
    arraySlots_.clear();
    looseArrays_.clear();
    objectSlots_.clear();
    blocks_.clear();
}

SAFEARRAY *VariantArena::Loose(SAFEARRAY *a) {
    // Null arrays are not recorded.
    if (a) looseArrays_.push_back(a);
    return a;
}

SAFEARRAY *RandomSafeArray(Random &rng, VariantArena &arena, VARTYPE claimed, int depth) {
    const VARTYPE claimedBase = claimed & VT_TYPEMASK;
    // Sixty percent of the time a creatable claimed type is used as is; otherwise any element
    // type, so the array may disagree with its VARIANT.
    const VARTYPE type = Creatable(claimedBase) && Chance(rng, 60) ? claimedBase : AnyElementType(rng);
    // Three percent of arrays get 4 to 6 dimensions, the rest 1 to 3.
    std::vector<SAFEARRAYBOUND> bounds(Chance(rng, 3) ? 4 + Pick(rng, 3) : 1 + Pick(rng, 3));
    // Four or more dimensions raise the depth given to RandomBound by 2, and each extent is then
    // capped at 2: six such dimensions hold at most 64 elements.
    for (SAFEARRAYBOUND &b : bounds) b = RandomBound(rng, depth + (bounds.size() > 3 ? 2 : 0));
    if (bounds.size() > 3)
        for (SAFEARRAYBOUND &b : bounds) b.cElements = std::min<ULONG>(b.cElements, 2);
    if (Chance(rng, 10)) return HandMadeArray(rng, claimed, bounds);

    // SafeArrayCreate gets a copy, and the drawn bounds in order give the element count below.
    std::vector<SAFEARRAYBOUND> declared(bounds);
    SAFEARRAY *a = SafeArrayCreate(type, static_cast<UINT>(declared.size()), declared.data());
    if (!a) return nullptr;
    void *data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(a, &data)) && data) {
        size_t count = 1;
        for (const SAFEARRAYBOUND &b : bounds) count *= b.cElements;
        for (size_t i = 0; i < count; ++i) {
            // Elements are addressed by the size the platform chose for the type.
            char *element = static_cast<char *>(data) + static_cast<size_t>(a->cbElements) * i;
            switch (type) {
            case VT_BSTR: *reinterpret_cast<BSTR *>(element) = RandomString(rng); break;
            case VT_DISPATCH:
            // VT_UNKNOWN elements take an IDispatch pointer as well, which is also an IUnknown
            // pointer.
            case VT_UNKNOWN: *reinterpret_cast<IDispatch **>(element) = arena.Object(rng); break;
            case VT_VARIANT: RandomVariant(rng, arena, reinterpret_cast<VARIANT *>(element), depth + 1); break;
            case VT_R8:
            case VT_DATE: RandomDouble(rng, reinterpret_cast<double *>(element)); break;
            // Other types take random bits across the element's full width.
            default: RandomBytes(rng, element, a->cbElements); break;
            }
        }
        SafeArrayUnaccessData(a);
    }
    // Marked fixed-size afterwards, so code that resizes or frees it must honour the flag.
    if (Chance(rng, 10)) a->fFeatures |= FADF_FIXEDSIZE;
    // One array in twenty is locked, as an owner would while handing it over.
    if (Chance(rng, 5)) arena.Lock(a);
    return a;
}

void RandomVariant(Random &rng, VariantArena &arena, VARIANT *v, int depth) {
    memset(v, 0, sizeof *v);  // what no branch below sets stays a null pointer
    const int special = Pick(rng, 100);
    if (special < 4) {  // an omitted argument, directly or behind a reference
        V_VT(v) = VT_ERROR;
        V_ERROR(v) = DISP_E_PARAMNOTFOUND;
        return;
    }
    // Two draws in a hundred give the omitted argument behind a VARIANT reference held by the
    // arena.
    if (special < 6) {
        VARIANT *omitted = arena.NewVariant();
        V_VT(omitted) = VT_ERROR;
        V_ERROR(omitted) = DISP_E_PARAMNOTFOUND;
        V_VT(v) = VT_VARIANT | VT_BYREF;
        V_VARIANTREF(v) = omitted;
        return;
    }
    VARTYPE base;
    const int choice = Pick(rng, 100);
    // Seventy percent valid element types, 8% EMPTY or NULL, 12% any type code below 80, 10% any
    // value within VT_TYPEMASK.
    if (choice < 70) base = AnyElementType(rng);
    else if (choice < 78) base = Chance(rng, 50) ? VT_EMPTY : VT_NULL;
    else if (choice < 90) base = static_cast<VARTYPE>(Pick(rng, 80));
    else base = static_cast<VARTYPE>(rng() & VT_TYPEMASK);
    const bool nested = depth < 4;
    // By reference 30% of the time below depth 4, 10% deeper; arrays stop at depth 4, which bounds
    // the recursion.
    const bool byRef = Chance(rng, nested ? 30 : 10);
    const bool isArray = nested && Chance(rng, 22);
    VARTYPE vt = static_cast<VARTYPE>(base | (byRef ? VT_BYREF : 0) | (isArray ? VT_ARRAY : 0));
    // Two percent get VT_VECTOR or VT_RESERVED on top, which ClearedByPlatform then rejects.
    if (Chance(rng, 2)) vt |= Chance(rng, 50) ? VT_VECTOR : VT_RESERVED;
    // When the platform clears this type, the VARIANT holds its value directly; otherwise the
    // value is given to the arena to free.
    const bool owns = ClearedByPlatform(vt);
    const bool null = Chance(rng, 12);

    if (isArray) {
        SAFEARRAY *a = null ? nullptr : RandomSafeArray(rng, arena, base, depth);
        if (byRef && Chance(rng, 10)) {  // a reference to no array pointer at all
            arena.Loose(a);
            V_ARRAYREF(v) = nullptr;
        } else if (byRef) {
            V_ARRAYREF(v) = arena.NewArraySlot(a);
        } else {
            // An unowned array is kept by the arena as loose, so Clear destroys it once.
            V_ARRAY(v) = owns ? a : arena.Loose(a);
        }
    } else if (byRef) {
        if (null) {
            V_BYREF(v) = nullptr;
        } else if (base == VT_BSTR) {
            // The referenced BSTR lives in an arena slot and Clear frees it.
            V_BSTRREF(v) = arena.NewString(RandomString(rng));
        } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
            V_DISPATCHREF(v) = arena.NewObjectSlot(arena.Object(rng));
        } else if (base == VT_VARIANT) {
            const int kind = Pick(rng, 100);
            if (kind < 70 && nested) {
                VARIANT *inner = arena.NewVariant();
                RandomVariant(rng, arena, inner, depth + 1);
                V_VARIANTREF(v) = inner;
            } else if (kind < 85) {  // a VARIANT that refers to itself
                VARIANT *inner = arena.NewVariant();
                V_VT(inner) = VT_VARIANT | VT_BYREF;
                // The inner VARIANT's reference points at itself, so following it never ends.
                V_VARIANTREF(inner) = inner;
                V_VARIANTREF(v) = inner;
            } else {  // one the arena has already: shared, perhaps a cycle
                V_VARIANTREF(v) = arena.AnyVariant(rng);
            }
        } else if (base == VT_R8 || base == VT_DATE) {
            // Blocks are 32 bytes, enough for the double placed at their start.
            double *d = static_cast<double *>(arena.NewBlock(rng, false));
            RandomDouble(rng, d);
            V_BYREF(v) = d;
        } else {
            // Blocks standing for pointer types are zero, so every pointer in them is null.
            V_BYREF(v) = arena.NewBlock(rng, HoldsPointer(base));
        }
    } else if (base == VT_BSTR) {
        BSTR s = RandomString(rng);
        // An unowned string still goes to the arena, which frees it; the VARIANT copies the
        // pointer.
        V_BSTR(v) = owns ? s : *arena.NewString(s);
    } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
        IDispatch *object = arena.Object(rng);
        V_DISPATCH(v) = owns ? object : *arena.NewObjectSlot(object);
    } else if (base == VT_DECIMAL) {
        // DECIMAL fills the whole VARIANT, type field included; the type is written again at the
        // end.
        RandomBytes(rng, v, sizeof *v);
    } else if (base == VT_ERROR) {
        V_ERROR(v) = Chance(rng, 50) ? DISP_E_PARAMNOTFOUND : static_cast<SCODE>(rng());
    } else if (base == VT_R8 || base == VT_DATE) {
        RandomDouble(rng, &V_R8(v));
    } else if (!HoldsPointer(base)) {
        // Random bits over the 8-byte union member, wide enough for every numeric type.
        RandomBytes(rng, &V_I8(v), sizeof V_I8(v));
    }  // else null pointers
    // The type is set last so the DECIMAL fill above cannot leave it wrong.
    V_VT(v) = vt;
}

void RandomList(Random &rng, VariantArena &arena, VARIANT *v) {
    VariantInit(v);
    SAFEARRAY *a = nullptr;
    const int kind = Pick(rng, 100);
    if (kind < 75) {
        // Zero to six elements, lower bound 1 with 85% chance, otherwise -2..2.
        SAFEARRAYBOUND bound = {static_cast<ULONG>(Pick(rng, 7)), Chance(rng, 85) ? 1 : Pick(rng, 5) - 2};
        a = SafeArrayCreate(VT_VARIANT, 1, &bound);
    } else if (kind < 88) {
        SAFEARRAYBOUND bounds[2] = {RandomBound(rng, 0), RandomBound(rng, 0)};
        a = SafeArrayCreate(VT_VARIANT, 2, bounds);
    } else {
        a = RandomSafeArray(rng, arena, VT_VARIANT, 1);  // often not of VARIANTs at all
    }
    // Only the lists created here are filled; RandomSafeArray already filled its own.
    if (a && kind < 88) {
        void *data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(a, &data)) && data) {
            size_t count = 1;
            for (USHORT k = 0; k < a->cDims; ++k) count *= a->rgsabound[k].cElements;
            // Each element is a random VARIANT at depth 1, so each may itself hold arrays or
            // references.
            for (size_t i = 0; i < count; ++i) RandomVariant(rng, arena, static_cast<VARIANT *>(data) + i, 1);
            SafeArrayUnaccessData(a);
        }
        if (Chance(rng, 5)) arena.Lock(a);
    }
    // The list VARIANT owns its array, possibly null, and VariantClear releases it with its
    // elements.
    V_VT(v) = VT_VARIANT | VT_ARRAY;
    V_ARRAY(v) = a;
}
