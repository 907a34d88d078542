// The component's IDispatch: see dispatch.h for what is checked, in which
// order, and what each refusal answers.
#include "dispatch.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <new>
#include <vector>

namespace {

const UINT kMaxParams = 16;
// Arrays within arrays and references within them, as deep as a value may
// nest; deeper ones are refused (they are also what a reference cycle
// through the caller's storage looks like).
const int kMaxNesting = 32;
// Default values followed for an object where a value is wanted: an object
// whose default value is itself (or another object, for ever) ends there.
const int kMaxDefaultValueLevels = 4;
// The most elements one value handed out may have, nested ones included:
// a bound on what copies of references can multiply into.
const long long kMaxReadableElements = 1LL << 23;

const UINT kNoArgument = UINT_MAX;

// ---- what the layer learns of an interface ----

enum class ParamKind : unsigned char {
    Value,      // [in] VARIANT: passed as received, its references checked
    Output,     // [in, out] VARIANT*
    Scalar,     // a number, text, date, boolean: converted to its type
    Interface,  // an interface pointer: the object, asked for the interface
};

enum class ReturnKind : unsigned char { None, Variant, Scalar, Interface };

struct Param {
    ParamKind kind;
    VARTYPE vt;  // Scalar: its type
    IID iid;     // Interface
    bool optional;
    bool hasDefault;
    VARIANT defaultValue;  // hasDefault: owned
    wchar_t name[48];
};

struct Member {
    MEMBERID id;
    INVOKEKIND kind;
    CALLCONV callconv;
    ULONG_PTR vtableOffset;
    bool supported;
    UINT params;  // the retval not counted
    Param param[kMaxParams];
    ReturnKind ret;
    VARTYPE retVt;        // Scalar: its type; Interface: VT_DISPATCH or VT_UNKNOWN as handed out
    IID retIid;
    wchar_t name[48];
};

}  // namespace

struct DispatchInterface {
    ITypeInfo *info;
    std::vector<Member> members;
};

namespace {

// Scalar types a parameter, a retval or a typed output may have, and the
// bytes of each.
struct ScalarType {
    VARTYPE vt;
    unsigned char size;
};
const ScalarType kScalarTypes[] = {
    {VT_I2, 2},   {VT_I4, 4},  {VT_R4, 4},  {VT_R8, 8},   {VT_CY, 8},   {VT_DATE, 8},
    {VT_BSTR, sizeof(BSTR)},   {VT_ERROR, 4},            {VT_BOOL, 2}, {VT_DECIMAL, sizeof(DECIMAL)},
    {VT_I1, 1},   {VT_UI1, 1}, {VT_UI2, 2}, {VT_UI4, 4},  {VT_I8, 8},   {VT_UI8, 8},
    {VT_INT, 4},  {VT_UINT, 4},
};

int ScalarSize(VARTYPE vt) {
    for (const ScalarType &s : kScalarTypes)
        if (s.vt == vt) return s.size;
    return 0;
}

// Whether a VARIANT may have the type: the Automation types by value, by
// reference and in arrays; Empty and Null by value only; Variants only by
// reference or in arrays. Records are refused: nothing here converts them.
bool VariantTypeAllowed(VARTYPE vt) {
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & ~(VT_TYPEMASK | VT_BYREF | VT_ARRAY)) return false;
    if (base == VT_EMPTY || base == VT_NULL) return vt == base;
    if (base == VT_VARIANT) return (vt & (VT_BYREF | VT_ARRAY)) != 0;
    return base == VT_DISPATCH || base == VT_UNKNOWN || ScalarSize(base) != 0;
}

void CopyName(wchar_t *to, size_t size, const BSTR from) {
    _snwprintf(to, size, L"%ls", from ? from : L"");
    to[size - 1] = L'\0';
}

// The interface a user-defined type stands for, or the scalar an alias or
// enumeration is. Answers the kind (Interface or Scalar), false when it is
// neither.
bool ResolveUserDefined(ITypeInfo *info, HREFTYPE ref, int depth, ParamKind *kind, VARTYPE *vt, IID *iid,
                        bool *dispatchable) {
    ITypeInfo *other = nullptr;
    if (depth > 4 || FAILED(info->GetRefTypeInfo(ref, &other))) return false;
    TYPEATTR *attr = nullptr;
    bool known = false;
    if (SUCCEEDED(other->GetTypeAttr(&attr))) {
        if (attr->typekind == TKIND_INTERFACE || attr->typekind == TKIND_DISPATCH) {
            *kind = ParamKind::Interface;
            *iid = attr->guid;
            *dispatchable = attr->typekind == TKIND_DISPATCH || (attr->wTypeFlags & TYPEFLAG_FDUAL);
            known = true;
        } else if (attr->typekind == TKIND_ENUM) {
            *kind = ParamKind::Scalar;
            *vt = VT_I4;
            known = true;
        } else if (attr->typekind == TKIND_ALIAS) {
            const TYPEDESC &alias = attr->tdescAlias;
            if (alias.vt == VT_USERDEFINED)
                known = ResolveUserDefined(other, alias.hreftype, depth + 1, kind, vt, iid, dispatchable);
            else if (ScalarSize(alias.vt)) {
                *kind = ParamKind::Scalar;
                *vt = alias.vt;
                known = true;
            }
        }
        other->ReleaseTypeAttr(attr);
    }
    other->Release();
    return known;
}

