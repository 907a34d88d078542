// The component's robustness run: random calls, as a hostile but legal
// client makes them, to every member of every class of corvexdemo.dll
// through IDispatch::Invoke: random argument counts and types, values by
// reference (null ones too, as careless C and C++ clients send them),
// nested arrays and arrays that hold references to themselves, the same
// variable passed twice, named arguments, objects of other servers (one
// whose default value is itself, one that always fails), wrong invoke
// flags, unknown DISPIDs, null result, EXCEPINFO and puArgErr pointers.
//
// Counted, with the goal zero each: crashes, hangs (a call over 15 s),
// leaked component objects, references left on the run's own objects,
// leaked host arrays and kaCalloc blocks, leaked task-allocator blocks
// (strings, arrays; counted by the malloc spy with the platform's string
// cache off), results and outputs a script cannot read, puArgErr left
// unset where it is due (DISP_E_TYPEMISMATCH, DISP_E_PARAMNOTFOUND), and
// answers that break the contract of Invoke (a success other than S_OK,
// EXCEPINFO filled without DISP_E_EXCEPTION, or with it but without a
// description or with other than exactly one of wCode and scode, a result
// left holding something after a failure). And the growth of the process's
// private bytes over the run.
//
//   corvexdemo_robustness [COUNT [SEED [FIRST]]]   calls FIRST (default 0)
//                                                 to COUNT - 1 (default 100000)
//   corvexdemo_robustness --case K [SEED]         call K alone, saying what it did
//
// It answers 0 when every count is zero, 1 otherwise (the test suite runs
// a few thousand calls). bench/corvexdemo_robustness.sh runs it with
// OANOCACHE=1, which it needs. Each call is made from a seed of its own
// (SEED + K). The calls run in a child process; a crash or hang ends it,
// the parent counts it and starts a new child at the next call.
#include "bench_clock.h"
#include "component_client.h"
#include "mallocspy.h"
#include "robustness_run.h"

#include "ka.h"

#include "corvexdemo.h"
#include "corvexsheet.h"

#include <windows.h>
#include <oleauto.h>
#include <psapi.h>

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::mt19937 Random;

const unsigned kDefaultSeed = 20261213u;
const long kDefaultCount = 100000;
const ULONGLONG kHangMilliseconds = 15000;
const double kStallSeconds = 120;
const int kHeapDamaged = 5;

// ---- figures, in memory the parent and its children share ----

enum Kind { kDemo, kOptions, kArrayOptions, kDataOptions, kSheet, kRange, kKinds };
const char *const kKindNames[kKinds] = {"Demo", "Options", "ArrayOptions", "DataOptions", "Sheet", "Range"};


struct Figures {
    LONG64 calls;
    LONG64 callsOf[kKinds];  // by the class called
    LONG64 succeeded;
    LONG64 refused;  // failures answered (refusals and members' errors: not faults)
    LONG64 leakedObjects;
    LONG64 unbalancedReferences;
    LONG64 leakedArrays;
    LONG64 leakedHostBlocks;
    LONG64 leakedBlocks;
    LONG64 unreadable;
    LONG64 argErrUnset;
    LONG64 contract;
    LONG64 privateStart;  // the first child's private bytes once warmed up
    LONG64 privateEnd;    // the last child's at its last call
    LONG64 privateCalls;  // the calls between those two measures, in one child
    ProblemCases problems;  // the first cases with a problem, to run again alone
};

struct Shared {
    RunHeader header;
    Figures figures;
};

Shared *g_shared = nullptr;

int Pick(Random &rng, int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); }
bool Chance(Random &rng, int percent) { return Pick(rng, 100) < percent; }

// ---- the classes and their members, from their type information ----

struct MemberInfo {
    DISPID id;
    WORD flags;  // the invoke flags that call it
    int params;  // without the retval
    int required;
    wchar_t name[40];
};

std::vector<MemberInfo> g_members[kKinds];

