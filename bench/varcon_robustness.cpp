// The robustness run: a long randomized run through every conversion, list,
// date and dump export of varcon, with random and malformed VARIANTs and
// host arrays (every VARTYPE and class, by reference and by value, nested,
// extents of 0, element types that disagree with the SAFEARRAY, null
// pointers where they are allowed, random options), counting what must not
// happen: crashes, leaked host arrays, leaked task-allocator blocks (BSTRs,
// SAFEARRAYs), unbalanced references on the run's own objects and
// SAFEARRAYs left locked. Not a test: it prints the figures, whose goal is
// zero each.
//
//   varcon_robustness [COUNT [SEED [FIRST]]]   cases FIRST (default 0) to
//                                            COUNT - 1 (default 1000000)
//   varcon_robustness --case K [SEED]        case K alone, saying what it found
//
// bench/varcon_robustness.sh runs it with OANOCACHE=1, which it needs: the
// platform's string cache otherwise keeps freed strings, which would count
// as leaked.
//
// Every case is made from a seed of its own (SEED + K), so that any case
// can be run again alone. The cases run in a child process; the parent
// starts it and watches it. A crash (or a host error raised outside a trap,
// which ends the process) leaves in memory the two share which case it was
// in; the parent counts it and starts a new child at the next case. A child
// that makes no progress for two minutes is ended and counted the same way,
// and so is a case after which the process's heaps are no longer sound (a
// block freed twice, or written beyond its end).
#include "bench_clock.h"
#include "hosttest.h"
#include "mallocspy.h"
#include "options_double.h"
#include "random_values.h"
#include "range_double.h"
#include "robustness_run.h"

#include "ka.h"
#include "varcon.h"

#include <windows.h>
#include <oleauto.h>

#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>


#include <algorithm>
#include <string>
#include <vector>