// A type as a value (a parameter by value, or what a retval points at):
// a Variant, a scalar or an interface pointer.
bool ResolveValueType(ITypeInfo *info, const TYPEDESC &t, ParamKind *kind, VARTYPE *vt, IID *iid, bool *dispatchable) {
    *dispatchable = false;
    if (t.vt == VT_VARIANT) {
        *kind = ParamKind::Value;
        return true;
    }
    if (ScalarSize(t.vt)) {
        *kind = ParamKind::Scalar;
        *vt = t.vt;
        return true;
    }
    if (t.vt == VT_DISPATCH || t.vt == VT_UNKNOWN) {
        *kind = ParamKind::Interface;
        *iid = t.vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
        *dispatchable = t.vt == VT_DISPATCH;
        return true;
    }
    if (t.vt == VT_PTR && t.lptdesc->vt == VT_USERDEFINED) {  // an interface pointer
        return ResolveUserDefined(info, t.lptdesc->hreftype, 0, kind, vt, iid, dispatchable) &&
               *kind == ParamKind::Interface;
    }
    if (t.vt == VT_USERDEFINED)  // an enumeration or an alias of a scalar
        return ResolveUserDefined(info, t.hreftype, 0, kind, vt, iid, dispatchable) && *kind == ParamKind::Scalar;
    return false;
}

