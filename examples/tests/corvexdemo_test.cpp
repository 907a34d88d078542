// corvexdemo.dll in-process, without registration (its class objects taken
// from DllGetClassObject): the options object read by varcon by vtable
// position, COM errors carrying the host's message, what scripts receive,
// the sheet's Range as varcon's Range clients see it, the object count and
// calls from several threads. Host arrays are counted around every test.
#include "childprocess.h"
#include "hosttest.h"
#include "varcon.h"

#include "corvexdemo.h"
#include "corvexsheet.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const HRESULT kHostError = static_cast<HRESULT>(0x80040301);

typedef HRESULT(STDAPICALLTYPE *GetClassObject)(REFCLSID, REFIID, void **);
typedef HRESULT(STDAPICALLTYPE *CanUnloadNow)(void);

HMODULE Component() {
    static HMODULE module = LoadLibraryA((TestFolder() + "corvexdemo.dll").c_str());
    return module;
}

template <class I>
I *Create(REFCLSID clsid, REFIID iid) {
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void *>(GetProcAddress(Component(), "DllGetClassObject")));
    IClassFactory *factory = nullptr;
    if (!get || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory)))) return nullptr;
    I *object = nullptr;
    factory->CreateInstance(nullptr, iid, reinterpret_cast<void **>(&object));
    factory->Release();
    return object;
}

LONG LiveObjects(IDemo *demo) {
    LONG count = -1;
    demo->get_LiveObjects(&count);
    return count;
}

std::wstring Text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// The thread's error information: "description|source".
std::wstring ErrorInfoText() {
    IErrorInfo *info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return L"(none)";
    BSTR description = nullptr, source = nullptr;
    info->GetDescription(&description);
    info->GetSource(&source);
    std::wstring text = Text(description) + L"|" + Text(source);
    SysFreeString(description);
    SysFreeString(source);
    info->Release();
    return text;
}

class InProcess : public HostLeakCheck {
protected:
    void SetUp() override {
        HostLeakCheck::SetUp();
        CoInitialize(nullptr);
        ASSERT_NE(Component(), nullptr) << "corvexdemo.dll does not load";
        demo_ = Create<IDemo>(CLSID_Demo, IID_IDemo);
        ASSERT_NE(demo_, nullptr);
        ASSERT_EQ(LiveObjects(demo_), 1) << "objects left over from an earlier test";
    }
    void TearDown() override {
        if (demo_) {
            EXPECT_EQ(LiveObjects(demo_), 1) << "objects of the test still alive";
            demo_->Release();
        }
        CoUninitialize();
        HostLeakCheck::TearDown();
    }
    IDemo *demo_ = nullptr;
};