void LearnMembers(Kind kind, IDispatch *object) {
    ITypeInfo *info = nullptr;
    if (!object || FAILED(object->GetTypeInfo(0, 0, &info))) return;
    TYPEATTR *attr = nullptr;
    info->GetTypeAttr(&attr);
    for (UINT i = 0; attr && i < attr->cFuncs; ++i) {
        FUNCDESC *f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f))) continue;
        MemberInfo m = {};
        m.id = f->memid;
        m.flags = f->invkind == INVOKE_FUNC ? DISPATCH_METHOD
                  : f->invkind == INVOKE_PROPERTYGET ? DISPATCH_PROPERTYGET
                  : f->invkind == INVOKE_PROPERTYPUT ? DISPATCH_PROPERTYPUT
                                                     : DISPATCH_PROPERTYPUTREF;
        for (SHORT j = 0; j < f->cParams; ++j) {
            const USHORT pf = f->lprgelemdescParam[j].paramdesc.wParamFlags;
            if (pf & PARAMFLAG_FRETVAL) continue;
            ++m.params;
            if (!(pf & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT))) ++m.required;
        }
        BSTR name = nullptr;
        info->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr);
        _snwprintf(m.name, 40, L"%ls", name ? name : L"?");
        m.name[39] = L'\0';
        SysFreeString(name);
        info->ReleaseFuncDesc(f);
        g_members[kind].push_back(m);
    }
    if (attr) info->ReleaseTypeAttr(attr);
    info->Release();
}

// ---- one call's objects and values ----

// The component's objects of a call (each a new reference, released at the
// end) and the run's own objects of other servers.
struct CallObjects {
    IDispatch *of[kKinds] = {};
    ForeignObject valued{ForeignObject::Kind::Valued, 3};
    ForeignObject selfValued{ForeignObject::Kind::SelfValued};
    ForeignObject failing{ForeignObject::Kind::AlwaysFails};
};

void MakeObjects(Random &rng, CallObjects &o) {
    o.of[kDemo] = NewComponentObject(CLSID_Demo);
    o.of[kOptions] = NewComponentObject(CLSID_Options);
    o.of[kArrayOptions] = PropertyObject(o.of[kOptions], L"ArrayOptions");
    o.of[kDataOptions] = PropertyObject(o.of[kOptions], L"DataOptions");
    o.of[kSheet] = NewComponentObject(CLSID_Sheet);
    const wchar_t *addresses[] = {L"A1", L"B2:C3", L"A1:A4", L"C2:E2"};
    o.of[kRange] = PropertyObject(o.of[kSheet], L"Range", {Text(addresses[Pick(rng, 4)])});
}

void ReleaseObjects(CallObjects &o) {
    for (IDispatch *&object : o.of) {
        if (object) object->Release();
        object = nullptr;
    }
}

bool IsObject(const VARIANT &v) { return V_VT(&v) == VT_DISPATCH || V_VT(&v) == VT_UNKNOWN; }

// What a call's values refer to: VARIANTs (the caller's variables, owning
// their values) and typed slots (each one value of its type, owned), all
// alive until the call's end, when they are released once.
class Arena {
public:
    ~Arena() { Clear(); }
    VARIANT *NewVariant() {
        variants_.emplace_back();
        VariantInit(&variants_.back());
        return &variants_.back();
    }
    VARIANT *AnyVariant(Random &rng) {
        if (variants_.empty()) return NewVariant();
        return &variants_[Pick(rng, static_cast<int>(variants_.size()))];
    }
    // A slot holding a value of the type, as a typed variable does.
    void *NewSlot(VARTYPE type, const VARIANT &value) {
        slots_.emplace_back();
        Slot &s = slots_.back();
        s.type = type;
        memset(&s.value, 0, sizeof s.value);
        VARIANT converted;
        VariantInit(&converted);
        if (IsObject(value) != (type == VT_DISPATCH) ||
            FAILED(VariantChangeType(&converted, const_cast<VARIANT *>(&value), 0, type))) {
            VariantClear(&converted);
            V_VT(&converted) = type;  // zero of the type (a null string, a null object)
        }
        s.value = converted;
        return type == VT_DECIMAL ? static_cast<void *>(&V_DECIMAL(&s.value)) : static_cast<void *>(&V_UI1(&s.value));
    }
    void Clear() {
        for (VARIANT &v : variants_) VariantClear(&v);
        for (Slot &s : slots_) {
            V_VT(&s.value) = s.type;  // what the slot holds now (written through its reference)
            VariantClear(&s.value);
        }
        variants_.clear();
        slots_.clear();
    }

private:
    struct Slot {
        VARTYPE type;
        VARIANT value;
    };
    std::deque<VARIANT> variants_;
    std::deque<Slot> slots_;
};

struct Call {
    Random &rng;
    Arena &arena;
    CallObjects &objects;
};

