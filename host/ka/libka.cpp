// libka: the host array library. Arrays, the allocator, lifetime lists and
// the host's one error model (traps and raised errors), plus the host's
// output channel, which the other host libraries write through.
#define LIBKA_BUILD
#include "ka.h"

#include <windows.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// A lifetime list: a doubly linked chain of arrays through their prev and next links, with new
// arrays put at the front. g_rootList is the outermost list; kaEnterNewAllocListContext makes
// further ones.
struct AllocList {
    kaArray *head;
};

// The header of every array. magic tells live, dying and dead headers apart; dims holds ndim
// entries, at least two. ir, jc and nzmax serve sparse arrays only. While a part waits to be freed
// in FreeArray, next chains it to the other pending parts.
struct kaArray_tag {
    uint32_t magic;
    kaClassID classID;
    int ndim;
    int *dims;
    void *pr;  // real data, cell pointers, field pointers or text
    void *pi;  // imaginary data
    bool logical;
    int nfields;
    char **fieldNames;
    int nzmax;
    int *ir;
    int *jc;
    char *name;
    int refCount;
    int scope;
    AllocList *list;  // null once stored in a container or given scope 0
    kaArray *prev;
    kaArray *next;
};

namespace {

// The array and block checks compare against these values exactly, so a header that is freed or
// dying never passes IsLive.
const uint32_t kLiveArray = 0x4B41524Cu;
const uint32_t kDeadArray = 0x4B41DEADu;
const uint32_t kDyingArray = 0x4B41444Cu;  // waiting to be freed with its container
const uint32_t kLiveBlock = 0x4B41424Cu;
const uint32_t kDeadBlock = 0x4B42DEADu;
// Every header starts with this scope; only scope 0 has an effect (kaSetArrayScope takes the array
// off its list).
const int kDefaultScope = 1;

// Bytes per element by class id; 0 for classes that hold no data of their own.
const int kElementSize[kaOPAQUE_CLASS + 1] = {
    0,  // unknown
    sizeof(kaArray *),  // cell: one array pointer
    sizeof(kaArray *),  // struct: one array pointer per field
    0,  // object
    2,  // char: 16-bit code units
    8,  // sparse: double values
    8, 4, 1, 1, 2, 2, 4, 4, 8, 8,  // double .. uint64
    0,  // function
    0,  // opaque
};

// Counters changed only with Interlocked operations. g_allocations counts every HostMalloc and
// HostCalloc call, the refused one included.
volatile LONG g_liveArrays = 0;
volatile LONG g_allocations = 0;
// Compared with the running allocation number; 0 never matches, since numbering starts at 1.
volatile LONG g_failingAllocation = 0;  // the allocation number that fails; 0 for none
volatile LONG g_liveBlocks = 0;
volatile LONG g_badReleases = 0;

// Guards every list link and the switch of g_currentList. Slim locks are not recursive, so code
// holding it must not call Link, Unlink or FreeArray.
SRWLOCK g_listLock = SRWLOCK_INIT;
AllocList g_rootList = {nullptr};
// The list that Link puts new arrays on.
AllocList *g_currentList = &g_rootList;

// Read without the lock so that the record calls cost nothing while recording is off.
volatile bool g_recording = false;
SRWLOCK g_recordLock = SRWLOCK_INIT;
std::vector<std::string> *g_record = nullptr;  // made on first use, never freed

kaOutputHook g_outputHook = nullptr;
void *g_outputUser = nullptr;

// Each thread's innermost trap; outer traps hang off it through previous.
thread_local kaTrapContext *t_innermostTrap = nullptr;
// Each thread's last raised message, cut to 4095 characters.
thread_local char t_lastError[4096];

struct ListLock {
    ListLock() { AcquireSRWLockExclusive(&g_listLock); }
    ~ListLock() { ReleaseSRWLockExclusive(&g_listLock); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
};

// Relies on the numeric class ids running contiguously from double to uint64, as the element size
// table lists them.
bool IsNumericClass(kaClassID c) { return c >= kaDOUBLE_CLASS && c <= kaUINT64_CLASS; }
// Classes for which no data is ever allocated.
bool IsPlaceholderClass(kaClassID c) {
    return c == kaUNKNOWN_CLASS || c == kaOBJECT_CLASS || c == kaFUNCTION_CLASS || c == kaOPAQUE_CLASS;
}
bool IsLive(const kaArray *a) { return a != nullptr && a->magic == kLiveArray; }

// Callers hold the list lock.
void LinkLocked(kaArray *a, AllocList *list) {
    a->list = list;
    a->prev = nullptr;
    a->next = list->head;
    if (list->head) list->head->prev = a;
    list->head = a;
}

// Does nothing for an array on no list, so Unlink may be called on stored or scope-0 arrays.
// Clearing the links keeps a later relink from reaching stale neighbours.
void UnlinkLocked(kaArray *a) {
    if (!a->list) return;
    if (a->prev) a->prev->next = a->next;
    else a->list->head = a->next;
    if (a->next) a->next->prev = a->prev;
    a->list = nullptr;
    a->prev = a->next = nullptr;
}

void Link(kaArray *a) {
    ListLock lock;
    LinkLocked(a, g_currentList);
}

void Unlink(kaArray *a) {
    ListLock lock;
    UnlinkLocked(a);
}

// The product of all dimensions in 64 bits: {3, 4, 2} gives 24, and any zero dimension gives 0.
int64_t ElementCount(const kaArray *a) {
    int64_t n = 1;
    for (int k = 0; k < a->ndim; ++k) n *= a->dims[k];
    return n;
}

// Every memory allocation of the library goes through these two, so that a
// test can make the k-th of them fail (kaHostFailAllocation).
bool AllocationAllowed() {
    // Example: with 10 allocations so far, kaHostFailAllocation(3) sets the target to 13; calls 11
    // and 12 succeed, 13 fails, and 14 onward succeed again.
    const LONG number = InterlockedIncrement(&g_allocations);
    return number != g_failingAllocation;
}

void *HostMalloc(size_t bytes) { return AllocationAllowed() ? malloc(bytes) : nullptr; }
void *HostCalloc(size_t count, size_t size) { return AllocationAllowed() ? calloc(count, size) : nullptr; }

// Puts the cells or field values of a container on the list of arrays to
// free, chained through their list links (which arrays stored in a
// container do not use). Each is marked as dying, so that one stored twice
// is counted as a bad release instead of being freed twice.
void QueueParts(kaArray *a, kaArray **pending) {
    // Only cells and structs own other arrays. A struct holds nfields slots per element: a 2x3
    // struct with 2 fields has 12 slots.
    if ((a->classID != kaCELL_CLASS && a->classID != kaSTRUCT_CLASS) || !a->pr) return;
    kaArray **parts = static_cast<kaArray **>(a->pr);
    const int64_t n = a->classID == kaCELL_CLASS ? ElementCount(a) : ElementCount(a) * a->nfields;
    for (int64_t i = 0; i < n; ++i) {
        kaArray *part = parts[i];
        if (!part) continue;
        // A part already dying (the same array stored in two slots) or dead is counted, not queued
        // a second time.
        if (!IsLive(part)) {
            InterlockedIncrement(&g_badReleases);
            continue;
        }
        // Makes sure the part is off any list before its next link is reused for the pending
        // chain.
        Unlink(part);
        part->magic = kDyingArray;
        part->next = *pending;
        *pending = part;
    }
}

// Frees an array with everything it holds. The parts still to be freed
// wait on a list rather than in nested calls, so that arrays nested however
// deep are freed without running out of stack.
void FreeArray(kaArray *a) {
    // A null array is ignored; a header that is not live is only counted as a bad release.
    if (!a) return;
    if (!IsLive(a)) {
        InterlockedIncrement(&g_badReleases);
        return;
    }
    // The top array leaves its list before its next link becomes the head of the pending chain.
    Unlink(a);
    kaArray *pending = a;
    // pending works as a stack: each pass pops one array, pushes its parts and frees its own
    // blocks. A cell holding two cells, each holding a string, takes five passes with at most two
    // arrays waiting at once.
    while (pending) {
        kaArray *x = pending;
        pending = x->next;
        QueueParts(x, &pending);
        // free ignores null, so the blocks a class never had need no checks.
        free(x->pr);
        free(x->pi);
        free(x->ir);
        free(x->jc);
        if (x->fieldNames) {
            for (int j = 0; j < x->nfields; ++j) free(x->fieldNames[j]);
            free(x->fieldNames);
        }
        free(x->name);
        free(x->dims);
        x->magic = kDeadArray;
        free(x);
        InterlockedDecrement(&g_liveArrays);
    }
}

// A new array header with normalised dimensions and no data; null when the
// element count does not fit a signed 32-bit integer.
kaArray *NewHeader(kaClassID classID, int ndim, const int *dims) {
    // Normalises the shape. ndim 1 with {5} becomes 5x1; ndim 0 or null dims give 0x0; trailing
    // ones past the second are dropped, so {2, 3, 1, 1} becomes 2x3.
    int shape[2] = {0, 0};
    if (ndim == 1 && dims) {
        shape[0] = dims[0];
        shape[1] = 1;
        dims = shape;
        ndim = 2;
    } else if (ndim < 2 || !dims) {
        dims = shape;
        ndim = 2;
    }
    while (ndim > 2 && dims[ndim - 1] == 1) --ndim;

    // Zeroed, so every data pointer is null, refCount is 0 and logical is false until set.
    kaArray *a = static_cast<kaArray *>(HostCalloc(1, sizeof(kaArray)));
    if (!a) return nullptr;
    a->dims = static_cast<int *>(HostMalloc(sizeof(int) * ndim));
    if (!a->dims) {
        free(a);
        return nullptr;
    }
    // Negative sizes become 0. 65536x65536 has 2^32 elements, above INT32_MAX, so the header is
    // dropped and null answered.
    int64_t n = 1;
    for (int k = 0; k < ndim; ++k) {
        a->dims[k] = dims[k] < 0 ? 0 : dims[k];
        n *= a->dims[k];
        if (n > INT32_MAX) {
            free(a->dims);
            free(a);
            return nullptr;
        }
    }
    // The header is not linked yet; callers link it only once its data is in place.
    a->magic = kLiveArray;
    a->classID = classID;
    a->ndim = ndim;
    a->scope = kDefaultScope;
    InterlockedIncrement(&g_liveArrays);
    return a;
}

// No block for zero elements, so an empty array keeps pr null. A request of more than INT32_MAX
// bytes is refused as if memory ran out.
void *AllocZeroed(int64_t count, int64_t size) {
    if (count <= 0 || size <= 0) return nullptr;
    if (count * size > INT32_MAX) return nullptr;
    return HostCalloc(static_cast<size_t>(count), static_cast<size_t>(size));
}

// Allocates the data an array of its class and element count holds. False
// when memory ran out.
bool AllocData(kaArray *a, bool complex) {
    // Empty arrays and placeholder classes need no data and succeed with pr null.
    const int64_t n = ElementCount(a);
    if (IsPlaceholderClass(a->classID) || n == 0) return true;
    // A struct with no fields holds no slots, so perElement is 0 and no block is made.
    const int64_t perElement = a->classID == kaSTRUCT_CLASS ? int64_t(a->nfields) * int64_t(sizeof(kaArray *)) : kElementSize[a->classID];
    if (perElement == 0) return true;
    // Text keeps a zero code unit after its last character, as strings do.
    a->pr = AllocZeroed(a->classID == kaCHAR_CLASS ? n + 1 : n, perElement);
    if (!a->pr) return false;
    if (complex && IsNumericClass(a->classID)) {
        a->pi = AllocZeroed(n, perElement);
        // On failure pr may already be allocated; the caller's FreeArray releases it.
        if (!a->pi) return false;
    }
    return true;
}

// Failed arrays are freed before Link, so no half-built array ever appears on a list.
kaArray *CreateArray(kaClassID classID, int ndim, const int *dims, bool complex) {
    kaArray *a = NewHeader(classID, ndim, dims);
    if (!a) return nullptr;
    if (!AllocData(a, complex)) {
        FreeArray(a);
        return nullptr;
    }
    Link(a);
    return a;
}

// Null copies as the empty text; null comes back only when memory ran out.
char *CopyText(const char *s) {
    if (!s) s = "";
    size_t n = strlen(s) + 1;
    char *c = static_cast<char *>(HostMalloc(n));
    if (c) memcpy(c, s, n);
    return c;
}

void *CopyBlock(const void *p, int64_t bytes) {
    if (!p || bytes <= 0) return nullptr;
    void *c = HostMalloc(static_cast<size_t>(bytes));
    if (c) memcpy(c, p, static_cast<size_t>(bytes));
    return c;
}

// Deep copy, not linked into any list. Null when memory ran out.
kaArray *Duplicate(const kaArray *a) {
    // Nested cells and structs are copied by recursive calls, one level per call. The copy has no
    // name, a zero reference count and the default scope; its parts stay on no list, as stored
    // arrays do.
    kaArray *d = NewHeader(a->classID, a->ndim, a->dims);
    if (!d) return nullptr;
    d->logical = a->logical;
    d->nfields = a->nfields;
    d->nzmax = a->nzmax;
    bool ok = true;
    if (a->fieldNames) {
        // At least one slot is allocated, so a struct with no fields still has a non-null name
        // table.
        d->fieldNames = static_cast<char **>(HostCalloc(a->nfields > 0 ? a->nfields : 1, sizeof(char *)));
        ok = d->fieldNames != nullptr;
        for (int j = 0; ok && j < a->nfields; ++j) ok = (d->fieldNames[j] = CopyText(a->fieldNames[j])) != nullptr;
    }
    const int64_t n = ElementCount(a);
    if (ok && (a->classID == kaCELL_CLASS || a->classID == kaSTRUCT_CLASS) && a->pr) {
        const int64_t slots = a->classID == kaCELL_CLASS ? n : n * a->nfields;
        kaArray **from = static_cast<kaArray **>(a->pr);
        kaArray **to = static_cast<kaArray **>(AllocZeroed(slots, sizeof(kaArray *)));
        // The slot table is attached before the loop, so a failure midway frees the nested copies
        // already made through FreeArray on d.
        d->pr = to;
        ok = to != nullptr;
        for (int64_t i = 0; ok && i < slots; ++i) {
            // Empty slots stay null from the zeroed table.
            if (from[i]) ok = (to[i] = Duplicate(from[i])) != nullptr;
        }
    } else if (ok && a->classID == kaSPARSE_CLASS) {
        // nzmax values and row indices are copied, plus jc's N + 1 column starts.
        d->pr = CopyBlock(a->pr, int64_t(a->nzmax) * 8);
        d->pi = CopyBlock(a->pi, int64_t(a->nzmax) * 8);
        d->ir = static_cast<int *>(CopyBlock(a->ir, int64_t(a->nzmax) * 4));
        d->jc = static_cast<int *>(CopyBlock(a->jc, (int64_t(kaGetN(a)) + 1) * 4));
        // Succeeds only when every block the source had was copied.
        ok = (!a->pr || d->pr) && (!a->pi || d->pi) && (!a->ir || d->ir) && (!a->jc || d->jc);
    } else if (ok && a->pr) {
        const int64_t bytes = n * kElementSize[a->classID];
        // Text keeps its terminator beyond the elements.
        const int64_t held = a->classID == kaCHAR_CLASS ? bytes + 2 : bytes;
        d->pr = CopyBlock(a->pr, held);
        d->pi = CopyBlock(a->pi, bytes);
        ok = d->pr && (!a->pi || d->pi);
    }
    if (!ok) {
        FreeArray(d);
        return nullptr;
    }
    return d;
}

// Raises a host error for a call that misuses the array interface, so that
// a fault in a caller shows at once instead of corrupting memory.
[[noreturn]] void Misuse(const char *operation, const char *what) {
    char text[256];
    snprintf(text, sizeof text, "%s: %s", operation, what);
    kaHostRaiseError(text);
}

// A stored array leaves its lifetime list, so kaFreeAllocListContext never frees it apart from its
// container; it goes when the container is destroyed. Whatever the slot held before is
// overwritten, not freed.
void StoreChild(kaArray **slot, kaArray *value) {
    if (value) Unlink(value);
    *slot = value;
}

}  // namespace

// ---- creation ----

kaArray *kaCreateNumericArray(int ndim, const int *dims, kaClassID classID, kaComplexity complexity) {
    // Cells, structs and sparse arrays are refused here and answered null; they have creators of
    // their own.
    if (!(IsNumericClass(classID) || classID == kaCHAR_CLASS || IsPlaceholderClass(classID))) return nullptr;
    return CreateArray(classID, ndim, dims, complexity == kaCOMPLEX);
}

kaArray *kaCreateNumericMatrix(int m, int n, kaClassID classID, kaComplexity complexity) {
    const int dims[2] = {m, n};
    return kaCreateNumericArray(2, dims, classID, complexity);
}

kaArray *kaCreateDoubleMatrix(int m, int n, kaComplexity complexity) {
    return kaCreateNumericMatrix(m, n, kaDOUBLE_CLASS, complexity);
}

kaArray *kaCreateCharArray(int ndim, const int *dims) { return CreateArray(kaCHAR_CLASS, ndim, dims, false); }

kaArray *kaCreateString(const char *text) {
    if (!text) text = "";
    const size_t len = strlen(text);
    // Keeps the len + 1 code units of 2 bytes within INT32_MAX bytes.
    if (len > INT32_MAX / 2 - 1) return nullptr;
    // Built as 0x0 and then reshaped to 1xlen by hand, so the empty string is 1x0 yet still has a
    // terminator block.
    kaArray *a = NewHeader(kaCHAR_CLASS, 0, nullptr);
    if (!a) return nullptr;
    a->dims[0] = 1;
    a->dims[1] = static_cast<int>(len);
    // A string always has data, the empty one too, with a terminator after
    // the last character.
    kaChar *chars = static_cast<kaChar *>(HostCalloc(len + 1, sizeof(kaChar)));
    if (!chars) {
        FreeArray(a);
        return nullptr;
    }
    // Each byte is widened as unsigned, so bytes 128 to 255 become code units 128 to 255, not
    // negative values.
    for (size_t i = 0; i < len; ++i) chars[i] = static_cast<unsigned char>(text[i]);
    a->pr = chars;
    Link(a);
    return a;
}

kaArray *kaCreateCellArray(int ndim, const int *dims) { return CreateArray(kaCELL_CLASS, ndim, dims, false); }

kaArray *kaCreateCellMatrix(int m, int n) {
    const int dims[2] = {m, n};
    return kaCreateCellArray(2, dims);
}

kaArray *kaCreateStructArray(int ndim, const int *dims, int nfields, const char **fieldNames) {
    // Negative field counts, or fields without names, answer null before anything is allocated.
    if (nfields < 0 || (nfields > 0 && !fieldNames)) return nullptr;
    kaArray *a = NewHeader(kaSTRUCT_CLASS, ndim, dims);
    if (!a) return nullptr;
    a->nfields = nfields;
    a->fieldNames = static_cast<char **>(HostCalloc(nfields > 0 ? nfields : 1, sizeof(char *)));
    bool ok = a->fieldNames != nullptr;
    for (int j = 0; ok && j < nfields; ++j) ok = (a->fieldNames[j] = CopyText(fieldNames[j])) != nullptr;
    // Failure at any step frees the partly built header, with the names copied so far.
    if (!ok || !AllocData(a, false)) {
        FreeArray(a);
        return nullptr;
    }
    Link(a);
    return a;
}

kaArray *kaCreateStructMatrix(int m, int n, int nfields, const char **fieldNames) {
    const int dims[2] = {m, n};
    return kaCreateStructArray(2, dims, nfields, fieldNames);
}

kaArray *kaCreateSparse(int m, int n, int nzmax, kaComplexity complexity) {
    const int dims[2] = {m, n};
    kaArray *a = NewHeader(kaSPARSE_CLASS, 2, dims);
    if (!a) return nullptr;
    // At least one slot is allocated even for nzmax 0. The jc table holds N + 1 zeroed column
    // starts, so every column begins empty.
    a->nzmax = nzmax < 1 ? 1 : nzmax;
    a->pr = AllocZeroed(a->nzmax, 8);
    a->pi = complexity == kaCOMPLEX ? AllocZeroed(a->nzmax, 8) : nullptr;
    a->ir = static_cast<int *>(AllocZeroed(a->nzmax, 4));
    a->jc = static_cast<int *>(AllocZeroed(int64_t(a->dims[1]) + 1, 4));
    if (!a->pr || !a->ir || !a->jc || (complexity == kaCOMPLEX && !a->pi)) {
        FreeArray(a);
        return nullptr;
    }
    Link(a);
    return a;
}

kaArray *kaDuplicateArray(const kaArray *array) {
    // A null or non-live source answers null; the copy goes on the current list.
    if (!IsLive(array)) return nullptr;
    kaArray *d = Duplicate(array);
    if (d) Link(d);
    return d;
}

// ---- reading ----

kaClassID kaGetClassID(const kaArray *a) { return a ? a->classID : kaUNKNOWN_CLASS; }
// Fits an int for arrays made here, whose element count NewHeader keeps within INT32_MAX.
int kaGetNumberOfElements(const kaArray *a) { return a ? static_cast<int>(ElementCount(a)) : 0; }
const int *kaGetDimensions(const kaArray *a) { return a ? a->dims : nullptr; }
int kaGetDimCount(const kaArray *a) { return a ? a->ndim : 0; }
int kaGetM(const kaArray *a) { return a ? a->dims[0] : 0; }

// The product of every dimension after the first: a 2x3x4 array has N 12.
int kaGetN(const kaArray *a) {
    if (!a) return 0;
    int64_t n = 1;
    for (int k = 1; k < a->ndim; ++k) n *= a->dims[k];
    return static_cast<int>(n);
}

// The class id is checked against the table before indexing it.
int kaGetElementSize(const kaArray *a) {
    if (!a || a->classID < 0 || a->classID > kaOPAQUE_CLASS) return 0;
    return kElementSize[a->classID];
}

// The data pointer is answered as double * whatever the class; callers cast it to the class's
// element type.
double *kaGetPr(const kaArray *a) { return a ? static_cast<double *>(a->pr) : nullptr; }
void *kaGetImagData(const kaArray *a) { return a ? a->pi : nullptr; }

kaArray *kaGetCell(const kaArray *a, int index) {
    // Any index outside 0 to count - 1, or an array that is not a cell, answers null.
    if (!a || a->classID != kaCELL_CLASS || !a->pr || index < 0 || index >= ElementCount(a)) return nullptr;
    return static_cast<kaArray **>(a->pr)[index];
}

int kaGetFieldCount(const kaArray *a) { return a && a->classID == kaSTRUCT_CLASS ? a->nfields : 0; }

kaArray *kaGetFieldByNumber(const kaArray *a, int index, int field) {
    if (!a || a->classID != kaSTRUCT_CLASS || !a->pr) return nullptr;
    if (index < 0 || index >= ElementCount(a) || field < 0 || field >= a->nfields) return nullptr;
    // Slots are element-major: the fields of one element lie together, so with 3 fields, element
    // 2, field 1 is slot 7.
    return static_cast<kaArray **>(a->pr)[int64_t(index) * a->nfields + field];
}

const char *kaGetFieldNameByNumber(const kaArray *a, int field) {
    if (!a || a->classID != kaSTRUCT_CLASS || field < 0 || field >= a->nfields) return nullptr;
    return a->fieldNames[field];
}

// An unnamed array (and no array) has the empty name, never a null one.
const char *kaGetName(const kaArray *a) { return a && a->name ? a->name : ""; }
int kaGetNzmax(const kaArray *a) { return a && a->classID == kaSPARSE_CLASS ? a->nzmax : 0; }
int *kaGetIr(const kaArray *a) { return a ? a->ir : nullptr; }
int *kaGetJc(const kaArray *a) { return a ? a->jc : nullptr; }

bool kaIsEmpty(const kaArray *a) { return !a || ElementCount(a) == 0; }
bool kaIsLogical(const kaArray *a) { return a && a->logical; }
bool kaIsDouble(const kaArray *a) { return a && a->classID == kaDOUBLE_CLASS; }
bool kaHasImagPart(const kaArray *a) { return a && a->pi != nullptr; }

// Copies code units as bytes, with '?' for those of 256 and above. Answers 0 when the whole text
// fit and 1 otherwise: "hello" into 4 bytes gives "hel" and 1. A missing buffer, or an array that
// is not text, also answers 1.
int kaGetString(const kaArray *a, char *buffer, int size) {
    if (!buffer || size < 1) return 1;
    buffer[0] = '\0';
    if (!a || a->classID != kaCHAR_CLASS) return 1;
    const kaChar *chars = static_cast<const kaChar *>(a->pr);
    const int64_t n = chars ? ElementCount(a) : 0;
    int64_t i = 0;
    for (; i < n && i < size - 1; ++i) buffer[i] = chars[i] < 256 ? static_cast<char>(chars[i]) : '?';
    buffer[i] = '\0';
    return i < n ? 1 : 0;
}

// ---- changing ----

void kaSetM(kaArray *a, int m) {
    // Changes only the recorded size; the data block stays as it was.
    if (a) a->dims[0] = m < 0 ? 0 : m;
}

void kaSetN(kaArray *a, int n) {
    if (!a) return;
    // A 2x3x4 array set to N 12 becomes 2x12. dims always has at least two entries, so dims[1]
    // exists.
    a->ndim = 2;  // the dimensions after the first collapse into one
    a->dims[1] = n < 0 ? 0 : n;
}

void kaSetLogical(kaArray *a, bool logical) {
    // Only numeric and char arrays can be marked logical; other classes keep the flag as it was.
    if (a && (IsNumericClass(a->classID) || a->classID == kaCHAR_CLASS)) a->logical = logical;
}

void kaSetCell(kaArray *a, int index, kaArray *value) {
    // Both checks raise a host error instead of writing outside the slot table.
    if (!a || a->classID != kaCELL_CLASS) Misuse("kaSetCell", "not a cell array");
    if (index < 0 || index >= ElementCount(a)) Misuse("kaSetCell", "index outside the array");
    StoreChild(&static_cast<kaArray **>(a->pr)[index], value);
}

void kaSetFieldByNumber(kaArray *a, int index, int field, kaArray *value) {
    if (!a || a->classID != kaSTRUCT_CLASS) Misuse("kaSetFieldByNumber", "not a struct array");
    if (index < 0 || index >= ElementCount(a) || field < 0 || field >= a->nfields)
        Misuse("kaSetFieldByNumber", "index or field outside the array");
    StoreChild(&static_cast<kaArray **>(a->pr)[int64_t(index) * a->nfields + field], value);
}

// Null clears the name. When the copy cannot be made, the name is left null, which kaGetName shows
// as empty.
void kaSetName(kaArray *a, const char *name) {
    if (!a) return;
    free(a->name);
    a->name = name ? CopyText(name) : nullptr;
}

void kaDestroyArray(kaArray *a) {
    // Recorded before the free, so that the description still sees a live array.
    if (g_recording) {
        char d[96];
        kaHostRecordCall("kaDestroyArray(%s)", kaHostDescribeArray(a, d, sizeof d));
    }
    FreeArray(a);
}

// ---- allocator ----

namespace {
struct BlockHeader {
    uint32_t magic;
    uint32_t pad[3];  // keeps the block 16-byte aligned
};
}  // namespace

void *kaCalloc(size_t count, size_t size) {
    // Refuses a request whose size with the header would overflow size_t. A count of 0 still
    // yields a valid block.
    if (size != 0 && count > (SIZE_MAX - sizeof(BlockHeader)) / size) return nullptr;
    BlockHeader *h = static_cast<BlockHeader *>(HostCalloc(1, sizeof(BlockHeader) + count * size));
    if (!h) return nullptr;
    h->magic = kLiveBlock;
    InterlockedIncrement(&g_liveBlocks);
    // The caller receives the memory just past the 16-byte header.
    return h + 1;
}

void kaFree(void *block) {
    if (!block) return;
    BlockHeader *h = static_cast<BlockHeader *>(block) - 1;
    // A block that is freed already, or was not made by kaCalloc, is counted and left alone.
    if (h->magic != kLiveBlock) {
        InterlockedIncrement(&g_badReleases);
        return;
    }
    h->magic = kDeadBlock;
    free(h);
    InterlockedDecrement(&g_liveBlocks);
}

// ---- lifetime lists ----

void kaSetArrayScope(kaArray *a, int scope) {
    if (g_recording) {
        char d[96];
        kaHostRecordCall("kaSetArrayScope(%s, %d)", kaHostDescribeArray(a, d, sizeof d), scope);
    }
    if (!a) return;
    // Scope 0 takes the array off its list, so neither kaFreeAllocListContext nor a later restore
    // reaches it; other values are only stored.
    a->scope = scope;
    if (scope == 0) Unlink(a);
}

int kaGetArrayScope(const kaArray *a) { return a ? a->scope : 0; }
void kaIncrementRefCount(kaArray *a) {
    if (g_recording) {
        char d[96];
        kaHostRecordCall("kaIncrementRefCount(%s)", kaHostDescribeArray(a, d, sizeof d));
    }
    if (a) ++a->refCount;
}
void kaDecrementRefCount(kaArray *a) {
    if (g_recording) {
        char d[96];
        kaHostRecordCall("kaDecrementRefCount(%s)", kaHostDescribeArray(a, d, sizeof d));
    }
    // The count never drops below zero, so extra decrements are ignored.
    if (a && a->refCount > 0) --a->refCount;
}
int kaGetRefCount(const kaArray *a) { return a ? a->refCount : 0; }

void *kaEnterNewAllocListContext(void) {
    // kaHostRecordCall checks the recording switch itself, so these calls are always made.
    kaHostRecordCall("kaEnterNewAllocListContext()");
    AllocList *list = static_cast<AllocList *>(HostCalloc(1, sizeof(AllocList)));
    if (!list) kaHostRaiseError("Out of memory: no new allocation list");
    ListLock lock;
    AllocList *previous = g_currentList;
    g_currentList = list;
    // The previous list is the token that kaRestorePreviousAllocListContext takes back.
    return previous;
}

void kaFreeAllocListContext(void) {
    kaHostRecordCall("kaFreeAllocListContext()");
    // Frees each array on the current list whose reference count is 0 or less, one at a time. The
    // lock is released before FreeArray, which takes it again; after each free the scan restarts
    // from the head, since the list has changed. Arrays with a positive count stay on the list.
    for (;;) {
        kaArray *victim = nullptr;
        {
            ListLock lock;
            for (kaArray *a = g_currentList->head; a; a = a->next) {
                if (a->refCount <= 0) {
                    victim = a;
                    break;
                }
            }
        }
        if (!victim) return;
        FreeArray(victim);
    }
}

void kaRestorePreviousAllocListContext(void *previous) {
    kaHostRecordCall("kaRestorePreviousAllocListContext()");
    // A null token means the root list.
    AllocList *target = previous ? static_cast<AllocList *>(previous) : &g_rootList;
    ListLock lock;
    AllocList *abandoned = g_currentList;
    // Restoring the list already current changes nothing.
    if (abandoned == target) return;
    // Arrays left on the abandoned list move onto the target list one by one, each to its front,
    // so their order is reversed.
    while (kaArray *a = abandoned->head) {
        UnlinkLocked(a);
        LinkLocked(a, target);
    }
    // The root list is static and never freed.
    if (abandoned != &g_rootList) free(abandoned);
    g_currentList = target;
}

// ---- errors ----

void kaErrMsgTxt(const char *message) {
    // Recorded before raising, since raising does not return.
    kaHostRecordCall("kaErrMsgTxt(\"%s\")", message ? message : "");
    kaHostRaiseError(message);
}

void kaHostEnterTrap(kaTrapContext *context, jmp_buf *buffer, kaTrapRoutine routine) {
    // The caller owns the context and the jump buffer; both must live until the matching
    // kaHostExitTrap.
    if (!context) return;
    context->previous = t_innermostTrap;
    context->buffer = buffer;
    context->routine = routine;
    context->reserved = nullptr;
    t_innermostTrap = context;
}

void kaHostExitTrap(kaTrapContext *context, int failed) {
    // Traps registered after this one and never left are dropped with it.
    for (kaTrapContext *t = t_innermostTrap; t; t = t->previous) {
        if (t == context) {
            t_innermostTrap = context->previous;
            return;
        }
    }
}

jmp_buf *kaHostTrapBuffer(int which) {
    kaTrapContext *t = t_innermostTrap;
    // 0 names the innermost trap, 1 the next one out, and so on; negative values act as 0. Past
    // the outermost trap the answer is null.
    for (int k = 0; t && which > 0 && k < which; ++k) t = t->previous;
    return t ? t->buffer : nullptr;
}

void kaHostRaiseError(const char *message) {
    if (!message) message = "";
    // Stored first, so the trap's routine can read the message through kaHostLastError.
    snprintf(t_lastError, sizeof t_lastError, "%s", message);
    kaTrapContext *trap = t_innermostTrap;
    // Without a trap the message goes to stderr after stdout is flushed, and the process ends with
    // exit code 1.
    if (!trap || !trap->buffer) {
        fflush(stdout);
        fprintf(stderr, "%s\n", t_lastError);
        fflush(stderr);
        exit(1);
    }
    if (trap->routine) trap->routine();
    // The trap stays registered; only kaHostExitTrap removes it.
    longjmp(*trap->buffer, -1);
}

const char *kaHostLastError(void) { return t_lastError; }

// ---- output ----

void kaHostSetOutputHook(kaOutputHook hook, void *user) {
    g_outputHook = hook;
    g_outputUser = user;
}

int kaHostVPrintf(const char *format, va_list args) {
    if (!format) return 0;
    char small[1024];
    va_list again;
    va_copy(again, args);
    // The first pass consumes args, which is why the copy was taken beforehand. Text of 1500
    // characters gives n 1500, too long for the stack buffer, so a block of 1501 bytes is
    // allocated and the copy formats it again.
    const int n = vsnprintf(small, sizeof small, format, args);
    // A formatting error (negative n) is answered as it stands, with nothing written.
    if (n < 0 || static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        if (n > 0) kaHostWrite(small, static_cast<size_t>(n));
        return n;
    }
    char *large = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
    if (large) vsnprintf(large, static_cast<size_t>(n) + 1, format, again);
    va_end(again);
    // -1 when the large buffer could not be allocated; nothing is written.
    if (!large) return -1;
    kaHostWrite(large, static_cast<size_t>(n));
    free(large);
    return n;
}

void kaHostWrite(const char *text, size_t length) {
    if (!text || length == 0) return;
    // The hook receives a length and may be given text without a terminating zero. Without a hook
    // the text goes to stdout.
    if (g_outputHook) g_outputHook(text, length, g_outputUser);
    else fwrite(text, 1, length, stdout);
}

// ---- leak checks ----

int kaHostLiveArrays(void) { return g_liveArrays; }
int kaHostLiveBlocks(void) { return g_liveBlocks; }
int kaHostBadReleases(void) { return g_badReleases; }

// ---- memory failures, for tests ----

int kaHostAllocations(void) { return g_allocations; }

// k counts from the allocations made so far; k of 0 or less clears the failure.
void kaHostFailAllocation(int k) { InterlockedExchange(&g_failingAllocation, k > 0 ? g_allocations + k : 0); }

// ---- call record ----

namespace {

struct RecordLock {
    RecordLock() { AcquireSRWLockExclusive(&g_recordLock); }
    ~RecordLock() { ReleaseSRWLockExclusive(&g_recordLock); }
    RecordLock(const RecordLock &) = delete;
    RecordLock &operator=(const RecordLock &) = delete;
};

// Names in class id order, the order of the element size table.
const char *const kClassNames[kaOPAQUE_CLASS + 1] = {
    "unknown", "cell",  "struct", "object", "char",   "sparse", "double", "single", "int8",
    "uint8",   "int16", "uint16", "int32",  "uint32", "int64",  "uint64", "function", "opaque",
};

}  // namespace

void kaHostRecordCalls(int on) {
    RecordLock lock;
    // The record is cleared whether recording is being switched on or off.
    if (!g_record) g_record = new std::vector<std::string>();
    g_record->clear();
    g_recording = on != 0;
}

int kaHostRecordingCalls(void) { return g_recording ? 1 : 0; }

int kaHostCallCount(void) {
    RecordLock lock;
    return g_record ? static_cast<int>(g_record->size()) : 0;
}

const char *kaHostCallAt(int index) {
    RecordLock lock;
    // The pointer stays valid only until the record grows or is cleared.
    if (!g_record || index < 0 || index >= static_cast<int>(g_record->size())) return nullptr;
    return (*g_record)[index].c_str();
}

void kaHostRecordCall(const char *format, ...) {
    // The line is formatted outside the lock and cut to 511 characters.
    if (!g_recording || !format) return;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    RecordLock lock;
    if (g_record) g_record->push_back(line);
}

const char *kaHostDescribeArray(const kaArray *a, char *buffer, int size) {
    if (!buffer || size < 1) return buffer;
    // Gives "null", "dead array", quoted text ('abc', cut to 63 characters with ... appended), a
    // real 1x1 double in full precision (0.5 gives 0.5), or otherwise the class and size, such as
    // "cell 2x3".
    if (!a) {
        snprintf(buffer, size, "null");
    } else if (!IsLive(a)) {
        snprintf(buffer, size, "dead array");
    } else if (a->classID == kaCHAR_CLASS) {
        char text[64];
        const int cut = kaGetString(a, text, sizeof text);
        snprintf(buffer, size, "'%s%s'", text, cut && ElementCount(a) > 0 ? "..." : "");
    } else if (a->classID == kaDOUBLE_CLASS && ElementCount(a) == 1 && !a->pi && a->ndim == 2) {
        snprintf(buffer, size, "%.17g", static_cast<const double *>(a->pr)[0]);
    } else {
        const char *name = a->classID >= 0 && a->classID <= kaOPAQUE_CLASS ? kClassNames[a->classID] : "class?";
        int used = snprintf(buffer, size, "%s %d", name, a->dims[0]);
        // Stops once the buffer is full or snprintf fails.
        for (int k = 1; k < a->ndim && used > 0 && used < size; ++k)
            used += snprintf(buffer + used, size - used, "x%d", a->dims[k]);
    }
    return buffer;
}

const char *kaHostDescribeModule(const void *module, char *buffer, int size) {
    if (!buffer || size < 1) return buffer;
    char path[MAX_PATH];
    if (!module || !GetModuleFileNameA(static_cast<HMODULE>(const_cast<void *>(module)), path, MAX_PATH)) {
        snprintf(buffer, size, "%s", module ? "unknown module" : "null");
        return buffer;
    }
    // Only the file name after the last backslash is kept. "unknown module" means the module's
    // path could not be found.
    const char *name = strrchr(path, '\\');
    snprintf(buffer, size, "%s", name ? name + 1 : path);
    return buffer;
}