TEST_F(InProcess, OptionsObjectIsReadByPositionByTheConversionLibrary) {
    IConversionOptions *options = Create<IConversionOptions>(CLSID_Options, IID_IConversionOptions);
    ASSERT_NE(options, nullptr);
    IArrayOptions *a = nullptr;
    IDataOptions *d = nullptr;
    ASSERT_EQ(options->get_ArrayOptions(&a), S_OK);
    ASSERT_EQ(options->get_DataOptions(&d), S_OK);
    EXPECT_EQ(a->put_InputRegroup(REGROUP_SPLIT), S_OK);
    EXPECT_EQ(a->put_InputRegroupDepth(3), S_OK);
    EXPECT_EQ(a->put_OutputRegroup(REGROUP_JOIN), S_OK);
    EXPECT_EQ(a->put_OutputRegroupDepth(4), S_OK);
    EXPECT_EQ(a->put_FitRange(1), S_OK);  // any non-zero value is True
    EXPECT_EQ(a->put_ReverseDims(VARIANT_TRUE), S_OK);
    EXPECT_EQ(d->put_TargetClass(kaUINT16_CLASS), S_OK);
    EXPECT_EQ(d->put_DateForm(1), S_OK);
    EXPECT_EQ(a->put_InputRegroup(3), E_INVALIDARG);
    EXPECT_EQ(ErrorInfoText(), L"InputRegroup must be 0 (none), 1 (join) or 2 (split)|Corvex.Options");
    EXPECT_EQ(d->put_TargetClass(kaSTRUCT_CLASS), E_INVALIDARG);

    ConversionFlags flags;
    zrtInitConversionFlags(&flags)->reverseDepth = 7;
    ASSERT_EQ(zrtGetConversionFlags(options, &flags), S_OK);
    EXPECT_EQ(flags.inputRegroup, REGROUP_SPLIT);
    EXPECT_EQ(flags.inputRegroupDepth, 3);
    EXPECT_EQ(flags.outputRegroup, REGROUP_JOIN);
    EXPECT_EQ(flags.outputRegroupDepth, 4);
    EXPECT_EQ(flags.fitRange, 1);
    EXPECT_EQ(flags.reverseDims, 1);
    EXPECT_EQ(flags.reverseDepth, 0);
    EXPECT_EQ(flags.targetClass, kaUINT16_CLASS);
    EXPECT_EQ(flags.dateForm, 1);

    // Parts shared with another options object, and refused replacements.
    IConversionOptions *other = Create<IConversionOptions>(CLSID_Options, IID_IConversionOptions);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->putref_ArrayOptions(a), S_OK);
    EXPECT_EQ(other->putref_DataOptions(nullptr), E_INVALIDARG);
    EXPECT_EQ(other->putref_DataOptions(reinterpret_cast<IDataOptions *>(a)), E_INVALIDARG);
    zrtInitConversionFlags(&flags);
    ASSERT_EQ(zrtGetConversionFlags(other, &flags), S_OK);
    EXPECT_EQ(flags.outputRegroupDepth, 4);
    EXPECT_EQ(flags.targetClass, 0);
    EXPECT_EQ(LiveObjects(demo_), 1 + 3 + 2);  // the other's own array options are gone
    other->Release();
    a->Release();
    d->Release();
    options->Release();
}

TEST_F(InProcess, HostErrorsBecomeComErrorsWithTheHostMessageAndTheProgId) {
    ISupportErrorInfo *support = nullptr;
    ASSERT_EQ(demo_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void **>(&support)), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDemo), S_OK);
    support->Release();

    // Through the vtable: the failure and the error information.
    VARIANT value, omitted, result;
    VariantInit(&value);
    VariantInit(&result);
    V_VT(&omitted) = VT_ERROR;
    V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
    V_VT(&value) = VT_UNKNOWN;
    V_UNKNOWN(&value) = demo_;
    EXPECT_EQ(demo_->Convert(value, omitted, &result), kHostError);
    EXPECT_EQ(V_VT(&result), VT_EMPTY);
    EXPECT_EQ(ErrorInfoText(), L"Data conversion error: Unsupported VARIANT type|Corvex.Demo");
    V_VT(&value) = VT_I8;
    V_I8(&value) = 5;
    EXPECT_EQ(demo_->Convert(value, omitted, &result), kHostError);
    EXPECT_EQ(ErrorInfoText(), L"Data conversion error: Unsupported VARIANT type|Corvex.Demo");

    // Through IDispatch, as scripts call: DISP_E_EXCEPTION with the same.
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"Window");
    ASSERT_EQ(demo_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    VARIANT args[2];
    V_VT(&args[0]) = VT_R8;  // Attenuation (arguments are passed last first)
    V_R8(&args[0]) = 50;
    V_VT(&args[1]) = VT_BSTR;  // Length
    V_BSTR(&args[1]) = SysAllocString(L"64");
    DISPPARAMS params = {args, nullptr, 2, 0};
    EXCEPINFO exception = {};
    EXPECT_EQ(demo_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(Text(exception.bstrDescription), L"Input arguments must be double-precision scalars.");
    EXPECT_EQ(Text(exception.bstrSource), L"Corvex.Demo");
    EXPECT_EQ(exception.scode, kHostError);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    VariantClear(&args[1]);

    // A description of what does not convert: the same error, no text.
    BSTR text = nullptr;
    V_VT(&value) = VT_UNKNOWN;
    V_UNKNOWN(&value) = demo_;
    EXPECT_EQ(demo_->DescribeArray(value, omitted, &text), kHostError);
    EXPECT_EQ(ErrorInfoText(), L"Data conversion error: Unsupported VARIANT type|Corvex.Demo");
    EXPECT_EQ(text, nullptr);
}

// Runs work(t) on threads t = 0 .. count - 1 at once, each in the
// multithreaded apartment; answers what each counted as failed.
std::vector<int> FailuresOnThreads(int count, const std::function<int(int)> &work) {
    std::vector<int> failures(count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            failures[t] = work(t);
            CoUninitialize();
        });
    }
    for (std::thread &thread : threads) thread.join();
    return failures;
}