// Numbers of every size, mostly small ones: lengths, counts, indices and
// attenuations a script passes, and now and then what no script would.
double RandomNumber(Random &rng) {
    switch (Pick(rng, 12)) {
    case 0: return -Pick(rng, 100);
    case 1: return Pick(rng, 5000) / 7.0;
    case 2: return Chance(rng, 10) ? 1e10 : 1e5 + Pick(rng, 100000);
    case 3: return Chance(rng, 50) ? NAN : (Chance(rng, 50) ? INFINITY : -INFINITY);
    case 4: return -24607;
    case 5: return 693961;
    default: return Pick(rng, 12);
    }
}

const wchar_t *const kTexts[] = {L"A1", L"B2:C3", L"12", L"-3.5", L"abc", L"", L"1/2/2000", L"XFD1048576",
                                 L"A1:XFD1048576", L"True", L"%s%n"};

void RandomValue(Call &c, VARIANT *v, int depth, bool stable = false);


// A scalar of any Automation type, or an object.
void RandomScalar(Call &c, VARIANT *v) {
    VariantInit(v);
    switch (Pick(c.rng, 22)) {
    case 0: break;  // Empty
    case 1: V_VT(v) = VT_NULL; break;
    case 2: V_VT(v) = VT_I2; V_I2(v) = static_cast<SHORT>(RandomNumber(c.rng)); break;
    case 3: case 4: V_VT(v) = VT_I4; V_I4(v) = static_cast<LONG>(isfinite(RandomNumber(c.rng)) ? Pick(c.rng, 20) - 3 : 0); break;
    case 5: case 6: V_VT(v) = VT_R8; V_R8(v) = RandomNumber(c.rng); break;
    case 7: V_VT(v) = VT_R4; V_R4(v) = static_cast<float>(RandomNumber(c.rng)); break;
    case 8: V_VT(v) = VT_CY; V_CY(v).int64 = static_cast<LONGLONG>(Pick(c.rng, 1000000)) * 100; break;
    case 9: V_VT(v) = VT_DATE; V_DATE(v) = Chance(c.rng, 50) ? 1.0 : 36526.5; break;
    case 10: case 11: V_VT(v) = VT_BSTR; V_BSTR(v) = SysAllocString(kTexts[Pick(c.rng, 11)]); break;
    case 12: V_VT(v) = VT_BOOL; V_BOOL(v) = Chance(c.rng, 50) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case 13: V_VT(v) = VT_ERROR; V_ERROR(v) = Chance(c.rng, 70) ? DISP_E_PARAMNOTFOUND : static_cast<SCODE>(0x800A07FA); break;
    case 14: VarDecFromR8(RandomNumber(c.rng), &V_DECIMAL(v)); V_VT(v) = VT_DECIMAL; break;
    case 15: V_VT(v) = VT_I1; V_I1(v) = static_cast<CHAR>(Pick(c.rng, 256) - 128); break;
    case 16: V_VT(v) = VT_UI1; V_UI1(v) = static_cast<BYTE>(Pick(c.rng, 256)); break;
    case 17: V_VT(v) = VT_UI2; V_UI2(v) = static_cast<USHORT>(Pick(c.rng, 65536)); break;
    case 18: V_VT(v) = Chance(c.rng, 50) ? VT_UI4 : VT_UINT; V_UI4(v) = c.rng(); break;
    case 19: V_VT(v) = Chance(c.rng, 50) ? VT_I8 : VT_UI8; V_I8(v) = static_cast<LONGLONG>(c.rng()) << Pick(c.rng, 32); break;
    case 20: V_VT(v) = VT_INT; V_INT(v) = Pick(c.rng, 10); break;
    default: {
        // An object: one of the component's, of another server, or none.
        IDispatch *object = nullptr;
        const int which = Pick(c.rng, kKinds + 4);
        if (which < kKinds) object = c.objects.of[which];
        else if (which == kKinds) object = &c.objects.valued;
        else if (which == kKinds + 1) object = &c.objects.selfValued;
        else if (which == kKinds + 2) object = &c.objects.failing;
        V_VT(v) = Chance(c.rng, 85) ? VT_DISPATCH : VT_UNKNOWN;
        V_DISPATCH(v) = object;
        if (object) object->AddRef();
        break;
    }
    }
}

