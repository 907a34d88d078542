// The Range double: type information made at run time with CreateTypeLib2,
// IDispatch by DispGetIDsOfNames and DispInvoke over it (see the header).
#include "range_double.h"

#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

// kRangeIid is the interface id of the Range type information and one of the ids QueryInterface
// accepts from Range, Rows and Columns objects; kPlainIid plays both parts for Plain objects.
const GUID RangeDouble::kRangeIid = {0x00020846, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID RangeDouble::kPlainIid = {0x5c1d7e02, 0x3b4a, 0x4f6e, {0x9a, 0x1b, 0x2d, 0x3c, 0x4e, 0x5f, 0x60, 0x71}};

namespace {

// Dispatch identifiers of the two interfaces. The Plain object's Value has
// an id of its own, so that an id looked up on one object and used on
// another shows.
const DISPID kValueId = 0x10;
const DISPID kResizeId = 0x11;
const DISPID kRowsId = 0x12;
const DISPID kColumnsId = 0x13;
const DISPID kCountId = 0x14;
const DISPID kPlainValueId = 0x20;

// The SCODE put into each cell that put_Value cannot fill from an array smaller than the object;
// NotAvailable wraps it as a VT_ERROR.
const SCODE kNotAvailable = static_cast<SCODE>(0x800A07FA);

// A setup failure in this file ends the process with a message, so code after Check never goes on
// with a failed result.
[[noreturn]] void Broken(const char *what, HRESULT hr) {
    std::fprintf(stderr, "Range double: %s failed with 0x%08lx\n", what, static_cast<unsigned long>(hr));
    std::abort();
}

void Check(HRESULT hr, const char *what) {
    if (FAILED(hr)) Broken(what, hr);
}

// One member of an interface being built: its id, kind, parameters (the
// return value last, as [out, retval]) and names (member first; a put's
// value parameter has none).
struct Member {
    DISPID id;
    INVOKEKIND kind;
    std::vector<ELEMDESC> params;
    std::vector<const wchar_t *> names;
};

// The TYPEDESC is copied by value, but a VT_PTR one still points at the caller's element TYPEDESC,
// which has to exist still when AddFuncDesc reads it.
ELEMDESC Param(TYPEDESC *type, USHORT flags) {
    ELEMDESC e = {};
    e.tdesc = *type;
    e.paramdesc.wParamFlags = flags;
    return e;
}

// An interface derived from IDispatch whose members are called through the
// vtable (so that DispInvoke calls the double's methods), laid out and
// returned as type information.
ITypeInfo *BuildInterface(ICreateTypeLib2 *library, ITypeInfo *dispatch, const wchar_t *name, const GUID &iid,
                          std::vector<Member> &members) {
    ICreateTypeInfo *created = nullptr;
    Check(library->CreateTypeInfo(const_cast<LPOLESTR>(name), TKIND_INTERFACE, &created), "CreateTypeInfo");
    Check(created->SetGuid(iid), "SetGuid");
    Check(created->SetTypeFlags(TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION), "SetTypeFlags");
    // IDispatch from stdole becomes the interface's one base, so the members below take the vtable
    // slots after IDispatch's methods.
    HREFTYPE base = 0;
    Check(created->AddRefTypeInfo(dispatch, &base), "AddRefTypeInfo");
    Check(created->AddImplType(0, base), "AddImplType");
    // The position in members is the function's index and fixes its vtable slot; DispInvoke calls
    // that slot, so the order has to match the order of the object's virtual member methods.
    for (UINT i = 0; i < members.size(); ++i) {
        Member &m = members[i];
        FUNCDESC f = {};
        f.memid = m.id;
        // Pure virtual functions are called through the vtable of the instance DispInvoke is
        // given, which is the object itself.
        f.funckind = FUNC_PUREVIRTUAL;
        f.invkind = m.kind;
        f.callconv = CC_STDCALL;
        f.cParams = static_cast<SHORT>(m.params.size());
        f.lprgelemdescParam = m.params.data();
        // Every member returns an HRESULT; a value goes back through the [out, retval] parameter
        // placed last in params.
        f.elemdescFunc.tdesc.vt = VT_HRESULT;
        Check(created->AddFuncDesc(i, &f), "AddFuncDesc");
        // names holds the member name, then one name per named parameter; a put's value parameter
        // has none, so a put passes one name.
        Check(created->SetFuncAndParamNames(i, const_cast<LPOLESTR *>(m.names.data()),
                                            static_cast<UINT>(m.names.size())),
              "SetFuncAndParamNames");
    }
    // LayOut assigns the vtable offsets; the type information cannot be used before it has run.
    Check(created->LayOut(), "LayOut");
    ITypeInfo *info = nullptr;
    // The ITypeInfo gets its own reference, so releasing the ICreateTypeInfo leaves the laid-out
    // type alive.
    Check(created->QueryInterface(IID_ITypeInfo, reinterpret_cast<void **>(&info)), "QueryInterface ITypeInfo");
    created->Release();
    return info;
}

struct TypeInfos {
    ITypeInfo *range = nullptr;
    ITypeInfo *plain = nullptr;
};

// Made once, kept for the life of the process.
const TypeInfos &Types() {
    // Built on the first call, made by the first object constructed, and reused by every later
    // object and test.
    static TypeInfos types = [] {
        TypeInfos t;
        ITypeLib *stdole = nullptr;
        // stdole2 supplies the IDispatch type information that both built interfaces derive from.
        Check(LoadTypeLib(L"stdole2.tlb", &stdole), "LoadTypeLib stdole2.tlb");
        ITypeInfo *dispatch = nullptr;
        Check(stdole->GetTypeInfoOfGuid(IID_IDispatch, &dispatch), "GetTypeInfoOfGuid IDispatch");
        ICreateTypeLib2 *library = nullptr;
        // The library's kind is the process's: a SYS_WIN32 library in a 64-bit
        // process lays its vtables out 4 bytes apart and its calls go astray.
        const SYSKIND kind = sizeof(void *) == 8 ? SYS_WIN64 : SYS_WIN32;
        // The file name is only a name: the library is never saved.
        Check(CreateTypeLib2(kind, const_cast<LPOLESTR>(L"rangedouble.tlb"), &library), "CreateTypeLib2");

        // Each out parameter is a VT_PTR TYPEDESC pointing at its element type; these locals
        // outlive every BuildInterface call that reads them.
        TYPEDESC variant = {};
        variant.vt = VT_VARIANT;
        TYPEDESC variantOut = {};
        variantOut.vt = VT_PTR;
        variantOut.lptdesc = &variant;
        TYPEDESC object = {};
        object.vt = VT_DISPATCH;
        TYPEDESC objectOut = {};
        objectOut.vt = VT_PTR;
        objectOut.lptdesc = &object;
        TYPEDESC count = {};
        count.vt = VT_I4;
        TYPEDESC countOut = {};
        countOut.vt = VT_PTR;
        countOut.lptdesc = &count;
        // in marks the put value, optional the two Resize sizes, which DispInvoke passes as
        // DISP_E_PARAMNOTFOUND when missing, and retval each result.
        const USHORT in = PARAMFLAG_FIN;
        const USHORT optional = PARAMFLAG_FIN | PARAMFLAG_FOPT;
        const USHORT retval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

        // Get and put of Value share kValueId, making one property; Resize takes two optional
        // VARIANT sizes and returns an object, Rows and Columns return objects and Count a long.
        std::vector<Member> range = {
            {kValueId, INVOKE_PROPERTYGET, {Param(&variantOut, retval)}, {L"Value", L"value"}},
            {kValueId, INVOKE_PROPERTYPUT, {Param(&variant, in)}, {L"Value"}},
            {kResizeId,
             INVOKE_PROPERTYGET,
             {Param(&variant, optional), Param(&variant, optional), Param(&objectOut, retval)},
             {L"Resize", L"RowSize", L"ColumnSize", L"range"}},
            {kRowsId, INVOKE_PROPERTYGET, {Param(&objectOut, retval)}, {L"Rows", L"rows"}},
            {kColumnsId, INVOKE_PROPERTYGET, {Param(&objectOut, retval)}, {L"Columns", L"columns"}},
            {kCountId, INVOKE_PROPERTYGET, {Param(&countOut, retval)}, {L"Count", L"count"}},
        };
        // The Plain interface has Value alone under kPlainValueId, so Resize, Rows, Columns and
        // Count cannot be found by name on it.
        std::vector<Member> plain = {
            {kPlainValueId, INVOKE_PROPERTYGET, {Param(&variantOut, retval)}, {L"Value", L"value"}},
            {kPlainValueId, INVOKE_PROPERTYPUT, {Param(&variant, in)}, {L"Value"}},
        };
        t.range = BuildInterface(library, dispatch, L"Range", RangeDouble::kRangeIid, range);
        t.plain = BuildInterface(library, dispatch, L"ValueHolder", RangeDouble::kPlainIid, plain);
        // Only the two ITypeInfo references in t are kept.
        library->Release();
        dispatch->Release();
        stdole->Release();
        return t;
    }();
    return types;
}

// Shared by all objects: each object Make creates stays in objects until Reset, even after its
// last Release; calls logs GetTypeInfo, GetIDsOfNames and Invoke of all objects in order;
// nextSerial numbers objects from 1.
struct Registry {
    std::vector<RangeDouble *> objects;
    std::vector<RangeDouble::Call> calls;
    int nextSerial = 1;
};

Registry &Reg() {
    static Registry registry;
    return registry;
}

// Used only to name objects in Problems.
const char *KindName(RangeDouble::Kind kind) {
    switch (kind) {
    case RangeDouble::Kind::Range: return "range";
    case RangeDouble::Kind::Rows: return "rows";
    case RangeDouble::Kind::Columns: return "columns";
    case RangeDouble::Kind::Plain: return "plain";
    }
    return "?";
}

// Whether VariantCopyInd can follow every reference in the value (it does
// not check them itself).
bool ReferencesPresent(const VARIANT &value) {
    // A value not held by reference has nothing to follow; one with a null pointer fails.
    if (!(V_VT(&value) & VT_BYREF)) return true;
    if (!V_BYREF(&value)) return false;
    // Only a VT_VARIANT|VT_BYREF is followed one level further: one pointing at a VT_BSTR|VT_BYREF
    // with a null pointer fails, one pointing at a VT_I4 passes.
    if (V_VT(&value) != (VT_VARIANT | VT_BYREF)) return true;
    const VARIANT *referenced = V_VARIANTREF(&value);
    return !(V_VT(referenced) & VT_BYREF) || V_BYREF(referenced) != nullptr;
}

// Whether a copy of the value (VariantCopyInd) is one the platform clears
// again. VariantCopyInd copies an array behind a reference, also behind a
// VT_VARIANT|VT_BYREF, whatever element type its VARIANT names; a copy of a
// type VariantClear refuses would keep its array for ever. The type is put
// to the platform on a VARIANT that holds nothing.
bool CopyClears(const VARIANT &value) {
    // One VT_VARIANT|VT_BYREF is looked through, since VariantCopyInd copies what it points at.
    const VARIANT *copied = V_VT(&value) == (VT_VARIANT | VT_BYREF) ? V_VARIANTREF(&value) : &value;
    // Only an array held by reference is copied into a new array; anything else clears as usual.
    if (!(V_VT(copied) & VT_ARRAY) || !(V_VT(copied) & VT_BYREF)) return true;
    VARIANT probe;
    // A zeroed VARIANT has a null array pointer, so clearing it frees nothing whatever the type,
    // and only the type check can fail.
    memset(&probe, 0, sizeof probe);
    V_VT(&probe) = static_cast<VARTYPE>(V_VT(copied) & ~VT_BYREF);
    return VariantClear(&probe) != DISP_E_BADVARTYPE;
}

// One element of a one- or two-dimensional SAFEARRAY as a VARIANT.
HRESULT ElementOf(SAFEARRAY *array, VARTYPE type, LONG *indices, VARIANT *element) {
    VariantInit(element);
    // A VARIANT element is copied straight into the result, with its own copy of any string or
    // object reference.
    if (type == VT_VARIANT) return SafeArrayGetElement(array, indices, element);
    // Record elements are not taken out.
    if (type == VT_RECORD) return DISP_E_TYPEMISMATCH;
    if (type == VT_DECIMAL) {
        // A DECIMAL fills the whole VARIANT, type field included, so the type is written after the
        // copy, or reset to empty on failure.
        const HRESULT hr = SafeArrayGetElement(array, indices, &V_DECIMAL(element));
        V_VT(element) = SUCCEEDED(hr) ? VT_DECIMAL : VT_EMPTY;  // the DECIMAL covers the type field
        return hr;
    }
    // Every other element type shares the union's address with V_I8, so the copy lands in the
    // member the type names; SafeArrayGetElement copies strings and takes a reference to objects.
    const HRESULT hr = SafeArrayGetElement(array, indices, &V_I8(element));  // the value union
    if (SUCCEEDED(hr)) V_VT(element) = type;
    return hr;
}

// A Resize argument: omitted keeps the current size.
HRESULT SizeArgument(VARIANT &argument, int current, int *size) {
    // A missing optional argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND; for example
    // Resize on a 1x1 object with RowSize missing and ColumnSize 4 gives 1x4.
    if (V_VT(&argument) == VT_ERROR && V_ERROR(&argument) == DISP_E_PARAMNOTFOUND) {
        *size = current;
        return S_OK;
    }
    VARIANT converted;
    VariantInit(&converted);
    // References are checked first because VariantChangeType follows them; anything not
    // convertible to a long is a type mismatch.
    if (!ReferencesPresent(argument) || FAILED(VariantChangeType(&converted, &argument, 0, VT_I4)))
        return DISP_E_TYPEMISMATCH;
    *size = V_I4(&converted);
    // Sizes of 0 or less are refused; a VT_I4 holds nothing to clear, so converted needs no
    // VariantClear.
    return *size >= 1 ? S_OK : E_INVALIDARG;
}

}  // namespace

// The type information an object hands out: the real one, with its
// references and the type attributes taken from it counted, and GetTypeAttr
// able to fail on request. Everything else is passed through.
class RangeTypeInfo final : public ITypeInfo {
public:
    // real_ is borrowed from Types(), which keeps it for the process, so no reference is taken;
    // refs_ counts only references handed out through the object's GetTypeInfo or QueryInterface,
    // and Problems reports any left.
    explicit RangeTypeInfo(ITypeInfo *real) : real_(real) {}
    ULONG refs() const { return refs_; }
    int openAttrs() const { return openAttrs_; }
    int overReleases() const { return overReleases_; }
    // Only GetTypeAttr fails after this; every other method still reaches the real type
    // information.
    void FailTypeAttr(HRESULT hr) {
        failAttr_ = true;
        attrHr_ = hr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITypeInfo)) {
            *out = static_cast<ITypeInfo *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // A release at zero is counted for Problems instead; the wrapper is deleted only with its
    // object.
    ULONG STDMETHODCALLTYPE Release() override {
        if (refs_ == 0) {
            ++overReleases_;
            return 0;
        }
        return --refs_;
    }
    // openAttrs_ counts TYPEATTRs given out and not yet returned; a failed or refused call gives
    // none.
    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR **attr) override {
        if (failAttr_) {
            if (attr) *attr = nullptr;
            return attrHr_;
        }
        const HRESULT hr = real_->GetTypeAttr(attr);
        if (SUCCEEDED(hr)) ++openAttrs_;
        return hr;
    }
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR *attr) override {
        // A release with none open is counted and not passed on, so the real type information
        // never sees an attribute it did not hand out.
        if (openAttrs_ == 0) {
            ++overReleases_;
            return;
        }
        --openAttrs_;
        real_->ReleaseTypeAttr(attr);
    }
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp **comp) override { return real_->GetTypeComp(comp); }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC **desc) override {
        return real_->GetFuncDesc(index, desc);
    }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC **desc) override {
        return real_->GetVarDesc(index, desc);
    }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID id, BSTR *names, UINT max, UINT *count) override {
        return real_->GetNames(id, names, max, count);
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE *type) override {
        return real_->GetRefTypeOfImplType(index, type);
    }
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT *flags) override {
        return real_->GetImplTypeFlags(index, flags);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR *names, UINT count, MEMBERID *ids) override {
        return real_->GetIDsOfNames(names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS *params, VARIANT *result,
                                     EXCEPINFO *excepInfo, UINT *argErr) override {
        return real_->Invoke(instance, id, flags, params, result, excepInfo, argErr);
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID id, BSTR *name, BSTR *doc, DWORD *context,
                                               BSTR *file) override {
        return real_->GetDocumentation(id, name, doc, context, file);
    }
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR *dll, BSTR *name,
                                          WORD *ordinal) override {
        return real_->GetDllEntry(id, kind, dll, name, ordinal);
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE type, ITypeInfo **info) override {
        return real_->GetRefTypeInfo(type, info);
    }
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID id, INVOKEKIND kind, PVOID *address) override {
        return real_->AddressOfMember(id, kind, address);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, PVOID *object) override {
        return real_->CreateInstance(outer, iid, object);
    }
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID id, BSTR *mops) override { return real_->GetMops(id, mops); }
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib **library, UINT *index) override {
        return real_->GetContainingTypeLib(library, index);
    }
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC *desc) override { real_->ReleaseFuncDesc(desc); }
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC *desc) override { real_->ReleaseVarDesc(desc); }