// The text of a description through the vtable ("(failed)" when the call
// fails).
std::wstring Described(IDemo *demo, const VARIANT &value) {
    BSTR text = nullptr;
    if (FAILED(demo->Describe(value, &text))) return L"(failed)";
    std::wstring described = Text(text);
    SysFreeString(text);
    return described;
}

// An object whose Value is a description made by the component: a dump that
// reads it calls Describe again on the same thread, inside its own dump.
// Its type information is a sheet Range's, which the dump asks for first.
class DescribingObject : public IDispatch {
public:
    DescribingObject(IDemo *demo, IDispatch *typed) : demo_(demo), typed_(typed) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
        *out = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo **info) override {
        return typed_->GetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override {
        if (count != 1 || wcscmp(names[0], L"Value") != 0) return DISP_E_UNKNOWNNAME;
        ids[0] = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *, VARIANT *result,
                                     EXCEPINFO *, UINT *) override {
        if (id != 0 || !(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
        VARIANT seven;
        V_VT(&seven) = VT_I4;
        V_I4(&seven) = 7;
        VariantInit(result);
        V_VT(result) = VT_BSTR;
        return demo_->Describe(seven, &V_BSTR(result));
    }
    ULONG refs() const { return refs_; }

private:
    IDemo *demo_;
    IDispatch *typed_;
    ULONG refs_ = 1;
};

TEST_F(InProcess, DescriptionsAreCollectedForEachCallOnItsOwnThread) {
    // 64-bit values formatted as the dumps mean them; Windows line ends.
    VARIANT value;
    V_VT(&value) = VT_CY;
    V_CY(&value).int64 = 5000000000LL;
    EXPECT_EQ(Described(demo_, value), L"Type: VT_CY\r\nData: 5000000000");
    V_VT(&value) = VT_I8;
    EXPECT_EQ(Described(demo_, value), L"Type: Unsupported type\r\nData: <null>");

    // A description longer than the component hands out (16 MB) ends with
    // a line that says so, after the last whole line that fitted.
    SAFEARRAYBOUND bound = {2000000, 0};
    V_VT(&value) = VT_ARRAY | VT_I4;
    V_ARRAY(&value) = SafeArrayCreate(VT_I4, 1, &bound);
    const std::wstring cut = Described(demo_, value);
    VariantClear(&value);
    EXPECT_LE(cut.size(), (16u << 20) * 2);
    const size_t last = cut.rfind(L"\r\n");
    ASSERT_NE(last, std::wstring::npos);
    EXPECT_EQ(cut.substr(last), L"\r\n<description cut short>");
    const size_t before = cut.rfind(L"\r\n", last - 1);
    EXPECT_EQ(cut.substr(last - 3, 3), L"= 0") << cut.substr(before, last - before);

    // A description made while another is being made, on the same thread:
    // each call keeps its own text.
    ISheet *sheet = Create<ISheet>(CLSID_Sheet, IID_ISheet);
    ASSERT_NE(sheet, nullptr);
    IDispatch *range = nullptr;
    ASSERT_EQ(sheet->get_Cells(1, 1, &range), S_OK);
    DescribingObject object(demo_, range);
    V_VT(&value) = VT_DISPATCH;
    V_DISPATCH(&value) = &object;
    EXPECT_EQ(Described(demo_, value),
              L"Type: VT_DISPATCH\r\nGUID: {00020846-0000-0000-C000-000000000046}\r\n"
              L"\tType: VT_BSTR\r\n\tData: Type: VT_I4\r\nData: 7");
    EXPECT_EQ(object.refs(), 1u);
    range->Release();
    sheet->Release();

    // Several threads describing at once.
    const std::vector<int> failures = FailuresOnThreads(4, [&](int t) {
        int failed = 0;
        for (int round = 0; round < 300; ++round) {
            VARIANT n;
            V_VT(&n) = VT_I4;
            V_I4(&n) = t * 1000 + round;
            if (Described(demo_, n) != L"Type: VT_I4\r\nData: " + std::to_wstring(t * 1000 + round)) ++failed;
        }
        return failed;
    });
    for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST_F(InProcess, ListsAndDatesWorkOnCopiesAndRefuseReferencesToNothing) {
    VARIANT omitted;
    V_VT(&omitted) = VT_ERROR;
    V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
    VARIANT one, two, list;
    V_VT(&one) = VT_I4;
    V_I4(&one) = 1;
    V_VT(&two) = VT_BSTR;
    V_BSTR(&two) = SysAllocString(L"two");
    VariantInit(&list);
    ASSERT_EQ(demo_->Pack(one, omitted, two, omitted, omitted, omitted, &list), S_OK);
    ASSERT_EQ(V_VT(&list), VT_ARRAY | VT_VARIANT);

    // A missing output pointer is an output left out, not the last one.
    VARIANT y;
    VariantInit(&y);
    LONG next = -1;
    ASSERT_EQ(demo_->Unpack(list, 0, nullptr, &y, nullptr, nullptr, &next), S_OK);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(V_VT(&y), VT_I4);
    EXPECT_EQ(V_I4(&y), 1);

    // ToDates converts a copy: the caller's double stays a day number.
    double day = 730486.0;
    VARIANT byReference, date;
    V_VT(&byReference) = VT_R8 | VT_BYREF;
    V_R8REF(&byReference) = &day;
    VariantInit(&date);
    ASSERT_EQ(demo_->ToDates(byReference, &date), S_OK);
    EXPECT_EQ(V_VT(&date), VT_DATE);
    EXPECT_EQ(V_DATE(&date), 36526.0);
    EXPECT_EQ(day, 730486.0);

    // A reference to nothing is refused, with the error's description.
    VARIANT nothing;
    V_VT(&nothing) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&nothing) = nullptr;
    VariantInit(&date);
    EXPECT_EQ(demo_->ToDates(nothing, &date), E_POINTER);
    EXPECT_EQ(ErrorInfoText(), L"The value cannot be copied|Corvex.Demo");
    EXPECT_EQ(V_VT(&date), VT_EMPTY);
    EXPECT_EQ(demo_->Unpack(nothing, 0, &y, nullptr, nullptr, nullptr, &next), E_POINTER);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(V_I4(&y), 1);

    // So are what the platform's copy cannot copy soundly: a record without
    // record information (its failed copy would keep the result's stale
    // bytes as a record) and an array behind a reference under a type no
    // VARIANT may have (its copy could not be cleared).
    unsigned char record[16] = {0};
    VARIANT odd;
    memset(&odd, 0, sizeof odd);
    V_VT(&odd) = VT_RECORD | VT_BYREF;
    V_BYREF(&odd) = record;
    memset(&date, 0xCD, sizeof date);
    EXPECT_TRUE(FAILED(demo_->ToDates(odd, &date)));
    EXPECT_EQ(V_VT(&date), VT_EMPTY);
    SAFEARRAYBOUND bound = {2, 1};
    SAFEARRAY *held = SafeArrayCreate(VT_I4, 1, &bound);
    V_VT(&odd) = VT_NULL | VT_ARRAY | VT_BYREF;
    V_ARRAYREF(&odd) = &held;
    EXPECT_EQ(demo_->ToDates(odd, &date), DISP_E_BADVARTYPE);
    EXPECT_EQ(V_VT(&date), VT_EMPTY);
    SafeArrayDestroy(held);

    VariantClear(&list);
    VariantClear(&two);
}

// A SAFEARRAY of the type and values, bounds 1..rows and 1..columns.
VARIANT TypedArray(VARTYPE type, int rows, int columns, const std::vector<double> &values) {
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 1}, {static_cast<ULONG>(columns), 1}};
    VARIANT v;
    V_VT(&v) = VT_ARRAY | type;
    V_ARRAY(&v) = SafeArrayCreate(type, 2, bounds);
    for (int i = 0; i < rows * columns; ++i) {
        LONG index[2] = {i % rows + 1, i / rows + 1};
        VARIANT element, converted;
        V_VT(&element) = VT_R8;
        V_R8(&element) = values[i];
        VariantInit(&converted);
        VariantChangeType(&converted, &element, 0, type);
        SafeArrayPutElement(V_ARRAY(&v), index, &V_I4(&converted));
    }
    return v;
}