namespace {

const unsigned kDefaultSeed = 20261213u;
const long kDefaultCount = 1000000;
const DWORD kStallMilliseconds = 120000;
const int kHeapDamaged = 5;  // the child's exit status when a case damaged the heap

// ---- figures, in memory the parent and its children share ----

enum Export {
    kVariant2kaArray,
    kkaArray2Variant,
    kGetConversionFlags,
    kisVisualBasicDefault,
    kPackVariantList,
    kUnpackVariantList,
    kCorvexDate2VariantDate,
    kPrintVariant,
    kPrintkaArray,
    kExportCount
};

const char *const kExportNames[kExportCount] = {
    "zrtVariant2kaArray",      "zrtkaArray2Variant", "zrtGetConversionFlags",
    "zrtisVisualBasicDefault", "zrtPackVariantList", "zrtUnpackVariantList",
    "zrtCorvexDate2VariantDate", "zrtPrintVariant",  "zrtPrintkaArray",
};

struct Figures {
    LONG64 cases;
    LONG64 calls[kExportCount];
    LONG64 raised;  // host errors the conversions raised (a refusal, not a fault)
    LONG64 leakedArrays;
    LONG64 badReleases;
    LONG64 leakedBlocks;
    LONG64 casesLeakingBlocks;
    LONG64 unbalancedReferences;
    LONG64 lockedArrays;
    ProblemCases problems;  // the first cases with a problem, to run again alone
};

struct Shared {
    RunHeader header;
    Figures figures;
};

Shared *g_shared = nullptr;

// ---- what a case calls the library with ----


// A VARIANT's type and what it leads to, briefly, for the trace.
std::string Shape(const VARIANT *v, int depth = 0) {
    if (!v) return "null";
    char text[160];
    const VARTYPE vt = V_VT(v);
    snprintf(text, sizeof text, "%04x", vt);
    std::string shape = text;
    if (depth > 3) return shape;
    if (vt & VT_ARRAY) {
        SAFEARRAY *a = (vt & VT_BYREF) ? (V_ARRAYREF(v) ? *V_ARRAYREF(v) : nullptr) : V_ARRAY(v);
        if ((vt & VT_BYREF) && !V_ARRAYREF(v)) return shape + "(no reference)";
        if (!a) return shape + "(no array)";
        VARTYPE own = VT_EMPTY;
        SafeArrayGetVartype(a, &own);
        snprintf(text, sizeof text, "[features %04x type %04x size %lu locks %lu dims", a->fFeatures, own,
                 a->cbElements, a->cLocks);
        shape += text;
        for (int k = a->cDims - 1; k >= 0; --k) {
            snprintf(text, sizeof text, " %lu@%ld", a->rgsabound[k].cElements, a->rgsabound[k].lLbound);
            shape += text;
        }
        shape += "]";
        if ((a->fFeatures & FADF_VARIANT) && a->pvData) {
            size_t count = 1;
            for (USHORT k = 0; k < a->cDims; ++k) count *= a->rgsabound[k].cElements;
            shape += "{";
            for (size_t i = 0; i < count && i < 8; ++i)
                shape += (i ? ", " : "") + Shape(static_cast<const VARIANT *>(a->pvData) + i, depth + 1);
            shape += "}";
        }
    } else if (vt == (VT_VARIANT | VT_BYREF)) {
        shape += V_VARIANTREF(v) == v ? "->itself" : "->" + Shape(V_VARIANTREF(v), depth + 1);
    }
    return shape;
}

// Texts the dump callback formats into, as a caller's would, with the
// platform's C run time.
char g_piece[8192];
volatile long g_sink = 0;

int __cdecl FormatPiece(const char *format, va_list args) {
    const int n = _vsnprintf(g_piece, sizeof g_piece - 1, format, args);
    g_sink += n;
    return n;
}

void DiscardHostOutput(const char *, size_t length, void *) { g_sink += static_cast<long>(length); }

// Runs fn(arg) inside a host error trap; true when it raised one. What fn
// calls owns nothing that needs a destructor.
bool Raised(void (*fn)(void *), void *arg) { return RunTrapped(fn, arg, nullptr) != 0; }

template <class T>
T PickOf(Random &rng, std::initializer_list<T> values) {
    return *(values.begin() + Pick(rng, static_cast<int>(values.size())));
}

// Any option values, the documented ones most often.
void RandomFlags(Random &rng, ConversionFlags *f) {
    zrtInitConversionFlags(f);
    if (Chance(rng, 30)) return;
    f->inputRegroup = PickOf<int32_t>(rng, {0, 0, 1, 2, 3, -1, INT_MIN});
    f->inputRegroupDepth = PickOf<int32_t>(rng, {0, 1, 2, 3, -5, 100, INT_MAX});
    f->outputRegroup = PickOf<int32_t>(rng, {0, 0, 1, 2, 7, -2});
    f->outputRegroupDepth = PickOf<int32_t>(rng, {0, 1, 2, -1, 64, INT_MIN});
    f->fitRange = static_cast<uint8_t>(Chance(rng, 80) ? Pick(rng, 2) : rng());
    f->reverseDims = static_cast<uint8_t>(Chance(rng, 80) ? Pick(rng, 2) : rng());
    f->reverseDepth = PickOf<int32_t>(rng, {0, 0, 1, 2, -1, 70, INT_MAX});
    f->targetClass = Chance(rng, 70) ? PickOf<int32_t>(rng, {0, 0, 4, 6, 7, 8, 9, 10, 11, 12, 13})
                                      : PickOf<int32_t>(rng, {1, 2, 3, 5, 14, 15, 16, 17, 18, -3, 99, INT_MIN});
    f->dateForm = PickOf<int32_t>(rng, {0, 1, 1, 2, -1});
}

// The objects of one case: Ranges and objects with a Value (from the Range
// double, with behaviour of every kind: failing type information, lookups
// or calls; a Value that is the object itself or another object), and an
// object without type information.
struct CaseObjects {
    OptionsDouble untyped;
    std::vector<RangeDouble *> made;
    std::vector<IDispatch *> all;
};

void RandomCell(Random &rng, RangeDouble *range, int row, int column) {
    VARIANT v;
    VariantInit(&v);
    switch (Pick(rng, 8)) {
    case 0: V_VT(&v) = VT_R8; V_R8(&v) = 693960.0 + Pick(rng, 60000); break;
    case 1: V_VT(&v) = VT_R8; V_R8(&v) = Pick(rng, 1000) / 8.0 - 20; break;
    case 2: V_VT(&v) = VT_BSTR; V_BSTR(&v) = RandomString(rng); break;
    case 3: V_VT(&v) = VT_BOOL; V_BOOL(&v) = VARIANT_TRUE; break;
    case 4: V_VT(&v) = VT_ERROR; V_ERROR(&v) = static_cast<SCODE>(0x800A07FA); break;
    case 5: V_VT(&v) = VT_DATE; V_DATE(&v) = 36526.5; break;
    case 6: V_VT(&v) = VT_R8; V_R8(&v) = 1e300; break;
    default: break;  // empty
    }
    range->SetCell(row, column, v);
    VariantClear(&v);
}

void MakeObjects(Random &rng, CaseObjects &objects) {
    const int count = Pick(rng, 4);
    for (int i = 0; i < count; ++i) {
        RangeDouble *object = Chance(rng, 80) ? RangeDouble::Create(1 + Pick(rng, 3), 1 + Pick(rng, 3))
                                              : RangeDouble::CreatePlain();
        for (int r = 1; r <= object->rows(); ++r)
            for (int c = 1; c <= object->columns(); ++c) RandomCell(rng, object, r, c);
        const wchar_t *members[] = {L"Value", L"Resize", L"Rows", L"Columns", L"Count"};
        const wchar_t *member = members[Pick(rng, 5)];
        switch (Pick(rng, 14)) {
        case 0: object->FailTypeInfo(Chance(rng, 50) ? E_FAIL : S_OK); break;
        case 1: object->FailTypeAttr(Chance(rng, 50) ? E_OUTOFMEMORY : S_OK); break;
        case 2: object->FailLookup(member, DISP_E_UNKNOWNNAME); break;
        case 3: object->FailInvoke(member, E_FAIL); break;
        case 4: object->AnswerSelf(member); break;
        case 5:
            if (!objects.made.empty()) object->AnswerObject(member, objects.made[Pick(rng, static_cast<int>(objects.made.size()))]);
            break;
        case 6: {
            VARIANT odd;
            VariantInit(&odd);
            V_VT(&odd) = VT_BSTR;
            V_BSTR(&odd) = SysAllocString(L"odd");
            object->Answer(member, odd);
            VariantClear(&odd);
            break;
        }
        default: break;  // as a Range behaves
        }
        objects.made.push_back(object);
        objects.all.push_back(object);
    }
    objects.all.push_back(&objects.untyped);
}

// ---- the operations ----

struct Case {
    Random &rng;
    VariantArena &arena;
    CaseObjects &objects;
    HostLinks &links;
    std::vector<kaArray *> &roots;  // host arrays the case made (its own, with links)
    std::vector<kaArray *> &results;  // host arrays the library made
    Figures &figures;
};

// Case K alone: the task allocator's live blocks and the references on the
// case's objects at a point of the case.
void TraceReferences(Case &c, const char *when);

// Everything a trapped call needs, so that nothing in its frames owns
// anything.
struct Conversion {
    const VARIANT *source;
    kaArray **result;
    const kaArray *array;
    VARIANT *target;
    const ConversionFlags *flags;
};

void ToArrayBody(void *p) {
    Conversion *c = static_cast<Conversion *>(p);
    zrtVariant2kaArray(c->source, c->result, c->flags);
}

void ToVariantBody(void *p) {
    Conversion *c = static_cast<Conversion *>(p);
    zrtkaArray2Variant(c->array, c->target, c->flags);
}

// A dump of a VARIANT: options of every kind, the text formatted by a
// callback, printed to standard output (the child's is buffered, into the
// null device) or through the host (whose output is discarded).
void DumpVariant(Case &c, const VARIANT &v) {
    const int32_t depth = PickOf<int32_t>(c.rng, {0, 0, 1, 3, -5, 127, 129, INT_MAX, INT_MIN});
    const uint8_t usePlx = static_cast<uint8_t>(Chance(c.rng, 30) ? c.rng() : 0);
    const uint8_t print = static_cast<uint8_t>(Chance(c.rng, 15) ? c.rng() | 1 : 0);
    DumpCallback callback = Chance(c.rng, 80) ? FormatPiece : nullptr;
    Trace("zrtPrintVariant of %s, depth %d\n", Shape(&v).c_str(), depth);
    zrtPrintVariant(v, depth, usePlx, print, callback);
    TraceReferences(c, "after");
    ++c.figures.calls[kPrintVariant];
}

void DumpArray(Case &c, const kaArray *a) {
    const int32_t depth = PickOf<int32_t>(c.rng, {0, 0, 2, -3, 128, INT_MAX, INT_MIN});
    const uint8_t usePlx = static_cast<uint8_t>(Chance(c.rng, 30) ? c.rng() : 0);
    const uint8_t print = static_cast<uint8_t>(Chance(c.rng, 15) ? c.rng() | 1 : 0);
    DumpCallback callback = Chance(c.rng, 80) ? FormatPiece : nullptr;
    Trace("zrtPrintkaArray of a class %d array, depth %d\n", a ? kaGetClassID(a) : -1, depth);
    zrtPrintkaArray(a, depth, usePlx, print, callback);
    ++c.figures.calls[kPrintkaArray];
}

void DatesOf(Case &c, VARIANT *v) {
    Trace("zrtCorvexDate2VariantDate of %s\n", Shape(v).c_str());
    zrtCorvexDate2VariantDate(v);
    TraceReferences(c, "after");
    ++c.figures.calls[kCorvexDate2VariantDate];
}

// The options from an options object whose getters answer anything, or
// fail, as a client's may; or the record filled in directly.
void ReadOptions(Case &c, ConversionFlags *flags) {
    if (Chance(c.rng, 75)) {
        RandomFlags(c.rng, flags);
        return;
    }
    OptionsDouble root, arrayOptions, dataOptions;
    root.SetObject(7, &arrayOptions);
    root.SetObject(9, &dataOptions);
    const int positions[] = {7, 9, 11, 13};
    for (int p : positions) arrayOptions.SetInt(p, PickOf<LONG>(c.rng, {0, 1, 2, 3, -1, LONG_MAX}));
    arrayOptions.SetBool(15, PickOf<VARIANT_BOOL>(c.rng, {VARIANT_TRUE, VARIANT_FALSE, 1, 0x7F}));
    arrayOptions.SetBool(17, PickOf<VARIANT_BOOL>(c.rng, {VARIANT_TRUE, VARIANT_FALSE, 2}));
    dataOptions.SetInt(7, PickOf<LONG>(c.rng, {0, 4, 6, 12, 2, -1, 99}));
    dataOptions.SetInt(9, PickOf<LONG>(c.rng, {0, 1, 5}));
    if (Chance(c.rng, 25)) {
        OptionsDouble *failing = PickOf<OptionsDouble *>(c.rng, {&root, &arrayOptions, &dataOptions});
        failing->Fail(PickOf<int>(c.rng, {7, 9, 11, 13, 15, 17}), E_FAIL);
    }
    RandomFlags(c.rng, flags);
    const int which = Pick(c.rng, 20);
    IConversionOptions *options = which == 0 ? nullptr : reinterpret_cast<IConversionOptions *>(&root);
    zrtGetConversionFlags(options, which == 1 ? nullptr : flags);
    ++c.figures.calls[kGetConversionFlags];
    if (root.refs() != 1 || arrayOptions.refs() != 1 || dataOptions.refs() != 1) ++c.figures.unbalancedReferences;
}

const ConversionFlags *FlagsOrNull(Case &c, ConversionFlags *flags) {
    ReadOptions(c, flags);
    return Chance(c.rng, 2) ? nullptr : flags;
}

// A VARIANT into a host array, and what comes of it: dumped, converted
// back, its dates converted.
void OperationToArray(Case &c) {
    VARIANT *v = c.arena.NewVariant();
    RandomVariant(c.rng, c.arena, v, 0);
    ConversionFlags flags;
    kaArray *result = nullptr;
    Conversion conv = {Chance(c.rng, 2) ? nullptr : v, Chance(c.rng, 2) ? nullptr : &result, nullptr, nullptr,
                       FlagsOrNull(c, &flags)};
    Trace("zrtVariant2kaArray of %s\n", Shape(conv.source).c_str());
    if (Raised(ToArrayBody, &conv)) ++c.figures.raised;
    ++c.figures.calls[kVariant2kaArray];
    if (!result) return;
    c.results.push_back(result);
    if (Chance(c.rng, 40)) DumpArray(c, result);
    if (Chance(c.rng, 50)) {
        VARIANT *back = c.arena.NewVariant();
        ConversionFlags out;
        RandomFlags(c.rng, &out);
        Conversion again = {nullptr, nullptr, result, back, &out};
        if (Raised(ToVariantBody, &again)) ++c.figures.raised;
        ++c.figures.calls[kkaArray2Variant];
        if (Chance(c.rng, 30)) DumpVariant(c, *back);
        if (Chance(c.rng, 30)) DatesOf(c, back);
    }
}

// A target of a conversion or a destination of a list: empty, a random
// VARIANT, or an object (a Range) held directly or by reference.
VARIANT *RandomTarget(Case &c) {
    VARIANT *t = c.arena.NewVariant();
    const int kind = Pick(c.rng, 100);
    if (kind < 40) return t;
    if (kind < 70) {
        RandomVariant(c.rng, c.arena, t, 1);
        return t;
    }
    IDispatch *object = c.arena.Object(c.rng);
    if (kind < 90) {
        V_VT(t) = VT_DISPATCH;
        V_DISPATCH(t) = object;
    } else {
        V_VT(t) = VT_DISPATCH | VT_BYREF;
        V_DISPATCHREF(t) = Chance(c.rng, 10) ? nullptr : c.arena.NewObjectSlot(object);
        if (!V_DISPATCHREF(t) && object) object->Release();
    }
    return t;
}

// A host array into a VARIANT (or into an object's Value), and what comes
// of it.
void OperationToVariant(Case &c) {
    kaArray *array = Chance(c.rng, 3) ? nullptr : MalformedArray(c.rng, c.links, 0);
    if (array) c.roots.push_back(array);
    VARIANT *target = Chance(c.rng, 2) ? nullptr : RandomTarget(c);
    ConversionFlags flags;
    Conversion conv = {nullptr, nullptr, array, target, FlagsOrNull(c, &flags)};
    Trace("zrtkaArray2Variant of a class %d array into %s\n", array ? kaGetClassID(array) : -1, Shape(target).c_str());
    if (Raised(ToVariantBody, &conv)) ++c.figures.raised;
    ++c.figures.calls[kkaArray2Variant];
    if (!target) return;
    if (Chance(c.rng, 30)) DumpVariant(c, *target);
    if (Chance(c.rng, 30)) DatesOf(c, target);
    if (Chance(c.rng, 30)) {
        kaArray *back = nullptr;
        ConversionFlags in;
        RandomFlags(c.rng, &in);
        Conversion again = {target, &back, nullptr, nullptr, &in};
        if (Raised(ToArrayBody, &again)) ++c.figures.raised;
        ++c.figures.calls[kVariant2kaArray];
        if (back) c.results.push_back(back);
    }
}

// The address of an element of a packed list, for an argument or a
// destination that lies inside the list itself; null when it has none.
VARIANT *ListElement(Case &c, VARIANT *list) {
    if (!list || V_VT(list) != (VT_VARIANT | VT_ARRAY) || !V_ARRAY(list)) return nullptr;
    SAFEARRAY *a = V_ARRAY(list);
    if (!(a->fFeatures & FADF_VARIANT) || a->cbElements != sizeof(VARIANT) || !a->pvData) return nullptr;
    size_t count = 1;
    for (USHORT k = 0; k < a->cDims; ++k) count *= a->rgsabound[k].cElements;
    if (count == 0) return nullptr;
    return static_cast<VARIANT *>(a->pvData) + Pick(c.rng, static_cast<int>(std::min<size_t>(count, 1000)));
}

const int kListArguments = 8;

// Destinations (or arguments) of a list export: up to eight, the first
// null pointer ending them; some omitted, some the list itself or one of
// its elements.
void RandomDestinations(Case &c, VARIANT *list, VARIANT *out[kListArguments]) {
    const int count = Pick(c.rng, kListArguments + 1);
    for (int i = 0; i < kListArguments; ++i) out[i] = nullptr;
    for (int i = 0; i < count; ++i) {
        const int kind = Pick(c.rng, 100);
        if (kind < 4) out[i] = list;
        else if (kind < 8) out[i] = ListElement(c, list);
        else if (kind < 14) {
            out[i] = c.arena.NewVariant();
            V_VT(out[i]) = VT_ERROR;
            V_ERROR(out[i]) = DISP_E_PARAMNOTFOUND;
        } else out[i] = RandomTarget(c);
        if (!out[i]) out[i] = c.arena.NewVariant();
    }
}

void TraceReferences(Case &c, const char *when) {
    if (!Tracing()) return;
    Trace("  %s: task-allocator blocks %ld, references", when, MallocSpy::Instance().LiveBlocks());
    for (RangeDouble *object : c.objects.made) Trace(" %d:%lu", object->serial(), object->refs());
    Trace("\n");
}

int Unpack(Case &c, const VARIANT *list, VARIANT *d[kListArguments]) {
    const uint8_t copyMode = static_cast<uint8_t>(Chance(c.rng, 80) ? Pick(c.rng, 2) : c.rng());
    const int32_t start = PickOf<int32_t>(c.rng, {0, 0, 1, 2, 3, -1, -100, 7, INT_MAX, INT_MIN});
    const uint8_t fit = static_cast<uint8_t>(Pick(c.rng, 3));
    ++c.figures.calls[kUnpackVariantList];
    Trace("zrtUnpackVariantList of %s, copy mode %d, start %d, fit %d, into", Shape(list).c_str(), copyMode, start, fit);
    for (int i = 0; i < kListArguments && d[i]; ++i) Trace(" %s", Shape(d[i]).c_str());
    Trace("\n");
    TraceReferences(c, "before");
    const int next = zrtUnpackVariantList(list, copyMode, start, fit, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7],
                                          static_cast<VARIANT *>(nullptr));
    TraceReferences(c, "after");
    return next;
}