private:
    ITypeInfo *real_;
    ULONG refs_ = 0;
    int openAttrs_ = 0;
    int overReleases_ = 0;
    bool failAttr_ = false;
    HRESULT attrHr_ = S_OK;
};

// ---- making, finding and accounting for objects ----

const VARIANT &RangeDouble::NotAvailable() {
    // Made once; a VT_ERROR holds no resource, so put_Value can assign it to cells by plain struct
    // copy.
    static const VARIANT na = [] {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_ERROR;
        V_ERROR(&v) = kNotAvailable;
        return v;
    }();
    return na;
}

// Each object takes the next serial, starts with rows*columns empty cells stored row by row, and
// wraps the shared type information of its kind in a RangeTypeInfo of its own; the first
// construction also builds that type information.
RangeDouble::RangeDouble(Kind kind, int rows, int columns)
    : kind_(kind), serial_(Reg().nextSerial++), rows_(rows), columns_(columns),
      cells_(static_cast<size_t>(rows) * columns),
      typeInfo_(new RangeTypeInfo(kind == Kind::Plain ? Types().plain : Types().range)) {
    for (VARIANT &cell : cells_) VariantInit(&cell);
}

RangeDouble::~RangeDouble() {
    // Reached only through Reset in this file; cells and answers are let go before the wrapper is
    // deleted.
    ReleaseHeld();
    delete typeInfo_;
}

