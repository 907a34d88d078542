// A late-bound client of corvexdemo.dll, as scripts and other servers call
// it: the component loaded from the program's folder without registration
// (DllGetClassObject), members called through IDispatch by name, results
// rendered as text, the checks of what a script can read, and objects of
// "other servers" (one whose default value is itself, one that always
// fails, one with a plain value) that count their references. Shared by the
// component's tests and its robustness run.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

// The component's module, loaded once from the program's folder.
HMODULE ComponentModule();
// A new object of the class through DllGetClassObject (one reference, the
// caller's), or null.
IDispatch *NewComponentObject(REFCLSID clsid);
// The component's live COM objects (its own count).
long ComponentLiveObjects();

// The DISPID of a member, or DISPID_UNKNOWN.
DISPID MemberId(IDispatch *object, const wchar_t *name);

// What one Invoke answered.
struct Answer {
    HRESULT hr = E_UNEXPECTED;
    UINT argErr = 0xFFFFFFFFu;  // as the call left it
    std::wstring description;  // DISP_E_EXCEPTION: EXCEPINFO's description
    std::wstring source;
    HRESULT scode = 0;
    WORD wCode = 0;
};

// Invoke by name with arguments given first to last (they are passed last
// first, as Invoke wants them) and, for a put, the value last, named
// DISPID_PROPERTYPUT. The result goes to *result (may be null); EXCEPINFO's
// strings are taken into the answer and freed.
Answer CallMember(IDispatch *object, const wchar_t *name, WORD flags, std::vector<VARIANT> args, VARIANT *result);

// A value as text: "Double 1", "String \"a\"", "Array(1 To 2) {Long 1, Long 2}"
// (rows separated by "; " for two dimensions), "Object", "Nothing", "Empty".
std::wstring Render(const VARIANT &v);

// Whether a script can read the value: no reference anywhere, every array
// an array of Variants, no type VBScript lacks (signed bytes, unsigned 16-,
// 32- and 64-bit integers, machine integers, 64-bit integers, records).
// Answers what is wrong, or an empty text.
std::string Unreadable(const VARIANT &v);

// The object a property get answers (a new reference), or null.
IDispatch *PropertyObject(IDispatch *object, const wchar_t *name, std::vector<VARIANT> args = {});

// VARIANT makers.
VARIANT Number(double d);
VARIANT Long(LONG n);
VARIANT Text(const wchar_t *s);  // a new BSTR, the VARIANT's
VARIANT Omitted();
VARIANT ByRef(VARIANT *target);  // VT_VARIANT|VT_BYREF
VARIANT Object(IDispatch *object);  // takes a new reference
// A one-dimensional array of Variants, bounds 0 .. n-1, owning copies of
// the elements given (the elements given are cleared).
VARIANT VariantArray(std::vector<VARIANT> elements);

// An object of another server: IDispatch with one member, its default
// value (DISPID_VALUE, a property get). Lives on the stack or in a
// container of the test; counts its references (starting at 1, the
// owner's) and never deletes itself.
class ForeignObject : public IDispatch {
public:
    enum class Kind {
        Valued,       // the default value is a number
        SelfValued,   // the default value is the object itself
        AlwaysFails,  // every call fails
    };
    explicit ForeignObject(Kind kind, double value = 0) : kind_(kind), value_(value) {}
    ForeignObject(const ForeignObject &) = delete;
    ForeignObject &operator=(const ForeignObject &) = delete;
    ULONG refs() const { return refs_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                     EXCEPINFO *excepInfo, UINT *argErr) override;

private:
    Kind kind_;
    double value_;
    volatile LONG refs_ = 1;
};