// Arguments packed into a list (which held anything before), the list
// unpacked again.
void OperationPack(Case &c) {
    VARIANT *list = c.arena.NewVariant();
    if (Chance(c.rng, 30)) RandomVariant(c.rng, c.arena, list, 0);
    else if (Chance(c.rng, 15)) RandomList(c.rng, c.arena, list);
    VARIANT *a[kListArguments];
    RandomDestinations(c, list, a);
    for (int i = 0; i < kListArguments && a[i]; ++i) {
        zrtisVisualBasicDefault(a[i]);
        ++c.figures.calls[kisVisualBasicDefault];
    }
    const uint8_t copyMode = static_cast<uint8_t>(Chance(c.rng, 80) ? Pick(c.rng, 2) : c.rng());
    VARIANT *packed = Chance(c.rng, 2) ? nullptr : list;
    Trace("zrtPackVariantList into %s, copy mode %d, of", Shape(packed).c_str(), copyMode);
    for (int i = 0; i < kListArguments && a[i]; ++i) Trace(" %s", Shape(a[i]).c_str());
    Trace("\n");
    TraceReferences(c, "before");
    zrtPackVariantList(packed, copyMode, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                       static_cast<VARIANT *>(nullptr));
    TraceReferences(c, "after");
    ++c.figures.calls[kPackVariantList];
    if (Chance(c.rng, 20)) DumpVariant(c, *list);
    VARIANT *d[kListArguments];
    RandomDestinations(c, list, d);
    Unpack(c, list, d);
}