bool LearnParam(ITypeInfo *info, const ELEMDESC &e, Param *p) {
    const USHORT flags = e.paramdesc.wParamFlags;
    p->optional = (flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0;
    p->hasDefault = false;
    VariantInit(&p->defaultValue);
    bool dispatchable = false;
    const TYPEDESC &t = e.tdesc;
    if (t.vt == VT_PTR && t.lptdesc->vt == VT_VARIANT) {
        p->kind = ParamKind::Output;
        return true;
    }
    if (!ResolveValueType(info, t, &p->kind, &p->vt, &p->iid, &dispatchable)) return false;
    if ((flags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex) {
        if (FAILED(VariantCopy(&p->defaultValue, &e.paramdesc.pparamdescex->varDefaultValue))) return false;
        p->hasDefault = true;
    }
    return true;
}

bool LearnRetval(ITypeInfo *info, const ELEMDESC &e, Member *m) {
    if (e.tdesc.vt != VT_PTR) return false;
    ParamKind kind;
    bool dispatchable = false;
    if (!ResolveValueType(info, *e.tdesc.lptdesc, &kind, &m->retVt, &m->retIid, &dispatchable)) return false;
    switch (kind) {
    case ParamKind::Value: m->ret = ReturnKind::Variant; break;
    case ParamKind::Scalar: m->ret = ReturnKind::Scalar; break;
    case ParamKind::Interface:
        m->ret = ReturnKind::Interface;
        m->retVt = dispatchable ? VT_DISPATCH : VT_UNKNOWN;
        break;
    default: return false;
    }
    return true;
}

void LearnMember(ITypeInfo *info, const FUNCDESC *f, Member *m) {
    m->id = f->memid;
    m->kind = f->invkind;
    m->callconv = f->callconv;
    m->vtableOffset = static_cast<ULONG_PTR>(f->oVft);
    m->ret = ReturnKind::None;
    m->params = 0;
    m->supported = f->funckind == FUNC_PUREVIRTUAL || f->funckind == FUNC_VIRTUAL;
    BSTR names[kMaxParams + 2] = {};
    UINT named = 0;
    info->GetNames(f->memid, names, kMaxParams + 2, &named);
    CopyName(m->name, sizeof m->name / sizeof m->name[0], names[0]);
    const SHORT count = f->cParams;
    if (count < 0 || count > static_cast<SHORT>(kMaxParams) + 1) m->supported = false;
    for (SHORT j = 0; j < count && m->supported; ++j) {
        const ELEMDESC &e = f->lprgelemdescParam[j];
        if (e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
            m->supported = j == count - 1 && LearnRetval(info, e, m);
            continue;
        }
        if (m->params == kMaxParams) {
            m->supported = false;
            break;
        }
        Param &p = m->param[m->params];
        m->supported = LearnParam(info, e, &p);
        // The names are the first function's of the DISPID: a put shares
        // them with its get, whose leading parameters are the put's, and
        // whose retval stands where the put's value is. So a put's value
        // is called NewValue, as spreadsheets call it.
        const UINT nameIndex = static_cast<UINT>(j) + 1;
        const bool putValue = (f->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) && j == count - 1;
        if (!putValue && nameIndex < named && names[nameIndex])
            CopyName(p.name, sizeof p.name / sizeof p.name[0], names[nameIndex]);
        else
            _snwprintf(p.name, sizeof p.name / sizeof p.name[0], putValue ? L"NewValue" : L"%u", nameIndex);
        ++m->params;
    }
    for (UINT k = 0; k < named && k < kMaxParams + 2; ++k) SysFreeString(names[k]);
    // A put has its value as the last parameter.
    if ((m->kind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) && m->params == 0) m->supported = false;
}

// ---- the checks of a value's references ----

struct Walk {
    std::vector<const SAFEARRAY *> seen;  // arrays already looked at
};

HRESULT CheckValueAt(const VARIANT *v, int depth, Walk &walk);

long long ElementCount(const SAFEARRAY *a) {
    long long n = 1;
    for (USHORT d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
    return n;
}

// The element type of an array; VT_EMPTY when it has none the platform can
// tell.
VARTYPE ElementType(SAFEARRAY *a) {
    VARTYPE type = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(a, &type))) type = (a->fFeatures & FADF_VARIANT) ? VT_VARIANT : VT_EMPTY;
    return type;
}

HRESULT CheckArray(SAFEARRAY *a, int depth, Walk &walk) {
    if (!a) return S_OK;  // an array variable that holds no array
    for (const SAFEARRAY *seen : walk.seen)
        if (seen == a) return S_OK;
    walk.seen.push_back(a);
    const VARTYPE type = ElementType(a);
    if (type == VT_RECORD) return DISP_E_BADVARTYPE;
    if (type != VT_VARIANT) return S_OK;
    if (a->cbElements != sizeof(VARIANT)) return DISP_E_BADVARTYPE;
    const long long n = ElementCount(a);
    if (n == 0) return S_OK;
    if (!a->pvData) return E_POINTER;
    const VARIANT *elements = static_cast<const VARIANT *>(a->pvData);
    for (long long i = 0; i < n; ++i) {
        const HRESULT hr = CheckValueAt(&elements[i], depth + 1, walk);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CheckValueAt(const VARIANT *v, int depth, Walk &walk) {
    if (depth > kMaxNesting) return E_INVALIDARG;
    const VARTYPE vt = V_VT(v);
    if (!VariantTypeAllowed(vt)) return DISP_E_BADVARTYPE;
    if (vt & VT_BYREF) {
        if (!V_BYREF(v)) return E_POINTER;
        if (vt == (VT_VARIANT | VT_BYREF)) {
            const VARIANT *target = V_VARIANTREF(v);
            // A reference to a reference is no value the platform copies.
            if (V_VT(target) == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
            return CheckValueAt(target, depth + 1, walk);
        }
        if (vt & VT_ARRAY) return CheckArray(*V_ARRAYREF(v), depth + 1, walk);
        return S_OK;
    }
    if (vt & VT_ARRAY) return CheckArray(V_ARRAY(v), depth + 1, walk);
    return S_OK;
}

// ---- values made readable by scripts ----

HRESULT Widen(VARIANT *v) {
    switch (V_VT(v)) {
    case VT_I1: return VariantChangeType(v, v, 0, VT_I2);
    case VT_UI2:
    case VT_INT: return VariantChangeType(v, v, 0, VT_I4);
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
    case VT_UI8: return VariantChangeType(v, v, 0, VT_R8);
    default: return S_OK;
    }
}

// One element of a typed array (its bytes at from) as a new Variant.
HRESULT ElementAsVariant(VARTYPE type, const void *from, ULONG size, VARIANT *to) {
    VariantInit(to);
    switch (type) {
    case VT_BSTR: {
        const BSTR text = *static_cast<const BSTR *>(from);
        V_BSTR(to) = SysAllocStringLen(text, SysStringLen(text));
        if (!V_BSTR(to) && text) return E_OUTOFMEMORY;
        break;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
        V_UNKNOWN(to) = *static_cast<IUnknown *const *>(from);
        if (V_UNKNOWN(to)) V_UNKNOWN(to)->AddRef();
        break;
    case VT_DECIMAL:
        V_DECIMAL(to) = *static_cast<const DECIMAL *>(from);  // covers the type field, set below
        break;
    default:
        if (!ScalarSize(type) || size != static_cast<ULONG>(ScalarSize(type))) return DISP_E_BADVARTYPE;
        memcpy(&V_UI1(to), from, size);  // the value union
        break;
    }
    V_VT(to) = type;
    return S_OK;
}

HRESULT ReadableAt(VARIANT *v, int depth, long long *budget);

// A typed array replaced by an array of Variants of the same dimensions,
// bounds and element order.
HRESULT ArrayOfVariants(VARIANT *v, long long *budget) {
    SAFEARRAY *old = V_ARRAY(v);
    const VARTYPE type = V_VT(v) & VT_TYPEMASK;
    const UINT dims = SafeArrayGetDim(old);
    if (dims == 0 || dims > 64) return DISP_E_BADVARTYPE;
    const long long n = ElementCount(old);
    if (n > *budget) return E_OUTOFMEMORY;
    *budget -= n;
    SAFEARRAYBOUND bounds[64];
    for (UINT d = 0; d < dims; ++d) bounds[d] = old->rgsabound[dims - 1 - d];  // stored last dimension first
    SAFEARRAY *made = SafeArrayCreate(VT_VARIANT, dims, bounds);
    if (!made) return E_OUTOFMEMORY;
    const unsigned char *from = nullptr;
    VARIANT *to = nullptr;
    HRESULT hr = SafeArrayAccessData(old, reinterpret_cast<void **>(const_cast<unsigned char **>(&from)));
    if (SUCCEEDED(hr)) {
        hr = SafeArrayAccessData(made, reinterpret_cast<void **>(&to));
        if (SUCCEEDED(hr)) {
            const ULONG size = old->cbElements;
            for (long long i = 0; i < n && SUCCEEDED(hr); ++i) {
                hr = ElementAsVariant(type, from + i * size, size, &to[i]);
                if (SUCCEEDED(hr)) hr = Widen(&to[i]);
            }
            SafeArrayUnaccessData(made);
        }
        SafeArrayUnaccessData(old);
    }
    if (FAILED(hr)) {
        SafeArrayDestroy(made);
        return hr;
    }
    SafeArrayDestroy(old);
    V_VT(v) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(v) = made;
    return S_OK;
}

HRESULT ReadableAt(VARIANT *v, int depth, long long *budget) {
    if (depth > kMaxNesting) return E_INVALIDARG;
    if (!VariantTypeAllowed(V_VT(v))) return DISP_E_BADVARTYPE;
    if (V_VT(v) & VT_BYREF) {
        // A reference owns nothing: it is replaced by a copy of what it
        // refers to, once the references on the way are known sound.
        Walk walk;
        HRESULT hr = CheckValueAt(v, depth, walk);
        if (FAILED(hr)) return hr;
        VARIANT copy;
        VariantInit(&copy);
        hr = VariantCopyInd(&copy, v);
        if (FAILED(hr)) return hr;
        *v = copy;
    }
    const VARTYPE vt = V_VT(v);
    if (!(vt & VT_ARRAY)) return Widen(v);
    if (!V_ARRAY(v)) return S_OK;
    if (vt != (VT_ARRAY | VT_VARIANT)) return ArrayOfVariants(v, budget);
    SAFEARRAY *a = V_ARRAY(v);
    if (a->cbElements != sizeof(VARIANT)) return DISP_E_BADVARTYPE;
    const long long n = ElementCount(a);
    if (n > *budget) return E_OUTOFMEMORY;
    *budget -= n;
    VARIANT *elements = nullptr;
    HRESULT hr = SafeArrayAccessData(a, reinterpret_cast<void **>(&elements));
    if (FAILED(hr)) return hr;
    for (long long i = 0; i < n && SUCCEEDED(hr); ++i) hr = ReadableAt(&elements[i], depth + 1, budget);
    SafeArrayUnaccessData(a);
    return hr;
}

// ---- a call's arguments ----

// Whether the argument was left out: VT_ERROR DISP_E_PARAMNOTFOUND, as
// scripts pass an omitted argument, directly or in the Variant referred to.
bool LeftOut(const VARIANT *v) {
    if (V_VT(v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(v)) v = V_VARIANTREF(v);
    return V_VT(v) == VT_ERROR && V_ERROR(v) == DISP_E_PARAMNOTFOUND;
}

VARIANT Missing() {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_ERROR;
    V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
    return v;
}

// The value an object stands for where a value is wanted: its default
// value, followed while it is an object, at most kMaxDefaultValueLevels
// times. v holds a value (no reference); it is replaced.
HRESULT FollowDefaultValues(VARIANT *v) {
    for (int level = 0; V_VT(v) == VT_DISPATCH || V_VT(v) == VT_UNKNOWN; ++level) {
        if (level == kMaxDefaultValueLevels || !V_UNKNOWN(v)) return DISP_E_TYPEMISMATCH;
        IDispatch *object = nullptr;
        if (FAILED(V_UNKNOWN(v)->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&object))) || !object)
            return DISP_E_TYPEMISMATCH;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, GetUserDefaultLCID(), DISPATCH_PROPERTYGET, &none, &value,
                                    nullptr, nullptr);
        object->Release();
        VariantClear(v);
        if (FAILED(hr)) {
            VariantClear(&value);
            return DISP_E_TYPEMISMATCH;
        }
        // What another object answers is checked as an argument is.
        Walk walk;
        hr = CheckValueAt(&value, 0, walk);
        if (SUCCEEDED(hr)) hr = VariantCopyInd(v, &value);
        VariantClear(&value);
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// A checked argument converted to a scalar type, into out (empty before).
// Only DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW and E_OUTOFMEMORY come back.
HRESULT ToScalar(const VARIANT *argument, VARTYPE type, VARIANT *out) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = VariantCopyInd(&v, const_cast<VARIANT *>(argument));
    if (SUCCEEDED(hr)) hr = FollowDefaultValues(&v);
    if (SUCCEEDED(hr)) hr = VariantChangeTypeEx(out, &v, GetUserDefaultLCID(), 0, type);
    VariantClear(&v);
    if (FAILED(hr)) VariantInit(out);
    if (hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY || SUCCEEDED(hr)) return hr;
    return DISP_E_TYPEMISMATCH;
}

// A checked argument as an interface pointer: the object asked for iid; a
// null object stays null. *object owns its reference.
HRESULT ToInterface(const VARIANT *argument, REFIID iid, IUnknown **object) {
    *object = nullptr;
    const VARIANT *v = argument;
    if (V_VT(v) == (VT_VARIANT | VT_BYREF)) v = V_VARIANTREF(v);
    IUnknown *given = nullptr;
    switch (V_VT(v)) {
    case VT_DISPATCH:
    case VT_UNKNOWN: given = V_UNKNOWN(v); break;
    case VT_DISPATCH | VT_BYREF:
    case VT_UNKNOWN | VT_BYREF: given = *V_UNKNOWNREF(v); break;
    default: return DISP_E_TYPEMISMATCH;
    }
    if (!given) return S_OK;
    if (FAILED(given->QueryInterface(iid, reinterpret_cast<void **>(object))) || !*object) {
        *object = nullptr;
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// Stores a value converted to a typed variable's type through its
// reference, releasing what the variable held. value is taken over.
void StoreThroughReference(VARIANT *reference, VARIANT *value) {
    const VARTYPE type = V_VT(reference) & VT_TYPEMASK;
    switch (type) {
    case VT_BSTR:
        SysFreeString(*V_BSTRREF(reference));
        *V_BSTRREF(reference) = V_BSTR(value);
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown *old = *V_UNKNOWNREF(reference);
        *V_UNKNOWNREF(reference) = V_UNKNOWN(value);
        if (old) old->Release();
        break;
    }
    case VT_DECIMAL: *V_DECIMALREF(reference) = V_DECIMAL(value); break;
    default: memcpy(V_BYREF(reference), &V_UI1(value), static_cast<size_t>(ScalarSize(type))); break;
    }
    VariantInit(value);
}

// ---- answers ----

// DISP_E_EXCEPTION with the description, the source and the code: in
// EXCEPINFO when the caller gave one, else as the thread's error
// information.
HRESULT Raise(EXCEPINFO *excepInfo, const wchar_t *source, HRESULT code, const wchar_t *description) {
    if (excepInfo) {
        memset(excepInfo, 0, sizeof *excepInfo);
        excepInfo->scode = code;
        excepInfo->bstrSource = SysAllocString(source);
        excepInfo->bstrDescription = SysAllocString(description);
        return DISP_E_EXCEPTION;
    }
    DispatchErrorInfo(source, GUID_NULL, description);
    return DISP_E_EXCEPTION;
}

// A refusal of one argument, as DISP_E_EXCEPTION with what is wrong.
HRESULT RaiseArgument(EXCEPINFO *excepInfo, const wchar_t *source, HRESULT code, const Param &p, const wchar_t *what) {
    wchar_t text[200];
    _snwprintf(text, 200, L"The argument %ls %ls", p.name, what);
    text[199] = L'\0';
    return Raise(excepInfo, source, code, text);
}

// What a refused reference check answers.
HRESULT RefuseValue(HRESULT check, EXCEPINFO *excepInfo, const wchar_t *source, const Param &p) {
    switch (check) {
    case E_POINTER: return RaiseArgument(excepInfo, source, E_POINTER, p, L"holds a null reference");
    case E_INVALIDARG:
        return RaiseArgument(excepInfo, source, E_INVALIDARG, p,
                             L"holds a reference to a reference, or nests arrays and references more than 32 levels deep");
    default: return DISP_E_BADVARTYPE;
    }
}

// The member's failure as DISP_E_EXCEPTION: its error information, or a
// description made from the code when it set none.
HRESULT MemberFailed(EXCEPINFO *excepInfo, const wchar_t *source, const Member &m, HRESULT code) {
    IErrorInfo *info = nullptr;
    BSTR description = nullptr, from = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetDescription(&description);
        info->GetSource(&from);
        info->Release();
    }
    wchar_t text[400];
    if (description && description[0]) {
        _snwprintf(text, 400, L"%ls", description);
    } else {
        wchar_t system[300] = L"";
        if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            static_cast<DWORD>(code), 0, system, 300, nullptr))
            system[0] = L'\0';
        for (size_t n = wcslen(system); n > 0 && (system[n - 1] == L'\n' || system[n - 1] == L'\r'); --n)
            system[n - 1] = L'\0';
        if (system[0]) _snwprintf(text, 400, L"%ls failed: %ls", m.name, system);
        else _snwprintf(text, 400, L"%ls failed with error 0x%08X", m.name, static_cast<unsigned>(code));
    }
    text[399] = L'\0';
    const HRESULT hr = Raise(excepInfo, from && from[0] ? from : source, code, text);
    SysFreeString(description);
    SysFreeString(from);
    return hr;
}

// ---- the call ----

// Everything one call made, released on every path by Release.
struct Call {
    UINT argument[kMaxParams];      // index in rgvarg of each parameter's argument, or kNoArgument
    VARIANT held[kMaxParams];       // converted values and output copies, owned
    IUnknown *objects[kMaxParams];  // interface arguments, owned
    VARIANT pushed[kMaxParams];     // what the member is called with (owns nothing)
    VARIANTARG *pushedAt[kMaxParams];
    VARTYPE pushedType[kMaxParams];
    VARIANT *output[kMaxParams];  // a caller's Variant an output goes to, and its bytes before the call
    VARIANT before[kMaxParams];
    bool typedOutput[kMaxParams];  // the output goes through a reference to a typed variable
    VARIANT retval;                // the member's result, in its declared form
};

void ReleaseCall(Call &c, UINT params) {
    for (UINT j = 0; j < params; ++j) {
        VariantClear(&c.held[j]);
        if (c.objects[j]) c.objects[j]->Release();
    }
}

const Member *FindMember(const DispatchInterface *d, DISPID id, WORD flags) {
    for (const Member &m : d->members) {
        if (m.id != id) continue;
        if (((flags & DISPATCH_METHOD) && m.kind == INVOKE_FUNC) ||
            ((flags & DISPATCH_PROPERTYGET) && m.kind == INVOKE_PROPERTYGET) ||
            ((flags & DISPATCH_PROPERTYPUT) && m.kind == INVOKE_PROPERTYPUT) ||
            ((flags & DISPATCH_PROPERTYPUTREF) && m.kind == INVOKE_PROPERTYPUTREF))
            return &m;
    }
    return nullptr;
}

bool FlagsKnown(WORD flags) {
    const WORD kinds = DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    const WORD puts = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    if ((flags & ~kinds) || !(flags & kinds)) return false;
    return !((flags & puts) && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)));
}

