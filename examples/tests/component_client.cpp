/*
 * Calls corvexdemo.dll without registration: the DLL is loaded from the program's folder, class
 * objects come from its DllGetClassObject, and members are called by name through GetIDsOfNames
 * and Invoke. The VARIANT makers build arguments that CallMember takes over and clears. Render and
 * Unreadable inspect results, recursing into arrays. ForeignObject implements IDispatch with one
 * default-value member whose behaviour is set by its Kind, and it counts references without ever
 * deleting itself.
 */
#include "component_client.h"

#include <stdio.h>
#include <string.h>

namespace {

typedef HRESULT(STDAPICALLTYPE *GetClassObject)(REFCLSID, REFIID, void **);

// The folder of the running program, with a trailing backslash.
std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const size_t slash = folder.find_last_of('\\');
    // A path without a backslash gives an empty folder, so the DLL is then asked for by bare name.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// {A2456F6C-C65B-427C-884E-50C24CFDAA30}, Corvex.Demo
const CLSID kDemo = {0xA2456F6C, 0xC65B, 0x427C, {0x88, 0x4E, 0x50, 0xC2, 0x4C, 0xFD, 0xAA, 0x30}};

const wchar_t *TypeName(VARTYPE vt) {
    struct Name {
        VARTYPE vt;
        const wchar_t *name;
    };
    static const Name kNames[] = {
        {VT_EMPTY, L"Empty"},   {VT_NULL, L"Null"},       {VT_I2, L"Integer"},  {VT_I4, L"Long"},
        {VT_R4, L"Single"},     {VT_R8, L"Double"},       {VT_CY, L"Currency"}, {VT_DATE, L"Date"},
        {VT_BSTR, L"String"},   {VT_DISPATCH, L"Object"}, {VT_ERROR, L"Error"}, {VT_BOOL, L"Boolean"},
        {VT_UNKNOWN, L"Unknown"}, {VT_DECIMAL, L"Decimal"}, {VT_UI1, L"Byte"},
    };
    // A type not in the table answers null, which Render shows as "Type" and its number.
    for (const Name &n : kNames)
        if (n.vt == vt) return n.name;
    return nullptr;
}

void RenderArray(SAFEARRAY *a, std::wstring &out) {
    const UINT dims = SafeArrayGetDim(a);
    // Only the bounds of the first two dimensions are kept. The defaults 0 and -1 mean zero
    // elements when a bound query fails.
    LONG lower[2] = {0, 0}, upper[2] = {-1, -1};
    out += L"Array(";
    for (UINT d = 1; d <= dims; ++d) {
        LONG l = 0, u = -1;
        SafeArrayGetLBound(a, d, &l);
        SafeArrayGetUBound(a, d, &u);
        if (d <= 2) {
            lower[d - 1] = l;
            upper[d - 1] = u;
        }
        out += (d > 1 ? L", " : L"") + std::to_wstring(l) + L" To " + std::to_wstring(u);
    }
    out += L") {";
    // For one dimension, columns is 1 and r walks the elements. For two dimensions, a 2-by-2 array
    // a, b / c, d traces to "a, b; c, d": ", " goes before each later column and "; " before each
    // later row.
    if (dims == 1 || dims == 2) {
        const LONG rows = upper[0] - lower[0] + 1, columns = dims == 2 ? upper[1] - lower[1] + 1 : 1;
        for (LONG r = 0; r < rows; ++r) {
            for (LONG c = 0; c < columns; ++c) {
                LONG index[2] = {lower[0] + r, lower[1] + c};
                VARIANT element;
                VariantInit(&element);
                // An element that cannot be read adds nothing, not even its separator.
                if (SUCCEEDED(SafeArrayGetElement(a, index, &element))) {
                    if (dims == 2 && c > 0) out += L", ";
                    if (dims == 1 && r > 0) out += L", ";
                    if (dims == 2 && c == 0 && r > 0) out += L"; ";
                    out += Render(element);
                }
                VariantClear(&element);
            }
        }
    } else {
        // Three or more dimensions show their bounds only.
        out += L"...";
    }
    out += L"}";
}

}  // namespace

HMODULE ComponentModule() {
    // The function-local static loads the DLL once, on the first call, and never frees it. A
    // failed load stays null and is not retried.
    static HMODULE module = LoadLibraryA((ProgramFolder() + "corvexdemo.dll").c_str());
    return module;
}

IDispatch *NewComponentObject(REFCLSID clsid) {
    auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void *>(GetProcAddress(ComponentModule(), "DllGetClassObject")));
    IClassFactory *factory = nullptr;
    if (!get || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory)))) return nullptr;
    IDispatch *object = nullptr;
    // object stays null if CreateInstance fails, and the caller then receives null.
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void **>(&object));
    factory->Release();
    return object;
}