RangeDouble *RangeDouble::Make(Kind kind, int rows, int columns) {
    RangeDouble *object = new RangeDouble(kind, rows, columns);
    // Each object goes into the registry, where Problems, From and Reset find it.
    Reg().objects.push_back(object);
    return object;
}

RangeDouble *RangeDouble::Create(int rows, int columns) {
    // A Range smaller than 1x1 ends the process, as a cell outside the range does in At.
    if (rows < 1 || columns < 1) Broken("Create with a size below 1", E_INVALIDARG);
    return Make(Kind::Range, rows, columns);
}

RangeDouble *RangeDouble::CreatePlain() { return Make(Kind::Plain, 1, 1); }

RangeDouble *RangeDouble::From(IUnknown *object) {
    // Compares each registered object's IDispatch pointer, the one QueryInterface hands out; a
    // pointer to anything not made here gives nullptr, while a released object is still found
    // until Reset.
    for (RangeDouble *d : Reg().objects)
        if (static_cast<IUnknown *>(static_cast<IDispatch *>(d)) == object) return d;
    return nullptr;
}

const std::vector<RangeDouble::Call> &RangeDouble::Calls() { return Reg().calls; }

void RangeDouble::ClearCalls() { Reg().calls.clear(); }

int RangeDouble::LiveObjects() {
    // Counts registered objects with at least one reference left.
    return static_cast<int>(std::count_if(Reg().objects.begin(), Reg().objects.end(),
                                          [](const RangeDouble *d) { return d->refs_ > 0; }));
}