// Steps 5 and 6: which argument each parameter has. S_OK, or the refusal.
HRESULT PlaceArguments(const Member &m, const DISPPARAMS *params, Call &c, UINT *argErr) {
    const bool put = (m.kind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
    if (params->cArgs > m.params) return DISP_E_BADPARAMCOUNT;
    const UINT positional = params->cArgs - params->cNamedArgs;
    const UINT named = put ? m.params - 1 : m.params;  // parameters a name or a position may give
    for (UINT j = 0; j < m.params; ++j) c.argument[j] = kNoArgument;
    for (UINT j = 0; j < positional && j < named; ++j) c.argument[j] = params->cArgs - 1 - j;
    for (UINT i = 0; i < params->cNamedArgs; ++i) {
        const DISPID d = params->rgdispidNamedArgs[i];
        UINT j = kNoArgument;
        if (d == DISPID_PROPERTYPUT) {
            if (put) j = m.params - 1;
        } else if (d >= 0 && static_cast<UINT>(d) < named) {
            j = static_cast<UINT>(d);
        }
        if (j == kNoArgument || c.argument[j] != kNoArgument) {
            if (argErr) *argErr = i;
            return DISP_E_PARAMNOTFOUND;
        }
        c.argument[j] = i;
    }
    if (put && c.argument[m.params - 1] == kNoArgument) return DISP_E_PARAMNOTOPTIONAL;
    if (positional > named) return DISP_E_BADPARAMCOUNT;
    return S_OK;
}

// Step 7 for parameter j: the argument checked and converted into what
// the member is called with. S_OK, or the refusal.
HRESULT PrepareArgument(const Member &m, UINT j, const DISPPARAMS *params, Call &c, const wchar_t *source,
                        EXCEPINFO *excepInfo) {
    const Param &p = m.param[j];
    const UINT at = c.argument[j];
    VARIANT *given = at == kNoArgument ? nullptr : &params->rgvarg[at];
    VARIANT &pushed = c.pushed[j];
    VariantInit(&pushed);
    c.pushedAt[j] = &pushed;
    if (!given || LeftOut(given)) {
        if (!p.optional) {
            if (given) return RaiseArgument(excepInfo, source, DISP_E_PARAMNOTOPTIONAL, p, L"is required");
            // Not given at all: too few arguments by position, or a
            // required one not named.
            const bool named = params->cNamedArgs > ((m.kind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) ? 1u : 0u);
            return named ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
        }
        if (p.hasDefault) {
            given = const_cast<VARIANT *>(&p.defaultValue);
        } else {
            // Left out: a Variant says so; a typed parameter without a
            // default (which type libraries do not make) gets zero or null.
            switch (p.kind) {
            case ParamKind::Value:
                c.held[j] = Missing();
                pushed = c.held[j];
                c.pushedType[j] = VT_VARIANT;
                break;
            case ParamKind::Output:
                c.held[j] = Missing();
                V_VT(&pushed) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(&pushed) = &c.held[j];
                c.pushedType[j] = VT_BYREF | VT_VARIANT;
                break;
            case ParamKind::Scalar: {
                VARIANT empty;
                VariantInit(&empty);
                const HRESULT hr = VariantChangeType(&c.held[j], &empty, 0, p.vt);
                if (FAILED(hr)) return hr;
                pushed = c.held[j];
                c.pushedType[j] = p.vt;
                break;
            }
            case ParamKind::Interface:
                V_VT(&pushed) = VT_UNKNOWN;
                c.pushedType[j] = VT_UNKNOWN;
                break;
            }
            return S_OK;
        }
    }

    Walk walk;
    HRESULT hr = CheckValueAt(given, 0, walk);
    if (FAILED(hr)) return RefuseValue(hr, excepInfo, source, p);

    switch (p.kind) {
    case ParamKind::Value:
        pushed = *given;  // passed as received: the member reads it, never frees it
        c.pushedType[j] = VT_VARIANT;
        return S_OK;
    case ParamKind::Output: {
        VARIANT *target = nullptr;
        const VARTYPE vt = V_VT(given);
        if (vt == (VT_VARIANT | VT_BYREF)) {
            target = V_VARIANTREF(given);  // the caller's Variant receives the output
            c.output[j] = target;
            c.before[j] = *target;
        } else if (vt & VT_BYREF) {
            // A typed variable: the member writes a Variant of its own,
            // which then goes back converted to the variable's type.
            if (vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
            hr = VariantCopyInd(&c.held[j], given);
            if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
            target = &c.held[j];
            c.typedOutput[j] = true;
            c.before[j] = c.held[j];  // unchanged by the member: nothing goes back
        } else {
            // A value is no variable: what the member writes is dropped.
            hr = VariantCopy(&c.held[j], given);
            if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
            target = &c.held[j];
        }
        V_VT(&pushed) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&pushed) = target;
        c.pushedType[j] = VT_BYREF | VT_VARIANT;
        return S_OK;
    }
    case ParamKind::Scalar:
        hr = ToScalar(given, p.vt, &c.held[j]);
        if (FAILED(hr)) return hr;
        pushed = c.held[j];  // BSTRs stay the call's, freed afterwards
        c.pushedType[j] = p.vt;
        return S_OK;
    case ParamKind::Interface:
        hr = ToInterface(given, p.iid, &c.objects[j]);
        if (FAILED(hr)) return hr;
        V_VT(&pushed) = VT_UNKNOWN;
        V_UNKNOWN(&pushed) = c.objects[j];
        c.pushedType[j] = VT_UNKNOWN;
        return S_OK;
    }
    return E_UNEXPECTED;
}

// Where the member stores its result: the retval's storage in c.retval.
void PrepareRetval(const Member &m, Call &c, UINT n) {
    memset(&c.retval, 0, sizeof c.retval);
    VARIANT &pushed = c.pushed[n];
    VariantInit(&pushed);
    V_VT(&pushed) = VT_BYREF | VT_VARIANT;
    // Every form's storage starts at the value union, but a DECIMAL's,
    // which is the whole VARIANT (the Variant form too).
    V_BYREF(&pushed) = (m.ret == ReturnKind::Variant || (m.ret == ReturnKind::Scalar && m.retVt == VT_DECIMAL))
                           ? static_cast<void *>(&c.retval)
                           : static_cast<void *>(&V_UI1(&c.retval));
    c.pushedAt[n] = &pushed;
    c.pushedType[n] = VT_BYREF | VT_VARIANT;
}

// The member's result as a VARIANT of its own; S_OK or E_OUTOFMEMORY.
HRESULT TakeRetval(const Member &m, Call &c, VARIANT *value) {
    VariantInit(value);
    switch (m.ret) {
    case ReturnKind::None: return S_OK;
    case ReturnKind::Variant: *value = c.retval; break;
    case ReturnKind::Scalar:
        *value = c.retval;
        V_VT(value) = m.retVt;
        break;
    case ReturnKind::Interface: {
        IUnknown *object = V_UNKNOWN(&c.retval);
        if (!object) {
            V_VT(value) = m.retVt;
            break;
        }
        const HRESULT hr = object->QueryInterface(m.retVt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                                  reinterpret_cast<void **>(&V_UNKNOWN(value)));
        object->Release();
        if (FAILED(hr)) {
            VariantInit(value);
            return hr;
        }
        V_VT(value) = m.retVt;
        break;
    }
    }
    memset(&c.retval, 0, sizeof c.retval);
    return S_OK;
}

// What a failed member may still have stored as its result.
void DropRetval(const Member &m, Call &c) {
    VARIANT value;
    if (m.ret != ReturnKind::None && SUCCEEDED(TakeRetval(m, c, &value))) VariantClear(&value);
}

// What an output received, converted for a typed variable of the type.
HRESULT ForTypedVariable(const VARIANT *received, VARTYPE type, VARIANT *out) {
    if (type != VT_DISPATCH && type != VT_UNKNOWN) return ToScalar(received, type, out);
    IUnknown *object = nullptr;
    const HRESULT hr = ToInterface(received, type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object);
    if (FAILED(hr)) return hr;
    V_VT(out) = type;
    V_UNKNOWN(out) = object;
    return S_OK;
}

// After a successful member: typed outputs written back (all or none),
// then what the caller's Variants received made readable. S_OK or the
// refusal.
HRESULT DeliverOutputs(const Member &m, const DISPPARAMS *params, Call &c, const wchar_t *source,
                       EXCEPINFO *excepInfo, UINT *argErr) {
    VARIANT converted[kMaxParams];
    for (UINT j = 0; j < m.params; ++j) VariantInit(&converted[j]);
    HRESULT hr = S_OK;
    UINT failed = 0;
    for (UINT j = 0; j < m.params && SUCCEEDED(hr); ++j) {
        if (!c.typedOutput[j] || memcmp(&c.held[j], &c.before[j], sizeof(VARIANT)) == 0) continue;
        const VARTYPE type = V_VT(&params->rgvarg[c.argument[j]]) & VT_TYPEMASK;
        Walk walk;
        hr = CheckValueAt(&c.held[j], 0, walk);
        if (SUCCEEDED(hr)) hr = ForTypedVariable(&c.held[j], type, &converted[j]);
        else hr = DISP_E_TYPEMISMATCH;
        failed = j;
    }
    if (FAILED(hr)) {
        for (UINT j = 0; j < m.params; ++j) VariantClear(&converted[j]);
        if (argErr) *argErr = c.argument[failed];
        return hr;
    }
    for (UINT j = 0; j < m.params; ++j)
        if (V_VT(&converted[j]) != VT_EMPTY) StoreThroughReference(&params->rgvarg[c.argument[j]], &converted[j]);
    // The caller's Variants the member wrote: what they received is made
    // readable; the ones it left as they were are not touched.
    for (UINT j = 0; j < m.params; ++j) {
        VARIANT *target = c.output[j];
        if (!target || memcmp(target, &c.before[j], sizeof *target) == 0) continue;
        bool again = false;  // the same variable given for two outputs
        for (UINT k = 0; k < j; ++k) again = again || c.output[k] == target;
        if (again) continue;
        if (FAILED(DispatchReadable(target))) {
            if (argErr) *argErr = c.argument[j];
            return RaiseArgument(excepInfo, source, E_OUTOFMEMORY, m.param[j],
                                 L"received a value too large or too deeply nested to hand out");
        }
    }
    return S_OK;
}

}  // namespace