// A list of any kind (packed, a single value, by reference, none) unpacked.
void OperationUnpack(Case &c) {
    VARIANT *list = c.arena.NewVariant();
    if (Chance(c.rng, 60)) RandomList(c.rng, c.arena, list);
    else RandomVariant(c.rng, c.arena, list, 0);
    VARIANT *given = list;
    if (Chance(c.rng, 10)) {
        given = c.arena.NewVariant();
        V_VT(given) = VT_VARIANT | VT_BYREF;
        V_VARIANTREF(given) = Chance(c.rng, 10) ? nullptr : list;
    }
    VARIANT *d[kListArguments];
    RandomDestinations(c, list, d);
    Unpack(c, Chance(c.rng, 2) ? nullptr : given, d);
    if (Chance(c.rng, 20)) DatesOf(c, d[0] ? d[0] : list);
}

void OperationDates(Case &c) {
    VARIANT *v = Chance(c.rng, 30) ? RandomTarget(c) : c.arena.NewVariant();
    if (V_VT(v) == VT_EMPTY) {
        if (Chance(c.rng, 30)) RandomList(c.rng, c.arena, v);
        else RandomVariant(c.rng, c.arena, v, 0);
    }
    DatesOf(c, Chance(c.rng, 2) ? nullptr : v);
    if (Chance(c.rng, 20)) DumpVariant(c, *v);
}