std::string RangeDouble::Problems() {
    std::ostringstream out;
    for (const RangeDouble *d : Reg().objects) {
        std::ostringstream name;
        name << "object " << d->serial_ << " (" << KindName(d->kind_) << " " << d->rows_ << "x" << d->columns_
             << ")";
        if (d->refs_ > 0) out << name.str() << " has " << d->refs_ << " reference(s) left\n";
        if (d->overReleases_ > 0) out << name.str() << " released " << d->overReleases_ << " time(s) too many\n";
        if (d->lateCalls_ > 0) out << name.str() << " called " << d->lateCalls_ << " time(s) after its last release\n";
        if (d->typeInfo_->refs() > 0)
            out << name.str() << ": its type information has " << d->typeInfo_->refs() << " reference(s) left\n";
        if (d->typeInfo_->openAttrs() > 0)
            out << name.str() << ": " << d->typeInfo_->openAttrs() << " type attribute(s) not released\n";
        if (d->typeInfo_->overReleases() > 0)
            out << name.str() << ": its type information or attributes released " << d->typeInfo_->overReleases()
                << " time(s) too many\n";
    }
    return out.str();
}

void RangeDouble::Reset() {
    Registry &reg = Reg();
    // What the objects hold first (it may be other objects), then the
    // objects themselves.
    for (RangeDouble *d : reg.objects) d->ReleaseHeld();
    // Deleting in the first loop would let a later object's cells release an object already
    // deleted.
    for (RangeDouble *d : reg.objects) delete d;
    reg.objects.clear();
    reg.calls.clear();
    // Serials restart so the next test's objects are numbered from 1 again.
    reg.nextSerial = 1;
}