long ComponentLiveObjects() {
    IDispatch *demo = NewComponentObject(kDemo);
    if (!demo) return -1;
    VARIANT count;
    VariantInit(&count);
    const Answer a = CallMember(demo, L"LiveObjects", DISPATCH_PROPERTYGET, {}, &count);
    demo->Release();
    // The count includes the Demo object made here only to ask, hence the -1. A failed call also
    // answers -1.
    return a.hr == S_OK && V_VT(&count) == VT_I4 ? V_I4(&count) - 1 : -1;
}

DISPID MemberId(IDispatch *object, const wchar_t *name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return DISPID_UNKNOWN;
    return id;
}

Answer CallMember(IDispatch *object, const wchar_t *name, WORD flags, std::vector<VARIANT> args, VARIANT *result) {
    Answer a;
    // Invoke wants arguments last first. The reversed copies are bitwise and share the resources
    // of args, which are cleared once after the call.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    const bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // For a put, the last argument given is first in reversed, and it alone is named
    // DISPID_PROPERTYPUT, as a property put requires.
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), isPut ? &put : nullptr,
                         static_cast<UINT>(reversed.size()), isPut ? 1u : 0u};
    EXCEPINFO exception;
    memset(&exception, 0, sizeof exception);
    // An unknown name is still invoked as DISPID_UNKNOWN, so hr carries the object's own refusal.
    a.hr = object->Invoke(MemberId(object, name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception,
                          &a.argErr);
    if (exception.bstrDescription) a.description.assign(exception.bstrDescription, SysStringLen(exception.bstrDescription));
    if (exception.bstrSource) a.source.assign(exception.bstrSource, SysStringLen(exception.bstrSource));
    a.scode = exception.scode;
    a.wCode = exception.wCode;
    // SysFreeString ignores null, so all three strings are freed whether or not Invoke filled
    // them.
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    // The call owns its arguments. The caller must not clear or reuse the VARIANTs it passed.
    for (VARIANT &v : args) VariantClear(&v);
    return a;
}

IDispatch *PropertyObject(IDispatch *object, const wchar_t *name, std::vector<VARIANT> args) {
    if (!object) return nullptr;
    VARIANT r;
    VariantInit(&r);
    CallMember(object, name, DISPATCH_PROPERTYGET, std::move(args), &r);
    // The reference held by r passes to the caller unchanged. Any other result is cleared, and
    // null is answered.
    if (V_VT(&r) == VT_DISPATCH) return V_DISPATCH(&r);
    VariantClear(&r);
    return nullptr;
}