void OperationDumpVariant(Case &c) {
    VARIANT *v = Chance(c.rng, 15) ? RandomTarget(c) : c.arena.NewVariant();
    if (V_VT(v) == VT_EMPTY) RandomVariant(c.rng, c.arena, v, 0);
    DumpVariant(c, *v);
}

void OperationDumpArray(Case &c) {
    kaArray *array = Chance(c.rng, 3) ? nullptr : MalformedArray(c.rng, c.links, 0);
    if (array) c.roots.push_back(array);
    DumpArray(c, array);
}

// ---- one case ----

struct Counts {
    int arrays;
    int badReleases;
    long blocks;
};

Counts CountNow() { return Counts{kaHostLiveArrays(), kaHostBadReleases(), MallocSpy::Instance().LiveBlocks()}; }

// Runs case k; false when it found a problem. Verbose: says what.
bool RunCase(unsigned seed, long k, Figures &figures, bool verbose) {
    const Counts before = CountNow();
    const LONG64 unbalancedBefore = figures.unbalancedReferences;
    const LONG64 lockedBefore = figures.lockedArrays;
    Random rng(seed + static_cast<unsigned>(k));
    {
        CaseObjects objects;
        MakeObjects(rng, objects);
        VariantArena arena(objects.all);
        HostLinks links;
        std::vector<kaArray *> roots, results;
        Case c = {rng, arena, objects, links, roots, results, figures};
        Trace("case %ld: task-allocator blocks %ld at the start\n", k, before.blocks);
        TraceReferences(c, "with the objects made");
        const int operation = Pick(rng, 100);
        if (operation < 20) OperationToArray(c);
        else if (operation < 38) OperationToVariant(c);
        else if (operation < 52) OperationPack(c);
        else if (operation < 64) OperationUnpack(c);
        else if (operation < 78) OperationDates(c);
        else if (operation < 90) OperationDumpVariant(c);
        else OperationDumpArray(c);

        const int locked = arena.UnbalancedLocks();
        figures.lockedArrays += locked;
        if (verbose && locked) fprintf(stderr, "case %ld: %d SAFEARRAY(s) with a lock count that is not their owner's\n", k, locked);
        TraceReferences(c, "at the end");
        arena.Clear();
        TraceReferences(c, "once the arena is cleared");
        for (kaArray *a : results) kaDestroyArray(a);
        for (kaArray *a : roots) ReleaseArray(a, links);
        for (RangeDouble *object : objects.made) object->Release();
        RangeDouble::DropHeld();  // references the data put into cells, between the doubles
        const std::string problems = RangeDouble::Problems();
        if (!problems.empty() || RangeDouble::LiveObjects() != 0 || objects.untyped.refs() != 1) {
            ++figures.unbalancedReferences;
            if (verbose) fprintf(stderr, "case %ld: references out of balance:\n%s(object without type information: %lu)\n", k,
                                problems.c_str(), objects.untyped.refs());
        }
        RangeDouble::Reset();
        Trace("  once the objects are gone: task-allocator blocks %ld\n", MallocSpy::Instance().LiveBlocks());
    }
    // The thread's error information (objects the platform made for a
    // failed call, holding strings) belongs to no case.
    SetErrorInfo(0, nullptr);

    const Counts after = CountNow();
    bool sound = figures.unbalancedReferences == unbalancedBefore && figures.lockedArrays == lockedBefore;
    if (after.arrays > before.arrays) {
        figures.leakedArrays += after.arrays - before.arrays;
        sound = false;
        if (verbose) fprintf(stderr, "case %ld: %d host array(s) leaked\n", k, after.arrays - before.arrays);
    }
    if (after.badReleases > before.badReleases) {
        figures.badReleases += after.badReleases - before.badReleases;
        sound = false;
        if (verbose) fprintf(stderr, "case %ld: %d host release(s) of what was not live\n", k, after.badReleases - before.badReleases);
    }
    if (after.blocks > before.blocks) {
        figures.leakedBlocks += after.blocks - before.blocks;
        ++figures.casesLeakingBlocks;
        sound = false;
        if (verbose) fprintf(stderr, "case %ld: %ld task-allocator block(s) leaked\n", k, after.blocks - before.blocks);
    }
    ++figures.cases;
    return sound;
}