void RangeDouble::DropHeld() {
    // Indexed: a cell that lets go of an object's last reference frees it,
    // which leaves it in the registry until Reset.
    Registry &reg = Reg();
    // Objects stay registered, so cycles through cells, such as a Range holding itself, are let go
    // here too.
    for (size_t i = 0; i < reg.objects.size(); ++i) reg.objects[i]->ReleaseHeld();
}

void RangeDouble::ReleaseHeld() {
    // Taken out before they are cleared: a cell that holds this object
    // itself, cleared, releases its last reference and brings us back here.
    std::vector<VARIANT> cells(cells_.size());
    for (VARIANT &cell : cells) VariantInit(&cell);
    cells.swap(cells_);
    for (VARIANT &cell : cells) VariantClear(&cell);
    std::map<std::wstring, VARIANT> answers;
    answers.swap(answers_);  // a held object may lead back here
    for (auto &a : answers) VariantClear(&a.second);
}

bool RangeDouble::Released() const {
    // Called first by the IUnknown and IDispatch methods other than Release; each such call on an
    // object with no references left counts as late for Problems.
    if (refs_ > 0) return false;
    ++lateCalls_;
    return true;
}

std::vector<RangeDouble::Call> RangeDouble::calls() const {
    // Picks this object's entries out of the shared log by serial, in call order.
    std::vector<Call> mine;
    for (const Call &c : Reg().calls)
        if (c.object == serial_) mine.push_back(c);
    return mine;
}

int RangeDouble::Invoked(const wchar_t *member) const {
    int n = 0;
    // Matches the name MemberOf gave the dispatch id, so an id unknown to the object's kind counts
    // under the empty name; failed invokes count too, since each is logged before it returns.
    for (const Call &c : Reg().calls)
        if (c.object == serial_ && c.type == Call::Invoke && c.name == member) ++n;
    return n;
}

int RangeDouble::LookedUp(const wchar_t *name) const {
    int n = 0;
    // Matches the first name passed to GetIDsOfNames.
    for (const Call &c : Reg().calls)
        if (c.object == serial_ && c.type == Call::Lookup && c.name == name) ++n;
    return n;
}