// An array of Variants (elements random values, some referring to other
// variables, or to the array's own Variant when that stays where it is) or
// of one scalar type.
void RandomArray(Call &c, VARIANT *v, int depth, bool stable) {
    const UINT dims = 1 + Pick(c.rng, Chance(c.rng, 10) ? 3 : 2);
    SAFEARRAYBOUND bounds[3];
    long long count = 1;
    for (UINT d = 0; d < dims; ++d) {
        bounds[d].cElements = static_cast<ULONG>(Pick(c.rng, 5));
        bounds[d].lLbound = Chance(c.rng, 70) ? Pick(c.rng, 2) : Pick(c.rng, 7) - 3;
        count *= bounds[d].cElements;
    }
    static const VARTYPE kTypes[] = {VT_VARIANT, VT_VARIANT, VT_VARIANT, VT_R8, VT_I4, VT_BSTR, VT_I2,
                                     VT_UI1,     VT_I1,      VT_UI2,     VT_UI4, VT_BOOL, VT_DATE, VT_CY, VT_DISPATCH};
    const VARTYPE type = depth > 2 ? static_cast<VARTYPE>(VT_R8) : kTypes[Pick(c.rng, sizeof kTypes / sizeof kTypes[0])];
    SAFEARRAY *a = SafeArrayCreate(type, dims, bounds);
    if (!a) return;
    V_VT(v) = VT_ARRAY | type;
    V_ARRAY(v) = a;
    for (long long i = 0; i < count; ++i) {
        VARIANT element;
        RandomValue(c, &element, depth + 1);
        void *slot = nullptr;
        LONG index[3];
        long long rest = i;
        for (UINT d = 0; d < dims; ++d) {
            // SAFEARRAY bounds are stored last dimension first; the first
            // index varies fastest.
            const SAFEARRAYBOUND &b = a->rgsabound[dims - 1 - d];
            index[d] = b.lLbound + static_cast<LONG>(rest % b.cElements);
            rest /= b.cElements;
        }
        if (type == VT_VARIANT) {
            if (Chance(c.rng, 8)) {  // a reference back to the Variant holding this array, or elsewhere
                VariantClear(&element);
                element = ByRef(stable && Chance(c.rng, 50) ? v : c.arena.AnyVariant(c.rng));
            }
            if (SUCCEEDED(SafeArrayPtrOfIndex(a, index, &slot))) {
                *static_cast<VARIANT *>(slot) = element;  // the array takes it over
                VariantInit(&element);
            }
        } else {
            VARIANT converted;
            VariantInit(&converted);
            // Objects only into arrays of objects, and no references: the
            // platform's conversion would follow an object's default value,
            // or a reference to itself, without end.
            const bool fits = !(V_VT(&element) & VT_BYREF) && IsObject(element) == (type == VT_DISPATCH);
            if (fits && SUCCEEDED(VariantChangeType(&converted, &element, 0, type)) &&
                SUCCEEDED(SafeArrayPtrOfIndex(a, index, &slot))) {
                if (type == VT_BSTR || type == VT_DISPATCH) {
                    *static_cast<void **>(slot) = V_BYREF(&converted);  // taken over
                    VariantInit(&converted);
                } else {
                    memcpy(slot, &V_UI1(&converted), a->cbElements);
                }
            }
            VariantClear(&converted);
        }
        VariantClear(&element);
    }
}

// A value by reference: to a variable (another of the call's Variants, one
// given twice, an element), to a typed slot, or to nothing.
void RandomReference(Call &c, VARIANT *v, int depth) {
    VariantInit(v);
    const int kind = Pick(c.rng, 100);
    if (kind < 8) {  // a null reference of some type
        static const VARTYPE kTypes[] = {VT_VARIANT, VT_I4, VT_R8, VT_BSTR, VT_DISPATCH, VT_ARRAY | VT_VARIANT};
        V_VT(v) = kTypes[Pick(c.rng, 6)] | VT_BYREF;
        V_BYREF(v) = nullptr;
        return;
    }
    if (kind < 55) {  // a Variant variable
        // One made before, as it now is (it may be one still being made,
        // this one included: a reference to itself), or a new one.
        VARIANT *target = nullptr;
        if (Chance(c.rng, 30)) {
            target = c.arena.AnyVariant(c.rng);
        } else {
            target = c.arena.NewVariant();
            if (Chance(c.rng, 80)) RandomValue(c, target, depth + 1, true);
        }
        *v = ByRef(target);
        return;
    }
    if (kind < 65) {  // an array variable
        VARIANT *target = c.arena.NewVariant();
        RandomArray(c, target, depth + 1, true);
        V_VT(v) = V_VT(target) | VT_BYREF;
        V_ARRAYREF(v) = &V_ARRAY(target);
        if (V_VT(target) == VT_EMPTY) V_VT(v) = VT_VARIANT | VT_BYREF, V_VARIANTREF(v) = target;
        return;
    }
    // A typed variable.
    static const VARTYPE kTypes[] = {VT_I2, VT_I4, VT_R8, VT_BSTR, VT_BOOL, VT_DATE, VT_CY, VT_UI1, VT_I1,
                                     VT_UI4, VT_DECIMAL, VT_DISPATCH, VT_ERROR};
    const VARTYPE type = kTypes[Pick(c.rng, sizeof kTypes / sizeof kTypes[0])];
    VARIANT value;
    RandomScalar(c, &value);
    V_VT(v) = type | VT_BYREF;
    V_BYREF(v) = c.arena.NewSlot(type, value);
    VariantClear(&value);
}