std::wstring Render(const VARIANT &v) {
    const VARTYPE vt = V_VT(&v);
    if (vt & VT_BYREF) return L"(a reference)";
    if (vt & VT_ARRAY) {
        std::wstring out;
        if (V_ARRAY(&v)) RenderArray(V_ARRAY(&v), out);
        else out = L"Array()";
        return out;
    }
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return V_UNKNOWN(&v) ? L"Object" : L"Nothing";
    const wchar_t *name = TypeName(vt);
    if (!name) return L"Type " + std::to_wstring(vt);
    if (vt == VT_EMPTY || vt == VT_NULL) return name;
    // NaN is the only value unequal to itself, so it is named before any conversion to text.
    if (vt == VT_R8 && V_R8(&v) != V_R8(&v)) return L"Double NaN";
    VARIANT text;
    VariantInit(&text);
    std::wstring shown = name;
    // The conversion uses a fixed locale rather than the user's. If it fails, only the type name
    // is shown.
    if (SUCCEEDED(VariantChangeTypeEx(&text, const_cast<VARIANT *>(&v), 0x409, 0, VT_BSTR))) {
        const std::wstring value(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
        // Only strings are quoted: Text(L"a") renders as String "a", and Long(2) as Long 2.
        shown += vt == VT_BSTR ? L" \"" + value + L"\"" : L" " + value;
    }
    VariantClear(&text);
    return shown;
}

std::string Unreadable(const VARIANT &v) {
    const VARTYPE vt = V_VT(&v);
    char what[64];
    if (vt & VT_BYREF) {
        snprintf(what, sizeof what, "a reference (type %04x)", vt);
        return what;
    }
    if (vt & VT_ARRAY) {
        // Only arrays of Variants pass. Another element type is named in hex, so VT_ARRAY|VT_I4
        // shows as 2003.
        if (vt != (VT_ARRAY | VT_VARIANT)) {
            snprintf(what, sizeof what, "an array of type %04x", vt);
            return what;
        }
        SAFEARRAY *a = V_ARRAY(&v);
        if (!a) return std::string();
        VARIANT *elements = nullptr;
        if (FAILED(SafeArrayAccessData(a, reinterpret_cast<void **>(&elements)))) return "an array without data";
        long long n = 1;
        // The element count is the product of every dimension's cElements: 2-by-3 gives n = 6,
        // scanned as one flat block.
        for (USHORT d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
        std::string why;
        // The scan stops at the first unreadable element. The data is unlocked before answering
        // either way.
        for (long long i = 0; i < n && why.empty(); ++i) why = Unreadable(elements[i]);
        SafeArrayUnaccessData(a);
        return why;
    }
    switch (vt) {
    // These types are reported by their decimal number. Every other scalar counts as readable.
    case VT_I1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_INT: case VT_I8: case VT_UI8: case VT_RECORD:
        snprintf(what, sizeof what, "a value of type %u", vt);
        return what;
    default: return std::string();
    }
}

// The makers set only vt and the value, without VariantInit.
VARIANT Number(double d) {
    VARIANT v;
    V_VT(&v) = VT_R8;
    V_R8(&v) = d;
    return v;
}

VARIANT Long(LONG n) {
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = n;
    return v;
}

VARIANT Text(const wchar_t *s) {
    VARIANT v;
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(s);
    return v;
}

VARIANT Omitted() {
    VARIANT v;
    V_VT(&v) = VT_ERROR;
    V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
    return v;
}

VARIANT ByRef(VARIANT *target) {
    VARIANT v;
    V_VT(&v) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&v) = target;
    return v;
}

VARIANT Object(IDispatch *object) {
    VARIANT v;
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = object;
    // The VARIANT holds its own reference, which is given back when the VARIANT is cleared.
    if (object) object->AddRef();
    return v;
}

VARIANT VariantArray(std::vector<VARIANT> elements) {
    SAFEARRAYBOUND bound = {static_cast<ULONG>(elements.size()), 0};
    VARIANT v;
    V_VT(&v) = VT_ARRAY | VT_VARIANT;
    // SafeArrayPutElement stores a copy, so each given element is cleared after it. The array
    // belongs to the VARIANT.
    V_ARRAY(&v) = SafeArrayCreate(VT_VARIANT, 1, &bound);
    for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
        SafeArrayPutElement(V_ARRAY(&v), &i, &elements[i]);
        VariantClear(&elements[i]);
    }
    return v;
}

// ---- objects of other servers ----

HRESULT STDMETHODCALLTYPE ForeignObject::QueryInterface(REFIID iid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *out = static_cast<IDispatch *>(this);
    AddRef();
    return S_OK;
}
ULONG STDMETHODCALLTYPE ForeignObject::AddRef() { return InterlockedIncrement(&refs_); }
// Release only counts down and never deletes, because the test owns the object's storage.
ULONG STDMETHODCALLTYPE ForeignObject::Release() { return InterlockedDecrement(&refs_); }

HRESULT STDMETHODCALLTYPE ForeignObject::GetTypeInfoCount(UINT *count) {
    if (!count) return E_POINTER;
    *count = 0;
    return kind_ == Kind::AlwaysFails ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE ForeignObject::GetTypeInfo(UINT, LCID, ITypeInfo **info) {
    if (info) *info = nullptr;
    return kind_ == Kind::AlwaysFails ? E_FAIL : DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE ForeignObject::GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
    // Every id is set to DISPID_UNKNOWN first, so no id is left unset on failure.
    for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (kind_ == Kind::AlwaysFails) return E_FAIL;
    // Only the one name Value is known, in any letter case, as DISPID_VALUE.
    if (count == 1 && names && names[0] && _wcsicmp(names[0], L"Value") == 0) {
        ids[0] = DISPID_VALUE;
        return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT STDMETHODCALLTYPE ForeignObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *, VARIANT *result,
                                                EXCEPINFO *, UINT *) {
    if (kind_ == Kind::AlwaysFails) return E_FAIL;
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    // A get without a result pointer succeeds and produces nothing.
    if (!result) return S_OK;
    VariantInit(result);
    if (kind_ == Kind::SelfValued) {
        V_VT(result) = VT_DISPATCH;
        // The object answers itself with a new reference, so following default values always
        // returns the same object.
        V_DISPATCH(result) = this;
        AddRef();
    } else {
        V_VT(result) = VT_R8;
        V_R8(result) = value_;
    }
    return S_OK;
}