void RangeDouble::Log(Call call) const {
    // Stamped here so each entry names its object and kind.
    call.object = serial_;
    call.kind = kind_;
    Reg().calls.push_back(std::move(call));
}

// ---- cells and behaviour ----

VARIANT &RangeDouble::At(int row, int column) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) Broken("a cell outside the range", E_INVALIDARG);
    // Row-major: in a 3x2 object, cell (3,1) is index (3-1)*2 + 0 = 4.
    return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

void RangeDouble::SetCell(int row, int column, const VARIANT &value) {
    // VariantCopy clears the cell first, so setting a cell releases what it held; an object value
    // gains a reference for the cell.
    Check(VariantCopy(&At(row, column), const_cast<VARIANT *>(&value)), "SetCell");
}

void RangeDouble::SetCell(int row, int column, double value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_R8;
    V_R8(&v) = value;
    SetCell(row, column, v);
}

const VARIANT &RangeDouble::Cell(int row, int column) const {
    // The cast only lets the const accessor share At's bounds check.
    return const_cast<RangeDouble *>(this)->At(row, column);
}

void RangeDouble::FailTypeInfo(HRESULT hr) {
    // Only GetTypeInfo fails after this; calls by name and id still go through.
    failTypeInfo_ = true;
    typeInfoHr_ = hr;
}

void RangeDouble::FailTypeAttr(HRESULT hr) { typeInfo_->FailTypeAttr(hr); }

// Keyed by the first name looked up; the failure is returned as it is and no ids are written.
void RangeDouble::FailLookup(const wchar_t *name, HRESULT hr) { lookupFailures_[name] = hr; }

// Keyed by the member name MemberOf gives; checked before any answer or the object's own member.
void RangeDouble::FailInvoke(const wchar_t *member, HRESULT hr) { invokeFailures_[member] = hr; }

void RangeDouble::Answer(const wchar_t *member, const VARIANT &value) {
    // Replaces any earlier answer; answers are used only for property gets.
    VARIANT &held = answers_[member];
    VariantClear(&held);
    Check(VariantCopy(&held, const_cast<VARIANT *>(&value)), "Answer");
}

void RangeDouble::AnswerObject(const wchar_t *member, IDispatch *object) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = object;
    Answer(member, v);  // the copy takes its own reference
}

// Checked before Answer, so a member set both ways answers with the object itself.
void RangeDouble::AnswerSelf(const wchar_t *member) { answerSelf_.insert(member); }

ULONG RangeDouble::typeInfoRefs() const { return typeInfo_->refs(); }

int RangeDouble::openTypeAttrs() const { return typeInfo_->openAttrs(); }

std::wstring RangeDouble::MemberOf(DISPID id) const {
    // A Plain object knows only kPlainValueId, so a Range's kValueId (0x10) used on it logs an
    // empty member name.
    if (kind_ == Kind::Plain) return id == kPlainValueId ? L"Value" : L"";
    switch (id) {
    case kValueId: return L"Value";
    case kResizeId: return L"Resize";
    case kRowsId: return L"Rows";
    case kColumnsId: return L"Columns";
    case kCountId: return L"Count";
    }
    return L"";
}

// ---- IUnknown, IDispatch ----