void RandomValue(Call &c, VARIANT *v, int depth, bool stable) {
    VariantInit(v);
    const int kind = Pick(c.rng, 100);
    if (kind < 60 || depth > 3) RandomScalar(c, v);
    else if (kind < 80) RandomArray(c, v, depth, stable);
    else RandomReference(c, v, depth);
}

// ---- one call ----

struct Counts {
    long objects;
    int arrays;
    int hostBlocks;
    long blocks;
};

Counts CountNow() {
    return Counts{ComponentLiveObjects(), kaHostLiveArrays(), kaHostLiveBlocks(), MallocSpy::Instance().LiveBlocks()};
}

const UINT kUnset = 0xDEADBEEFu;

std::string Narrow(const std::wstring &w) {
    std::string s;
    for (wchar_t ch : w) s += ch < 128 ? static_cast<char>(ch) : '?';
    return s;
}

// Makes call k and checks what it answered; false when it found a problem.
bool RunCall(unsigned seed, long k, Figures &f, bool verbose) {
    Random rng(seed + static_cast<unsigned>(k));
    bool sound = true;
    auto problem = [&](LONG64 &counter, const char *what) {
        ++counter;
        sound = false;
        if (verbose) fprintf(stderr, "call %ld: %s\n", k, what);
    };
    const Counts before = CountNow();
    {
        CallObjects objects;
        Arena arena;
        MakeObjects(rng, objects);
        Call c = {rng, arena, objects};
        Trace("call %ld: task-allocator blocks %ld at the start\n", k, before.blocks);

        // The member: any of any class (each member as often as another),
        // called as it is, mostly.
        int total = 0;
        for (const std::vector<MemberInfo> &members : g_members) total += static_cast<int>(members.size());
        int which = Pick(rng, total > 0 ? total : 1);
        int index = 0;
        while (index < kKinds - 1 && which >= static_cast<int>(g_members[index].size()))
            which -= static_cast<int>(g_members[index++].size());
        const Kind kind = static_cast<Kind>(index);
        IDispatch *target = objects.of[kind];
        const std::vector<MemberInfo> &members = g_members[kind];
        MemberInfo m = which < static_cast<int>(members.size()) ? members[which] : MemberInfo{};
        DISPID id = m.id;
        WORD flags = m.flags;
        if (m.flags == DISPATCH_PROPERTYGET && Chance(rng, 50)) flags |= DISPATCH_METHOD;  // as VBScript calls
        if (Chance(rng, 6)) flags = static_cast<WORD>(Pick(rng, 16) | (Chance(rng, 20) ? 0x20 : 0));
        if (Chance(rng, 4)) id = Chance(rng, 50) ? Pick(rng, 120) - 10 : static_cast<DISPID>(rng());
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;

        // The arguments: as many as it has, some left out; or too few or
        // too many; some named.
        int count = m.params;
        if (Chance(rng, 12)) count = Pick(rng, m.params + 3);
        else if (count > m.required && Chance(rng, 40)) count = m.required + Pick(rng, count - m.required + 1);
        std::vector<VARIANT> args(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (i >= m.required && Chance(rng, 25)) args[i] = Omitted();
            else RandomValue(c, &args[i], 0, true);
        }
        if (count >= 2 && Chance(rng, 5)) {  // the same variable twice
            VARIANT *same = arena.NewVariant();
            RandomValue(c, same, 1, true);
            VariantClear(&args[0]);
            VariantClear(&args[count - 1]);
            args[0] = ByRef(same);
            args[count - 1] = ByRef(same);
        }
        std::vector<VARIANT> rgvarg(args.rbegin(), args.rend());  // last first
        std::vector<DISPID> named;
        if (put && count > 0 && Chance(rng, 92)) named.push_back(DISPID_PROPERTYPUT);
        if (Chance(rng, 8)) {  // names for some of the others, right or wrong
            const int extra = Pick(rng, 3);
            for (int i = 0; i < extra && named.size() < rgvarg.size(); ++i)
                named.push_back(Chance(rng, 60) ? static_cast<DISPID>(Pick(rng, m.params + 1))
                                                : static_cast<DISPID>(Chance(rng, 50) ? -7 : 1000));
        }
        DISPPARAMS params = {rgvarg.empty() ? nullptr : rgvarg.data(), named.empty() ? nullptr : named.data(),
                             static_cast<UINT>(rgvarg.size()), static_cast<UINT>(named.size())};

        // The caller's Variants an output may go to, as they were.
        std::vector<VARIANT *> outputs;
        std::vector<VARIANT> outputsBefore;
        for (const VARIANT &a : rgvarg)
            if (V_VT(&a) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(&a)) {
                outputs.push_back(V_VARIANTREF(&a));
                outputsBefore.push_back(*V_VARIANTREF(&a));
            }

        VARIANT result;
        VariantInit(&result);
        EXCEPINFO e;
        memset(&e, 0xAB, sizeof e);
        UINT argErr = kUnset;
        const bool giveResult = Chance(rng, 85), giveExcep = Chance(rng, 85), giveArgErr = Chance(rng, 85);
        Trace("call %ld: %s.%ls (DISPID %ld, flags %u), %d argument(s), %d named\n", k, kKindNames[kind], m.name,
              static_cast<long>(id), flags, count, static_cast<int>(named.size()));
        Trace("  task-allocator blocks before the call: %ld\n", MallocSpy::Instance().LiveBlocks());
        for (int i = 0; Tracing() && i < count; ++i) {
            VARIANT shown;
            VariantInit(&shown);
            const bool copied = !(V_VT(&args[i]) & VT_BYREF) && SUCCEEDED(VariantCopy(&shown, &args[i]));
            Trace("  argument %d: %s\n", i + 1, copied ? Narrow(Render(shown)).c_str() : "(a reference)");
            VariantClear(&shown);
        }
        if (g_shared) g_shared->header.callStarted = static_cast<LONG64>(GetTickCount64());
        const HRESULT hr = target ? target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                                   giveResult ? &result : nullptr, giveExcep ? &e : nullptr,
                                                   giveArgErr ? &argErr : nullptr)
                                  : E_POINTER;
        if (g_shared) g_shared->header.callStarted = 0;
        ++f.calls;
        ++f.callsOf[kind];
        Trace("  answered 0x%08lx; task-allocator blocks %ld\n", static_cast<unsigned long>(hr),
              MallocSpy::Instance().LiveBlocks());

        // The contract of Invoke.
        if (hr != S_OK && SUCCEEDED(hr)) problem(f.contract, "a success other than S_OK");
        if (giveExcep) {
            EXCEPINFO untouched;
            memset(&untouched, 0xAB, sizeof untouched);
            if (hr == DISP_E_EXCEPTION) {
                if (!e.bstrDescription || !e.bstrDescription[0]) problem(f.contract, "DISP_E_EXCEPTION without a description");
                if ((e.wCode == 0) == (e.scode == 0)) problem(f.contract, "DISP_E_EXCEPTION without exactly one of wCode and scode");
                Trace("  %s\n", e.bstrDescription ? Narrow(e.bstrDescription).c_str() : "(no description)");
                SysFreeString(e.bstrDescription);
                SysFreeString(e.bstrSource);
                SysFreeString(e.bstrHelpFile);
            } else if (memcmp(&e, &untouched, sizeof e) != 0) {
                problem(f.contract, "EXCEPINFO filled without DISP_E_EXCEPTION");
            }
        }
        if (giveArgErr && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argErr >= params.cArgs)
            problem(f.argErrUnset, "puArgErr not set where it is due");
        if (FAILED(hr)) {
            ++f.refused;
            if (V_VT(&result) != VT_EMPTY) problem(f.contract, "a result after a failure");
        } else {
            ++f.succeeded;
            const std::string why = Unreadable(result);
            if (!why.empty()) problem(f.unreadable, ("a result a script cannot read: " + why).c_str());
            for (size_t i = 0; i < outputs.size(); ++i) {
                if (memcmp(outputs[i], &outputsBefore[i], sizeof(VARIANT)) == 0) continue;  // not written
                const std::string whyOut = Unreadable(*outputs[i]);
                if (!whyOut.empty()) problem(f.unreadable, ("an output a script cannot read: " + whyOut).c_str());
            }
        }
        VariantClear(&result);
        SetErrorInfo(0, nullptr);
        for (VARIANT &a : args) VariantClear(&a);
        Trace("  arguments cleared: task-allocator blocks %ld\n", MallocSpy::Instance().LiveBlocks());
        arena.Clear();
        ReleaseObjects(objects);
        Trace("  released: task-allocator blocks %ld\n", MallocSpy::Instance().LiveBlocks());
        if (objects.valued.refs() != 1 || objects.selfValued.refs() != 1 || objects.failing.refs() != 1)
            problem(f.unbalancedReferences, "references left on the run's own objects");
    }
    SetErrorInfo(0, nullptr);
    const Counts after = CountNow();
    if (after.objects != before.objects) problem(f.leakedObjects, "component objects leaked");
    // Counted by how many, and a count that fell is a fault as well (a
    // release of what was not the call's).
    auto differs = [&](LONG64 &counter, long long change, const char *what) {
        if (change == 0) return;
        counter += (change < 0 ? -change : change) - 1;
        problem(counter, what);
    };
    differs(f.leakedArrays, after.arrays - before.arrays, "host arrays leaked");
    differs(f.leakedHostBlocks, after.hostBlocks - before.hostBlocks, "kaCalloc blocks leaked");
    differs(f.leakedBlocks, after.blocks - before.blocks, "task-allocator blocks leaked");
    return sound;
}