// ---- the interface ----

HRESULT DispatchInterfaceLoad(ITypeInfo *info, DispatchInterface **loaded) {
    *loaded = nullptr;
    if (!info) return E_INVALIDARG;
    TYPEATTR *attr = nullptr;
    HRESULT hr = info->GetTypeAttr(&attr);
    if (FAILED(hr)) return hr;
    DispatchInterface *d = new (std::nothrow) DispatchInterface();
    if (!d) {
        info->ReleaseTypeAttr(attr);
        return E_OUTOFMEMORY;
    }
    d->info = info;
    info->AddRef();
    const WORD functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    try {
        d->members.reserve(functions);
        for (UINT i = 0; i < functions; ++i) {
            FUNCDESC *f = nullptr;
            if (FAILED(info->GetFuncDesc(i, &f))) continue;
            if (!(f->wFuncFlags & FUNCFLAG_FRESTRICTED)) {
                d->members.emplace_back();
                LearnMember(info, f, &d->members.back());
            }
            info->ReleaseFuncDesc(f);
        }
    } catch (const std::bad_alloc &) {
        DispatchInterfaceFree(d);
        return E_OUTOFMEMORY;
    }
    *loaded = d;
    return S_OK;
}

void DispatchInterfaceFree(DispatchInterface *loaded) {
    if (!loaded) return;
    for (Member &m : loaded->members)
        for (UINT j = 0; j < m.params; ++j) VariantClear(&m.param[j].defaultValue);
    loaded->info->Release();
    delete loaded;
}