HRESULT STDMETHODCALLTYPE RangeDouble::QueryInterface(REFIID iid, void **out) {
    if (!out) return E_POINTER;
    Released();
    // Rows and Columns objects answer to the Range interface id just as Range objects do.
    const GUID &own = kind_ == Kind::Plain ? kPlainIid : kRangeIid;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, own)) {
        *out = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE RangeDouble::AddRef() {
    Released();
    return ++refs_;
}

ULONG STDMETHODCALLTYPE RangeDouble::Release() {
    // A release at zero is counted instead of wrapping the count.
    if (refs_ == 0) {
        ++overReleases_;
        return 0;
    }
    if (--refs_ == 0) ReleaseHeld();  // the object stays for the test to look at
    return refs_;
}

HRESULT STDMETHODCALLTYPE RangeDouble::GetTypeInfoCount(UINT *count) {
    Released();
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RangeDouble::GetTypeInfo(UINT index, LCID lcid, ITypeInfo **info) {
    // Every call is logged, failures included; success hands out the wrapper with a reference the
    // caller has to return, or Problems reports it.
    Released();
    Call call;
    call.type = Call::TypeInfo;
    call.lcid = lcid;
    if (!info) {
        call.hr = E_POINTER;
    } else if (index != 0) {
        *info = nullptr;
        call.hr = DISP_E_BADINDEX;
    } else if (failTypeInfo_) {
        *info = nullptr;
        call.hr = typeInfoHr_;
    } else {
        typeInfo_->AddRef();
        *info = typeInfo_;
    }
    Log(call);
    return call.hr;
}

HRESULT STDMETHODCALLTYPE RangeDouble::GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID lcid,
                                                     DISPID *ids) {
    Released();
    Call call;
    call.type = Call::Lookup;
    call.names = count;
    call.lcid = lcid;
    // Only IID_NULL is accepted, as IDispatch requires; it is logged so a wrong id shows in the
    // calls.
    call.iidNull = IsEqualIID(iid, IID_NULL);
    if (names && count > 0 && names[0]) call.name = names[0];
    if (!call.iidNull) {
        call.hr = DISP_E_UNKNOWNINTERFACE;
    } else if (lookupFailures_.count(call.name)) {
        call.hr = lookupFailures_[call.name];
    } else {
        // Goes to the real type information, not the wrapper, so lookups add no type information
        // references.
        call.hr = DispGetIDsOfNames(kind_ == Kind::Plain ? Types().plain : Types().range, names, count, ids);
        // Only the first id is logged.
        if (SUCCEEDED(call.hr) && count > 0) call.dispid = ids[0];
    }
    Log(call);
    return call.hr;
}

HRESULT STDMETHODCALLTYPE RangeDouble::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS *params,
                                              VARIANT *result, EXCEPINFO *excepInfo, UINT *argErr) {
    Released();
    Call call;
    call.type = Call::Invoke;
    call.name = MemberOf(id);
    call.dispid = id;
    call.flags = flags;
    call.lcid = lcid;
    call.iidNull = IsEqualIID(iid, IID_NULL);
    call.result = result != nullptr;
    call.excepInfo = excepInfo != nullptr;
    call.argErr = argErr != nullptr;
    if (params) {
        // Arguments are logged in rgvarg order, which holds the last argument first; only VT_I4
        // values are kept, others log 0.
        for (UINT i = 0; i < params->cArgs && params->rgvarg; ++i) {
            call.argTypes.push_back(V_VT(&params->rgvarg[i]));
            call.argValues.push_back(V_VT(&params->rgvarg[i]) == VT_I4 ? V_I4(&params->rgvarg[i]) : 0);
        }
        for (UINT i = 0; i < params->cNamedArgs && params->rgdispidNamedArgs; ++i)
            call.named.push_back(params->rgdispidNamedArgs[i]);
    }
    // Answers apply only to gets, so a put of Value still reaches put_Value.
    const bool get = (flags & DISPATCH_PROPERTYGET) != 0;
    if (!call.iidNull) {
        call.hr = DISP_E_UNKNOWNINTERFACE;
    } else if (invokeFailures_.count(call.name)) {
        call.hr = invokeFailures_[call.name];
    } else if (get && answerSelf_.count(call.name)) {
        if (result) {
            VariantInit(result);
            // The caller gets a new reference to this object and has to release it.
            AddRef();
            V_VT(result) = VT_DISPATCH;
            V_DISPATCH(result) = this;
        }
    } else if (get && answers_.count(call.name)) {
        if (result) {
            VariantInit(result);
            // A copy, so the stored answer keeps its own reference for later reads.
            call.hr = VariantCopy(result, &answers_[call.name]);
        }
    } else {
        // DispInvoke looks the id up in the kind's type information, converts the arguments and
        // calls the matching vtable member below; its HRESULT is logged.
        call.hr = DispInvoke(static_cast<IDispatch *>(this), kind_ == Kind::Plain ? Types().plain : Types().range,
                             id, flags, params, result, excepInfo, argErr);
    }
    Log(call);
    return call.hr;
}

// ---- the members ----