// ---- the child ----

LONG64 PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<LONG64>(counters.PagefileUsage);
}

// What the component and the platform make once (type libraries, what the
// dispatch layer learns, the plug-in, caches) is made before anything is
// counted.
bool Start(unsigned seed) {
    CoInitialize(nullptr);
    static char buffer[1 << 16];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    CallObjects objects;
    Random rng(seed);
    MakeObjects(rng, objects);
    for (int kind = 0; kind < kKinds; ++kind) LearnMembers(static_cast<Kind>(kind), objects.of[kind]);
    VARIANT r;
    VariantInit(&r);
    CallMember(objects.of[kDemo], L"Window", DISPATCH_METHOD, {Long(5), Long(50)}, &r);
    VariantClear(&r);
    // Every object as the value of the members that read values: what the
    // platform loads for an object's type information the first time.
    IDispatch *values[kKinds + 3] = {objects.of[0], objects.of[1], objects.of[2], objects.of[3], objects.of[4],
                                     objects.of[5], &objects.valued, &objects.selfValued, &objects.failing};
    for (const wchar_t *member : {L"Convert", L"Sum", L"Describe", L"DescribeArray", L"ToDates", L"ReadRange"}) {
        for (IDispatch *value : values) {
            CallMember(objects.of[kDemo], member, DISPATCH_METHOD, {Object(value)}, &r);
            VariantClear(&r);
            CallMember(objects.of[kDemo], L"WriteRange", DISPATCH_METHOD, {Long(1), Object(value)}, &r);
            VariantClear(&r);
        }
    }
    ReleaseObjects(objects);
    Figures scratch = {};
    for (long k = 0; k < 2000; ++k) RunCall(seed ^ 0x5a5a5a5au, k, scratch, false);
    for (int kind = 0; kind < kKinds; ++kind)
        if (g_members[kind].empty()) return false;
    return true;
}