ITypeInfo *DispatchInterfaceTypeInfo(const DispatchInterface *loaded) { return loaded->info; }

HRESULT DispatchGetIDsOfNames(const DispatchInterface *loaded, REFIID iid, LPOLESTR *names, UINT count, DISPID *ids) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (!names || !ids) return E_INVALIDARG;
    bool complete = true;
    for (UINT i = 0; i < count; ++i) complete = complete && names[i];
    if (!complete) {
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    return loaded->info->GetIDsOfNames(names, count, ids);
}

void DispatchErrorInfo(const wchar_t *source, REFIID iid, const wchar_t *description) {
    ICreateErrorInfo *created = nullptr;
    if (FAILED(CreateErrorInfo(&created))) return;
    created->SetDescription(const_cast<LPOLESTR>(description));
    created->SetSource(const_cast<LPOLESTR>(source));
    created->SetGUID(iid);
    IErrorInfo *info = nullptr;
    if (SUCCEEDED(created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void **>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    created->Release();
}

HRESULT DispatchCheckValue(const VARIANT *value) {
    if (!value) return E_POINTER;
    Walk walk;
    return CheckValueAt(value, 0, walk);
}

HRESULT DispatchToScalar(const VARIANT *value, VARTYPE type, VARIANT *out) {
    VariantInit(out);
    if (!value) return E_POINTER;
    Walk walk;
    const HRESULT hr = CheckValueAt(value, 0, walk);
    if (FAILED(hr)) return hr;
    if (!ScalarSize(type)) return DISP_E_TYPEMISMATCH;
    return ToScalar(value, type, out);
}

HRESULT DispatchReadable(VARIANT *value) {
    long long budget = kMaxReadableElements;
    const HRESULT hr = ReadableAt(value, 0, &budget);
    if (FAILED(hr)) {
        if (!(V_VT(value) & VT_BYREF) && VariantTypeAllowed(V_VT(value))) VariantClear(value);
        VariantInit(value);
    }
    return hr;
}

HRESULT DispatchInvoke(const DispatchInterface *loaded, void *object, const wchar_t *source, DISPID id, REFIID iid,
                       WORD flags, DISPPARAMS *params, VARIANT *result, EXCEPINFO *excepInfo, UINT *argErr) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;                        // 1
    if (!params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||  // 2
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    if (!FlagsKnown(flags)) return E_INVALIDARG;  // 3
    const Member *found = FindMember(loaded, id, flags);
    if (!found) return DISP_E_MEMBERNOTFOUND;  // 4
    const Member &m = *found;
    if (!m.supported) return E_NOTIMPL;

    Call c;
    memset(&c, 0, sizeof c);
    HRESULT hr = PlaceArguments(m, params, c, argErr);  // 5, 6
    for (UINT j = 0; j < m.params && SUCCEEDED(hr); ++j) {  // 7
        hr = PrepareArgument(m, j, params, c, source, excepInfo);
        if (FAILED(hr) && argErr && c.argument[j] != kNoArgument) *argErr = c.argument[j];
    }
    if (FAILED(hr)) {
        ReleaseCall(c, m.params);
        return hr;
    }

    UINT pushed = m.params;
    if (m.ret != ReturnKind::None) PrepareRetval(m, c, pushed++);
    VARIANT returned;
    VariantInit(&returned);
    SetErrorInfo(0, nullptr);  // what the member sets is its own
    hr = DispCallFunc(object, m.vtableOffset, m.callconv, VT_ERROR, pushed, c.pushedType, c.pushedAt, &returned);
    if (SUCCEEDED(hr)) hr = V_ERROR(&returned);
    else SetErrorInfo(0, nullptr);
    if (FAILED(hr)) {
        DropRetval(m, c);
        ReleaseCall(c, m.params);
        return MemberFailed(excepInfo, source, m, hr);
    }

    VARIANT value;
    hr = TakeRetval(m, c, &value);
    if (SUCCEEDED(hr)) hr = DeliverOutputs(m, params, c, source, excepInfo, argErr);
    if (SUCCEEDED(hr) && FAILED(DispatchReadable(&value)))
        hr = Raise(excepInfo, source, E_OUTOFMEMORY, L"The result is too large or too deeply nested to hand out");
    ReleaseCall(c, m.params);
    if (FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    if (result) *result = value;
    else VariantClear(&value);
    return S_OK;
}