TEST_F(InProcess, ScriptsReceiveArraysOfVariantsOfTypesTheyKnow) {
    struct Case {
        VARTYPE in;
        VARTYPE out;
    };
    // Element types VBScript lacks are widened; the others are kept.
    const Case cases[] = {{VT_R8, VT_R8}, {VT_I2, VT_I2}, {VT_UI1, VT_UI1}, {VT_I1, VT_I2},
                          {VT_UI2, VT_I4}, {VT_UI4, VT_R8}, {VT_R4, VT_R4}, {VT_I4, VT_I4}};
    VARIANT omitted;
    V_VT(&omitted) = VT_ERROR;
    V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        VARIANT in = TypedArray(c.in, 2, 3, {1, 2, 3, 4, 5, 100});
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(demo_->Convert(in, omitted, &out), S_OK);
        ASSERT_EQ(V_VT(&out), VT_ARRAY | VT_VARIANT);
        ASSERT_EQ(SafeArrayGetDim(V_ARRAY(&out)), 2u);
        LONG lower = 0, upper = 0;
        SafeArrayGetUBound(V_ARRAY(&out), 1, &upper);
        SafeArrayGetLBound(V_ARRAY(&out), 1, &lower);
        EXPECT_EQ(lower, 1);
        EXPECT_EQ(upper, 2);
        SafeArrayGetUBound(V_ARRAY(&out), 2, &upper);
        EXPECT_EQ(upper, 3);
        for (int i = 0; i < 6; ++i) {
            LONG index[2] = {i % 2 + 1, i / 2 + 1};
            VARIANT element;
            VariantInit(&element);
            ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&out), index, &element), S_OK);
            EXPECT_EQ(V_VT(&element), c.out);
            VariantChangeType(&element, &element, 0, VT_R8);
            EXPECT_EQ(V_R8(&element), i == 5 ? 100.0 : i + 1.0);
        }
        VariantClear(&out);
        VariantClear(&in);
    }
    // A scalar of an unsigned type, widened too.
    VARIANT in, out;
    V_VT(&in) = VT_UI4;
    V_UI4(&in) = 4000000000u;
    VariantInit(&out);
    ASSERT_EQ(demo_->Convert(in, omitted, &out), S_OK);
    EXPECT_EQ(V_VT(&out), VT_R8);
    EXPECT_EQ(V_R8(&out), 4e9);
}