int Child(const char *name, long first, long count, unsigned seed) {
    g_shared = static_cast<Shared *>(OpenRunMemory(name, sizeof(Shared)));
    if (!g_shared) return 2;
    if (!Start(seed) || FAILED(MallocSpy::Instance().Register())) return 2;
    Figures &f = g_shared->figures;
    const LONG64 startBytes = PrivateBytes();
    if (f.privateStart == 0) f.privateStart = startBytes;
    for (long k = first; k < count; ++k) {
        g_shared->header.current = k;
        if (!RunCall(seed, k, f, false)) NoteProblem(f.problems, k);
        if ((k - first) % 64 == 0 && !HeapsValid()) return kHeapDamaged;
        if ((k - first) % 1000 == 999 || k == count - 1) {
            f.privateEnd = PrivateBytes();
            f.privateCalls = k - first + 1;
            if (f.privateStart != startBytes) f.privateStart = startBytes;  // the growth within this child
        }
    }
    g_shared->header.current = -1;
    g_shared->header.finished = 1;
    return 0;
}

int OneCall(long k, unsigned seed) {
    if (!Start(seed)) return 2;
    MallocSpy::Instance().Register();
    Figures f = {};
    if (getenv("CORVEX_TWICE")) RunCall(seed, k, f, true);
    TraceOn(true);
    bool sound = RunCall(seed, k, f, true);
    if (!HeapsValid()) {
        fprintf(stderr, "call %ld: the heap is damaged\n", k);
        sound = false;
    }
    fprintf(stderr, "call %ld from seed %u: %s\n", k, seed, sound ? "nothing found" : "problems");
    return sound ? 0 : 1;
}