// ---- the child: runs cases, writing where it is into the shared memory ----

// What the platform and the Range double allocate once and keep (type
// libraries, caches) is made before the task allocator is watched.
void WarmUp(unsigned seed) {
    Figures scratch = {};
    for (long k = 0; k < 300; ++k) RunCase(seed ^ 0x5a5a5a5au, k, scratch, false);
}

bool StartCom() {
    CoInitialize(nullptr);
    kaHostSetOutputHook(DiscardHostOutput, nullptr);
    static char buffer[1 << 16];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);  // the dumps that print, into the null device
    return true;
}

int Child(const char *name, long first, long count, unsigned seed) {
    g_shared = static_cast<Shared *>(OpenRunMemory(name, sizeof(Shared)));
    if (!g_shared) return 2;
    StartCom();
    WarmUp(seed);
    if (FAILED(MallocSpy::Instance().Register())) return 2;
    Figures &f = g_shared->figures;
    for (long k = first; k < count; ++k) {
        g_shared->header.current = k;
        if (!RunCase(seed, k, f, false)) NoteProblem(f.problems, k);
        // A damaged heap (a block freed twice, written beyond its end) ends
        // the child as a crash does: nothing after it could be trusted.
        if (!HeapsValid()) return kHeapDamaged;
    }
    g_shared->header.current = -1;
    g_shared->header.finished = 1;
    fflush(stdout);
    return 0;
}