TEST_F(InProcess, SheetRangesAreRangesToTheConversionLibrary) {
    ISheet *sheet = Create<ISheet>(CLSID_Sheet, IID_ISheet);
    ASSERT_NE(sheet, nullptr);
    BSTR address = SysAllocString(L"B2:C4");
    IDispatch *range = nullptr;
    ASSERT_EQ(sheet->get_Range(address, &range), S_OK);
    SysFreeString(address);

    // Its type information names the spreadsheet's Range interface.
    ITypeInfo *info = nullptr;
    ASSERT_EQ(range->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR *attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID_Range));
    info->ReleaseTypeAttr(attr);
    info->Release();

    // Count is looked up on the Range and invoked on what Rows answers.
    DISPID rowsId = 0, countId = 0;
    LPOLESTR rows = const_cast<LPOLESTR>(L"Rows"), count = const_cast<LPOLESTR>(L"Count");
    ASSERT_EQ(range->GetIDsOfNames(IID_NULL, &rows, 1, LOCALE_USER_DEFAULT, &rowsId), S_OK);
    ASSERT_EQ(range->GetIDsOfNames(IID_NULL, &count, 1, LOCALE_USER_DEFAULT, &countId), S_OK);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT rowsObject, n;
    VariantInit(&rowsObject);
    VariantInit(&n);
    ASSERT_EQ(range->Invoke(rowsId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &rowsObject, nullptr,
                            nullptr),
              S_OK);
    ASSERT_EQ(V_VT(&rowsObject), VT_DISPATCH);
    ASSERT_EQ(V_DISPATCH(&rowsObject)->Invoke(countId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &n,
                                              nullptr, nullptr),
              S_OK);
    EXPECT_EQ(V_VT(&n), VT_I4);
    EXPECT_EQ(V_I4(&n), 3);
    VariantClear(&rowsObject);

    // Writing a 2-by-4 array with fitRange resizes the Range held in the
    // VARIANT; the old reference is released, the new one is the VARIANT's.
    kaArray *array = kaCreateDoubleMatrix(2, 4, kaREAL);
    for (int i = 0; i < 8; ++i) kaGetPr(array)[i] = i + 1;
    VARIANT target;
    V_VT(&target) = VT_DISPATCH;
    V_DISPATCH(&target) = range;
    range->AddRef();
    ConversionFlags flags;
    zrtInitConversionFlags(&flags)->fitRange = 1;
    EXPECT_FALSE(RaisedBy([&] { zrtkaArray2Variant(array, &target, &flags); }));
    kaDestroyArray(array);
    ASSERT_EQ(V_VT(&target), VT_DISPATCH);
    Range *resized = nullptr;
    ASSERT_EQ(V_DISPATCH(&target)->QueryInterface(IID_Range, reinterpret_cast<void **>(&resized)), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(resized->get_Address(&text), S_OK);
    EXPECT_EQ(Text(text), L"$B$2:$E$3");
    SysFreeString(text);
    resized->Release();
    VariantClear(&target);
    ASSERT_EQ(sheet->get_Text(&text), S_OK);
    EXPECT_EQ(Text(text), L"  | B | C | D | E\r\n--+---+---+---+---\r\n2 | 1 | 3 | 5 | 7\r\n3 | 2 | 4 | 6 | 8");
    SysFreeString(text);
    range->Release();
    sheet->Release();
}