HRESULT STDMETHODCALLTYPE RangeDouble::get_Value(VARIANT *value) {
    // A 1x1 object answers with a copy of its one cell, not an array; anything larger gives a rows
    // by columns array of VARIANTs with both lower bounds 1, rows first.
    if (!value) return E_POINTER;
    VariantInit(value);
    if (rows_ == 1 && columns_ == 1) return VariantCopy(value, &cells_[0]);
    // SAFEARRAYBOUND is {count, lower bound}, so a 3x2 object gives indices 1..3 by 1..2.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows_), 1}, {static_cast<ULONG>(columns_), 1}};
    SAFEARRAY *array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array) return E_OUTOFMEMORY;
    for (LONG r = 1; r <= rows_; ++r) {
        for (LONG c = 1; c <= columns_; ++c) {
            LONG indices[2] = {r, c};
            // SafeArrayPutElement stores a copy of each cell; on failure the partial array is
            // destroyed and nothing is returned.
            const HRESULT hr = SafeArrayPutElement(array, indices, &At(r, c));
            if (FAILED(hr)) {
                SafeArrayDestroy(array);
                return hr;
            }
        }
    }
    V_VT(value) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(value) = array;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RangeDouble::put_Value(VARIANT value) {
    // Checked before VariantCopyInd, which follows references without checking them and copies any
    // array behind them.
    if (!ReferencesPresent(value)) return E_POINTER;
    if (!CopyClears(value)) return DISP_E_BADVARTYPE;
    VARIANT in;
    VariantInit(&in);
    HRESULT hr = VariantCopyInd(&in, &value);
    if (FAILED(hr)) return hr;

    // Results go into fresh cells first and replace cells_ only on success, so a failed write
    // leaves the object's cells as they were.
    std::vector<VARIANT> fresh(cells_.size());
    for (VARIANT &cell : fresh) VariantInit(&cell);
    if (V_VT(&in) & VT_ARRAY) {
        SAFEARRAY *array = V_ARRAY(&in);
        VARTYPE type = VT_EMPTY;
        const UINT dims = array ? SafeArrayGetDim(array) : 0;
        if (!array) hr = E_INVALIDARG;
        else if (dims != 1 && dims != 2) hr = DISP_E_TYPEMISMATCH;
        else hr = SafeArrayGetVartype(array, &type);
        // Bounds in declaration order: rows then columns; one dimension is
        // a row.
        LONG lower[2] = {1, 1};
        // Left at 1..1, the row slot of a one-dimensional array makes it a single row.
        LONG upper[2] = {1, 1};
        for (UINT d = 0; SUCCEEDED(hr) && d < dims; ++d) {
            // A one-dimensional array's bounds go to the column slot: bounds 0..3 give lower {1,0}
            // and upper {1,3}, one row of four.
            const UINT slot = dims == 1 ? 1 : d;
            hr = SafeArrayGetLBound(array, d + 1, &lower[slot]);
            if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, d + 1, &upper[slot]);
        }
        // Cells are filled from the array's lower bounds on: for a 3x3 object and a 2x2 array, row
        // 3 and column 3 fall outside it and get NotAvailable, while a larger array fills the
        // object from its top-left part only.
        for (int r = 1; SUCCEEDED(hr) && r <= rows_; ++r) {
            for (int c = 1; SUCCEEDED(hr) && c <= columns_; ++c) {
                VARIANT &cell = fresh[static_cast<size_t>(r - 1) * columns_ + (c - 1)];
                const LONG row = lower[0] + r - 1;
                const LONG column = lower[1] + c - 1;
                if (row > upper[0] || column > upper[1]) {
                    cell = NotAvailable();
                    continue;
                }
                LONG indices[2] = {row, column};
                // A one-dimensional array is indexed by the column alone.
                hr = ElementOf(array, type, dims == 1 ? &indices[1] : indices, &cell);
            }
        }
    } else {
        // A single value is copied into every cell.
        for (VARIANT &cell : fresh) {
            hr = VariantCopy(&cell, &in);
            if (FAILED(hr)) break;
        }
    }
    // Releases the indirect copy; the cells hold copies of their own.
    VariantClear(&in);
    if (FAILED(hr)) {
        for (VARIANT &cell : fresh) VariantClear(&cell);
        return hr;
    }
    // The old cells are cleared, then swapped out, so fresh ends up holding only cleared ones.
    for (VARIANT &cell : cells_) VariantClear(&cell);
    cells_.swap(fresh);
    return S_OK;
}

// Makes a new Range of the size asked for and copies the overlapping top-left cells into it,
// leaving the rest empty; this object is not changed. For example, 1x1 resized to 1x4 copies cell
// (1,1) only.
HRESULT STDMETHODCALLTYPE RangeDouble::get_Resize(VARIANT rowSize, VARIANT columnSize, IDispatch **range) {
    if (!range) return E_POINTER;
    *range = nullptr;
    int rows = 0;
    int columns = 0;
    HRESULT hr = SizeArgument(rowSize, rows_, &rows);
    if (SUCCEEDED(hr)) hr = SizeArgument(columnSize, columns_, &columns);
    if (FAILED(hr)) return hr;
    // The caller receives the new object as Make returns it, with no AddRef here.
    RangeDouble *resized = Make(Kind::Range, rows, columns);
    for (int r = 1; r <= std::min(rows, rows_); ++r)
        for (int c = 1; c <= std::min(columns, columns_); ++c) resized->SetCell(r, c, At(r, c));
    *range = resized;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RangeDouble::get_Rows(IDispatch **rows) {
    if (!rows) return E_POINTER;
    *rows = Make(Kind::Rows, rows_, columns_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RangeDouble::get_Columns(IDispatch **columns) {
    if (!columns) return E_POINTER;
    *columns = Make(Kind::Columns, rows_, columns_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RangeDouble::get_Count(LONG *count) {
    if (!count) return E_POINTER;
    // Rows objects count rows_, Columns objects columns_, and any other kind the number of cells,
    // e.g. 6 for a 3x2 Range.
    switch (kind_) {
    case Kind::Rows: *count = rows_; break;
    case Kind::Columns: *count = columns_; break;
    default: *count = rows_ * columns_; break;
    }
    return S_OK;
}