int OneCase(long k, unsigned seed) {
    StartCom();
    WarmUp(seed);
    MallocSpy::Instance().Register();
    TraceOn(true);
    Figures f = {};
    bool sound = RunCase(seed, k, f, true);
    fflush(stdout);
    if (!HeapsValid()) {
        fprintf(stderr, "case %ld: the heap is damaged\n", k);
        sound = false;
    }
    fprintf(stderr, "case %ld from seed %u: %s (host errors raised %lld)\n", k, seed, sound ? "nothing found" : "problems",
            static_cast<long long>(f.raised));
    return sound ? 0 : 1;
}

// ---- the parent ----

void PrintFigures(const Figures &f, long crashes, const std::vector<std::string> &crashNotes, double seconds,
                  long count, unsigned seed) {
    printf("varcon robustness run: %ld cases from seed %u\n", count, seed);
    printf("  calls:");
    for (int e = 0; e < kExportCount; ++e) printf("%s %s %lld", e ? "," : "", kExportNames[e], static_cast<long long>(f.calls[e]));
    printf("\n  host errors raised by the conversions (refusals, not faults): %lld\n", static_cast<long long>(f.raised));
    printf("  crashes (faults, damaged heaps, cases that made no progress): %ld\n", crashes);
    for (const std::string &note : crashNotes) printf("    %s\n", note.c_str());
    printf("  leaked host arrays: %lld (releases of what was not live: %lld)\n", static_cast<long long>(f.leakedArrays),
           static_cast<long long>(f.badReleases));
    printf("  leaked task-allocator blocks (BSTRs, SAFEARRAYs): %lld, in %lld cases\n",
           static_cast<long long>(f.leakedBlocks), static_cast<long long>(f.casesLeakingBlocks));
    printf("  cases with unbalanced references on the run's objects: %lld\n", static_cast<long long>(f.unbalancedReferences));
    printf("  SAFEARRAYs left locked (or unlocked beyond their locks): %lld\n", static_cast<long long>(f.lockedArrays));
    PrintProblemCases(f.problems, "cases", seed);
    printf("  time: %.1f s (%.1f microseconds a case)\n", seconds, f.cases ? seconds * 1e6 / static_cast<double>(f.cases) : 0.0);
    fflush(stdout);
}

int Parent(long first, long count, unsigned seed) {
    char name[64];
    Shared *shared = static_cast<Shared *>(CreateRunMemory("corvex-robustness", sizeof(Shared), name, sizeof name));
    if (!shared) return 2;
    const double started = Now();
    const RunWatch watch = {kStallMilliseconds / 1000.0, 0, kHeapDamaged, &shared->figures.cases, 100000, "cases"};
    const RunOutcome outcome = RunInChildren(name, &shared->header, first, count, seed, watch);
    if (outcome.failed) return 2;
    for (long at : outcome.interrupted) NoteProblem(shared->figures.problems, at);
    PrintFigures(shared->figures, outcome.crashes, outcome.notes, Now() - started, count - first, seed);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const RunProgram program = {"varcon_robustness", "bench/varcon_robustness.sh", kDefaultCount, kDefaultSeed, Parent, Child, OneCase};
    return RunMain(argc, argv, program);
}