TEST_F(InProcess, ModuleCanUnloadOnlyWhenNothingLivesAndComesBack) {
    auto canUnload = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void *>(GetProcAddress(Component(), "DllCanUnloadNow")));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);  // the fixture's Demo lives
    demo_->Release();
    demo_ = nullptr;
    EXPECT_EQ(canUnload(), S_OK);  // releases the type libraries and the plug-in
    demo_ = Create<IDemo>(CLSID_Demo, IID_IDemo);
    ASSERT_NE(demo_, nullptr);
    VARIANT length, attenuation, result;
    V_VT(&length) = VT_I4;
    V_I4(&length) = 3;
    V_VT(&attenuation) = VT_I4;
    V_I4(&attenuation) = 40;
    VariantInit(&result);
    EXPECT_EQ(demo_->Window(length, attenuation, &result), S_OK);  // the plug-in loads again
    EXPECT_EQ(V_VT(&result), VT_ARRAY | VT_VARIANT);
    VariantClear(&result);
}

TEST_F(InProcess, ServesSeveralThreadsAtOnce) {
    ISheet *sheet = Create<ISheet>(CLSID_Sheet, IID_ISheet);
    ASSERT_NE(sheet, nullptr);
    const std::vector<int> failures = FailuresOnThreads(4, [&](int t) {
        int failed = 0;
        for (int round = 0; round < 200; ++round) {
            IDispatch *cell = nullptr;
            if (FAILED(sheet->get_Cells(round + 1, t + 1, &cell))) {
                ++failed;
                continue;
            }
            VARIANT value, omitted, result;
            V_VT(&value) = VT_R8;
            V_R8(&value) = t * 1000 + round;
            V_VT(&omitted) = VT_ERROR;
            V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
            VARIANT target;
            V_VT(&target) = VT_DISPATCH;
            V_DISPATCH(&target) = cell;
            IDispatch *written = nullptr;
            if (demo_->WriteRange(value, target, omitted, &written) != S_OK) ++failed;
            if (written) written->Release();
            VariantInit(&result);
            if (demo_->ReadRange(target, omitted, &result) != S_OK || V_VT(&result) != VT_R8 ||
                V_R8(&result) != t * 1000 + round)
                ++failed;
            VariantClear(&result);
            cell->Release();
            // A failing call on the way, whose host error is trapped on this thread.
            V_VT(&value) = VT_UNKNOWN;
            V_UNKNOWN(&value) = nullptr;
            if (demo_->Convert(value, omitted, &result) != kHostError) ++failed;
        }
        return failed;
    });
    for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    BSTR text = nullptr;
    ASSERT_EQ(sheet->get_Text(&text), S_OK);
    EXPECT_NE(Text(text).find(L"200 | 199 | 1199 | 2199 | 3199"), std::wstring::npos);
    SysFreeString(text);
    sheet->Release();
}

}  // namespace