// ---- the parent ----

// Prints the figures; answers the number of problems (zero is the goal).
LONG64 PrintFigures(const Figures &f, long crashes, long hangs, const std::vector<std::string> &notes, double seconds,
                  long count, unsigned seed) {
    printf("corvexdemo robustness run: %ld calls from seed %u\n", count, seed);
    printf("  calls by class:");
    for (int k = 0; k < kKinds; ++k) printf("%s %s %lld", k ? "," : "", kKindNames[k], static_cast<long long>(f.callsOf[k]));
    printf("\n  answered S_OK %lld, failures (refusals and members' errors, not faults) %lld\n",
           static_cast<long long>(f.succeeded), static_cast<long long>(f.refused));
    printf("  crashes (faults, damaged heaps): %ld\n", crashes);
    printf("  hangs (a call over %llu s): %ld\n", kHangMilliseconds / 1000, hangs);
    for (const std::string &note : notes) printf("    %s\n", note.c_str());
    printf("  leaked component objects: %lld, cases with references left on the run's own objects: %lld\n",
           static_cast<long long>(f.leakedObjects), static_cast<long long>(f.unbalancedReferences));
    printf("  leaked host arrays: %lld, kaCalloc blocks: %lld, task-allocator blocks: %lld\n",
           static_cast<long long>(f.leakedArrays), static_cast<long long>(f.leakedHostBlocks),
           static_cast<long long>(f.leakedBlocks));
    printf("  results and outputs a script cannot read: %lld\n", static_cast<long long>(f.unreadable));
    printf("  puArgErr left unset where it is due: %lld\n", static_cast<long long>(f.argErrUnset));
    printf("  answers breaking the contract of Invoke: %lld\n", static_cast<long long>(f.contract));
    printf("  private bytes: %.1f MB once warmed up, %.1f MB after %lld more calls (%+.1f KB)\n",
           f.privateStart / 1048576.0, f.privateEnd / 1048576.0, static_cast<long long>(f.privateCalls),
           (f.privateEnd - f.privateStart) / 1024.0);
    PrintProblemCases(f.problems, "calls", seed);
    printf("  time: %.1f s (%.1f microseconds a call)\n", seconds, f.calls ? seconds * 1e6 / static_cast<double>(f.calls) : 0.0);
    fflush(stdout);
    return crashes + hangs + f.leakedObjects + f.unbalancedReferences + f.leakedArrays + f.leakedHostBlocks +
           f.leakedBlocks + f.unreadable + f.argErrUnset + f.contract;
}

int Parent(long first, long count, unsigned seed) {
    char name[64];
    Shared *shared = static_cast<Shared *>(CreateRunMemory("corvexdemo-robustness", sizeof(Shared), name, sizeof name));
    if (!shared) return 2;
    const double started = Now();
    const RunWatch watch = {kStallSeconds, kHangMilliseconds, kHeapDamaged, &shared->figures.calls, 10000, "calls"};
    const RunOutcome outcome = RunInChildren(name, &shared->header, first, count, seed, watch);
    if (outcome.failed) return 2;
    for (long at : outcome.interrupted) NoteProblem(shared->figures.problems, at);
    const LONG64 problems = PrintFigures(shared->figures, outcome.crashes, outcome.hangs, outcome.notes,
                                       Now() - started, count - first, seed);
    return problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    const RunProgram program = {"corvexdemo_robustness", "bench/corvexdemo_robustness.sh", kDefaultCount, kDefaultSeed, Parent, Child, OneCall};
    return RunMain(argc, argv, program);
}
