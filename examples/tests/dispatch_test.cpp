// The component's IDispatch (its dispatch layer) as a hostile but legal
// client meets it: each check in its order with its answer, null
// references anywhere in an argument, wrong counts, types, flags and names,
// objects of other servers, and what comes back. Task-allocator blocks
// (strings, arrays) are counted by the malloc spy with the platform's
// string cache off, host arrays by the host's count, and references by the
// component's object count and the foreign objects' own.
#include "component_client.h"
#include "hosttest.h"
#include "mallocspy.h"

#include "corvexdemo.h"
#include "corvexsheet.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const DISPID kWindow = 4, kPack = 7, kUnpack = 8, kConvert = 1;

// What one raw Invoke answered, with the EXCEPINFO contract checked: it is
// filled only with DISP_E_EXCEPTION, and then with a description and
// exactly one of wCode and scode.
struct Raw {
    HRESULT hr;
    UINT argErr;
    HRESULT scode;
    std::wstring description;
};

const UINT kUnset = 0xDEADBEEFu;

Raw InvokeRaw(IDispatch *object, DISPID id, WORD flags, DISPPARAMS *params, VARIANT *result = nullptr,
              REFIID iid = IID_NULL) {
    EXCEPINFO e;
    memset(&e, 0xAB, sizeof e);
    Raw r = {E_UNEXPECTED, kUnset, 0, L""};
    r.hr = object->Invoke(id, iid, LOCALE_USER_DEFAULT, flags, params, result, &e, &r.argErr);
    EXPECT_TRUE(r.hr == S_OK || FAILED(r.hr)) << std::hex << r.hr;
    if (r.hr != DISP_E_EXCEPTION) {
        EXCEPINFO untouched;
        memset(&untouched, 0xAB, sizeof untouched);
        EXPECT_EQ(memcmp(&e, &untouched, sizeof e), 0) << "EXCEPINFO written with " << std::hex << r.hr;
        return r;
    }
    EXPECT_NE(e.bstrDescription, nullptr);
    EXPECT_TRUE((e.wCode == 0) != (e.scode == 0)) << "wCode " << e.wCode << ", scode " << std::hex << e.scode;
    if (e.bstrDescription) r.description.assign(e.bstrDescription, SysStringLen(e.bstrDescription));
    r.scode = e.scode;
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrHelpFile);
    return r;
}

// Arguments given first to last, as DISPPARAMS wants them (last first).
struct Params {
    std::vector<VARIANT> args;
    std::vector<DISPID> names;
    DISPPARAMS p;
    Params(std::vector<VARIANT> firstToLast, std::vector<DISPID> named = {})
        : args(firstToLast.rbegin(), firstToLast.rend()), names(std::move(named)) {
        p = {args.empty() ? nullptr : args.data(), names.empty() ? nullptr : names.data(),
             static_cast<UINT>(args.size()), static_cast<UINT>(names.size())};
    }
    ~Params() {
        for (VARIANT &v : args) VariantClear(&v);
    }
    DISPPARAMS *operator&() { return &p; }
};

VARIANT Typed(VARTYPE vt, void *reference) {
    VARIANT v;
    V_VT(&v) = vt;
    V_BYREF(&v) = reference;
    return v;
}

class Dispatch : public HostLeakCheck {
protected:
    static void SetUpTestSuite() {
        // What the component and the platform load once (type libraries,
        // what the dispatch layer learns, the plug-in) before anything is
        // counted.
        CoInitialize(nullptr);
        IDispatch *demo = NewComponentObject(CLSID_Demo), *sheet = NewComponentObject(CLSID_Sheet),
                  *options = NewComponentObject(CLSID_Options);
        VARIANT r;
        VariantInit(&r);
        CallMember(demo, L"Window", DISPATCH_METHOD, {Long(3), Long(40)}, &r);
        VariantClear(&r);
        CallMember(sheet, L"Range", DISPATCH_PROPERTYGET, {Text(L"A1")}, &r);
        if (V_VT(&r) == VT_DISPATCH) CallMember(V_DISPATCH(&r), L"Value", DISPATCH_PROPERTYGET, {}, nullptr);
        VariantClear(&r);
        CallMember(options, L"ArrayOptions", DISPATCH_PROPERTYGET, {}, &r);
        if (V_VT(&r) == VT_DISPATCH) CallMember(V_DISPATCH(&r), L"FitRange", DISPATCH_PROPERTYGET, {}, nullptr);
        VariantClear(&r);
        CallMember(options, L"DataOptions", DISPATCH_PROPERTYGET, {}, &r);
        if (V_VT(&r) == VT_DISPATCH) CallMember(V_DISPATCH(&r), L"DateForm", DISPATCH_PROPERTYGET, {}, nullptr);
        VariantClear(&r);
        demo->Release();
        sheet->Release();
        options->Release();
        CoUninitialize();
    }
    void SetUp() override {
        HostLeakCheck::SetUp();
        CoInitialize(nullptr);
        ASSERT_EQ(MallocSpy::Instance().Register(), S_OK);
        ASSERT_TRUE(MallocSpy::Instance().BstrCacheIsOff()) << "run with OANOCACHE=1";
        objects_ = ComponentLiveObjects();
        demo_ = NewComponentObject(CLSID_Demo);
        sheet_ = NewComponentObject(CLSID_Sheet);
        ASSERT_NE(demo_, nullptr);
        ASSERT_NE(sheet_, nullptr);
        blocks_ = MallocSpy::Instance().LiveBlocks();
    }
    void TearDown() override {
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(MallocSpy::Instance().LiveBlocks(), blocks_) << "task-allocator blocks leaked";
        if (demo_) demo_->Release();
        if (sheet_) sheet_->Release();
        EXPECT_EQ(ComponentLiveObjects(), objects_) << "objects leaked";
        MallocSpy::Instance().Revoke();
        CoUninitialize();
        HostLeakCheck::TearDown();
    }
    // A Range of the sheet ("A1:B2" style address).
    IDispatch *RangeAt(const wchar_t *address) {
        VARIANT r;
        VariantInit(&r);
        CallMember(sheet_, L"Range", DISPATCH_PROPERTYGET, {Text(address)}, &r);
        return V_VT(&r) == VT_DISPATCH ? V_DISPATCH(&r) : nullptr;
    }
    std::wstring SheetText() {
        VARIANT r;
        VariantInit(&r);
        CallMember(sheet_, L"Text", DISPATCH_PROPERTYGET, {}, &r);
        const std::wstring text = Render(r);
        VariantClear(&r);
        return text;
    }

    IDispatch *demo_ = nullptr;
    IDispatch *sheet_ = nullptr;
    long objects_ = 0;
    long blocks_ = 0;
};

// Each check of the dispatch layer, in order, with what its refusal answers.
TEST_F(Dispatch, RefusalsComeInTheirOrderWithTheirAnswers) {
    IDispatch *range = RangeAt(L"A1");
    ASSERT_NE(range, nullptr);
    ForeignObject selfValued(ForeignObject::Kind::SelfValued), failing(ForeignObject::Kind::AlwaysFails),
        valued(ForeignObject::Kind::Valued, 2);
    VARIANT inner = Long(1);
    VARIANT toInner = ByRef(&inner);
    VARIANT record;
    memset(&record, 0, sizeof record);
    V_VT(&record) = VT_RECORD;
    IDispatch *options = NewComponentObject(CLSID_Options);

    struct Case {
        const char *name;
        IDispatch *object;
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        std::vector<DISPID> named;
        HRESULT hr;
        UINT argErr;  // kUnset: not named
        HRESULT scode;
        const wchar_t *description;
    };
    std::vector<Case> cases = {
        {"1 riid not IID_NULL", demo_, kConvert, DISPATCH_METHOD, {Long(1)}, {}, DISP_E_UNKNOWNINTERFACE, kUnset, 0, L""},
        {"3 flags naming no kind", demo_, kConvert, 0, {Long(1)}, {}, E_INVALIDARG, kUnset, 0, L""},
        {"3 flags beyond the kinds", demo_, kConvert, DISPATCH_METHOD | 0x10, {Long(1)}, {}, E_INVALIDARG, kUnset, 0, L""},
        {"3 a put and a get", range, 0, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYGET, {Long(1)}, {DISPID_PROPERTYPUT},
         E_INVALIDARG, kUnset, 0, L""},
        {"4 unknown DISPID", demo_, 999, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, kUnset, 0, L""},
        {"4 a method put", demo_, kConvert, DISPATCH_PROPERTYPUT, {Long(1)}, {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND, kUnset, 0, L""},
        {"4 a read-only property put", demo_, 100, DISPATCH_PROPERTYPUT, {Long(1)}, {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND, kUnset, 0, L""},
        {"5 too many", demo_, kWindow, DISPATCH_METHOD, {Long(3), Long(40), Long(1)}, {}, DISP_E_BADPARAMCOUNT, kUnset, 0, L""},
        {"6 put without DISPID_PROPERTYPUT", range, 0, DISPATCH_PROPERTYPUT, {Long(1)}, {}, DISP_E_PARAMNOTOPTIONAL,
         kUnset, 0, L""},
        {"6 unknown name", demo_, kWindow, DISPATCH_METHOD, {Long(3), Long(40)}, {7}, DISP_E_PARAMNOTFOUND, 0, 0, L""},
        {"6 DISPID_PROPERTYPUT on a method", demo_, kWindow, DISPATCH_METHOD, {Long(3), Long(40)},
         {DISPID_PROPERTYPUT}, DISP_E_PARAMNOTFOUND, 0, 0, L""},
        {"6 a name twice", demo_, kWindow, DISPATCH_METHOD, {Long(3), Long(40)}, {1, 1}, DISP_E_PARAMNOTFOUND, 1, 0, L""},
        {"6 named and by position", demo_, kWindow, DISPATCH_METHOD, {Long(3), Long(40)}, {0}, DISP_E_PARAMNOTFOUND, 0,
         0, L""},
        {"7a too few", demo_, kWindow, DISPATCH_METHOD, {Long(3)}, {}, DISP_E_BADPARAMCOUNT, kUnset, 0, L""},
        {"7a left out", demo_, kWindow, DISPATCH_METHOD, {Omitted(), Long(40)}, {}, DISP_E_EXCEPTION, 1,
         DISP_E_PARAMNOTOPTIONAL, L"The argument Length is required"},
        {"7b a null reference", demo_, kWindow, DISPATCH_METHOD, {Long(3), Typed(VT_R8 | VT_BYREF, nullptr)}, {},
         DISP_E_EXCEPTION, 0, E_POINTER, L"The argument Attenuation holds a null reference"},
        {"7b a reference to a reference", demo_, kConvert, DISPATCH_METHOD, {ByRef(&toInner)}, {}, DISP_E_EXCEPTION, 0,
         E_INVALIDARG,
         L"The argument Value holds a reference to a reference, or nests arrays and references more than 32 levels deep"},
        {"7b a record", demo_, kConvert, DISPATCH_METHOD, {Long(1), ByRef(&record)}, {}, DISP_E_BADVARTYPE, 0, 0, L""},
        {"7c text for a number", demo_, kUnpack, DISPATCH_METHOD, {Long(1), Text(L"x")}, {}, DISP_E_TYPEMISMATCH, 0, 0, L""},
        {"7c out of range", sheet_, 2, DISPATCH_PROPERTYGET, {Number(1e10), Long(1)}, {}, DISP_E_OVERFLOW, 1, 0, L""},
        {"7c an object whose default value is itself", demo_, kUnpack, DISPATCH_METHOD,
         {Long(1), Object(&selfValued)}, {}, DISP_E_TYPEMISMATCH, 0, 0, L""},
        {"7c an object that always fails", demo_, kUnpack, DISPATCH_METHOD, {Long(1), Object(&failing)}, {},
         DISP_E_TYPEMISMATCH, 0, 0, L""},
        {"7c an object without the interface", options, 1, DISPATCH_PROPERTYPUTREF, {Object(demo_)},
         {DISPID_PROPERTYPUT}, DISP_E_TYPEMISMATCH, 0, 0, L""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Params params(c.args, c.named);
        const Raw r = InvokeRaw(c.object, c.id, c.flags, &params, nullptr,
                                strncmp(c.name, "1 ", 2) == 0 ? IID_IDispatch : IID_NULL);
        EXPECT_EQ(r.hr, c.hr) << std::hex << r.hr;
        EXPECT_EQ(r.argErr, c.argErr);
        if (c.hr == DISP_E_EXCEPTION) {
            EXPECT_EQ(r.scode, c.scode) << std::hex << r.scode;
            EXPECT_EQ(r.description, c.description);
        }
    }
    // The shapes of DISPPARAMS (check 2).
    VARIANT one = Long(1);
    DISPID named = 0;
    DISPPARAMS noArray = {nullptr, nullptr, 1, 0}, moreNamed = {&one, &named, 1, 2}, noNames = {&one, nullptr, 1, 1};
    EXPECT_EQ(InvokeRaw(demo_, kConvert, DISPATCH_METHOD, nullptr).hr, E_INVALIDARG);
    EXPECT_EQ(InvokeRaw(demo_, kConvert, DISPATCH_METHOD, &noArray).hr, E_INVALIDARG);
    EXPECT_EQ(InvokeRaw(demo_, kConvert, DISPATCH_METHOD, &moreNamed).hr, E_INVALIDARG);
    EXPECT_EQ(InvokeRaw(demo_, kConvert, DISPATCH_METHOD, &noNames).hr, E_INVALIDARG);

    // GetIDsOfNames looks at its pointers first.
    DISPID ids[2] = {0, 0};
    LPOLESTR names[2] = {const_cast<LPOLESTR>(L"Window"), nullptr};
    EXPECT_EQ(demo_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(demo_->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_INVALIDARG);
    EXPECT_EQ(demo_->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(demo_->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);

    // What is accepted: a name for a parameter, an object with a value.
    VARIANT result;
    VariantInit(&result);
    {
        Params byName({Long(3), Long(40)}, {1});  // Attenuation named, Length by position
        EXPECT_EQ(InvokeRaw(demo_, kWindow, DISPATCH_METHOD, &byName, &result).hr, S_OK);
        EXPECT_EQ(Render(result).substr(0, 26), L"Array(1 To 3, 1 To 1) {Dou");
        VariantClear(&result);
        Params start({VariantArray({Long(10), Long(20), Long(30)}), Object(&valued), ByRef(&result)});
        EXPECT_EQ(InvokeRaw(demo_, kUnpack, DISPATCH_METHOD, &start).hr, S_OK);
        EXPECT_EQ(Render(result), L"Long 30");
        VariantClear(&result);
    }
    for (ForeignObject *o : {&selfValued, &failing, &valued}) EXPECT_EQ(o->refs(), 1u);
    options->Release();
    range->Release();
}

// A null result, EXCEPINFO or puArgErr is allowed; without EXCEPINFO the
// description is the thread's error information.
TEST_F(Dispatch, NullResultExcepInfoAndArgErrArePointersAllowed) {
    Params convert({VariantArray({Text(L"a"), Long(2)})});
    EXPECT_EQ(demo_->Invoke(kConvert, IID_NULL, 0, DISPATCH_METHOD, &convert, nullptr, nullptr, nullptr), S_OK);
    Params left({Omitted(), Long(40)});
    EXPECT_EQ(demo_->Invoke(kWindow, IID_NULL, 0, DISPATCH_METHOD, &left, nullptr, nullptr, nullptr), DISP_E_EXCEPTION);
    IErrorInfo *info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_STREQ(description, L"The argument Length is required");
    SysFreeString(description);
    info->Release();
    Params typed({Long(1), Text(L"x")});
    EXPECT_EQ(demo_->Invoke(kUnpack, IID_NULL, 0, DISPATCH_METHOD, &typed, nullptr, nullptr, nullptr), DISP_E_TYPEMISMATCH);
}

// Range.Value put and Range.Resize with a null by-reference pointer at the
// top, behind a VT_VARIANT|VT_BYREF, or as an array element: refused before
// anything reads through it, the sheet unchanged.
TEST_F(Dispatch, RangeValuePutAndResizeRefuseNullReferencesAnywhere) {
    IDispatch *range = RangeAt(L"A1:B2");
    ASSERT_NE(range, nullptr);
    CallMember(range, L"Value", DISPATCH_PROPERTYPUT, {Long(7)}, nullptr);
    const std::wstring before = SheetText();
    VARIANT nullInside = Typed(VT_I4 | VT_BYREF, nullptr);
    struct Case {
        const char *where;
        VARIANT (*make)(VARIANT *inside);
    };
    const Case cases[] = {
        {"at the top", [](VARIANT *) { return Typed(VT_BSTR | VT_BYREF, nullptr); }},
        {"a null VT_VARIANT|VT_BYREF", [](VARIANT *) { return Typed(VT_VARIANT | VT_BYREF, nullptr); }},
        {"behind a VT_VARIANT|VT_BYREF", [](VARIANT *inside) { return ByRef(inside); }},
        {"as an array element",
         [](VARIANT *) {
             VARIANT a = VariantArray({Long(1), Long(2)});
             LONG i = 1;
             VARIANT *element = nullptr;
             SafeArrayPtrOfIndex(V_ARRAY(&a), &i, reinterpret_cast<void **>(&element));
             *element = Typed(VT_R8 | VT_BYREF, nullptr);  // Long 2 owned nothing
             return a;
         }},
        {"as an element of a nested array",
         [](VARIANT *) {
             VARIANT a = VariantArray({Long(1), Long(2)});
             LONG i = 0;
             VARIANT *element = nullptr;
             SafeArrayPtrOfIndex(V_ARRAY(&a), &i, reinterpret_cast<void **>(&element));
             *element = VariantArray({Long(3), Long(4)});
             SafeArrayPtrOfIndex(V_ARRAY(element), &i, reinterpret_cast<void **>(&element));
             *element = Typed(VT_DISPATCH | VT_BYREF, nullptr);
             return a;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        for (const wchar_t *member : {L"Value", L"Resize"}) {
            const bool put = member[0] == L'V';
            Params params(put ? std::vector<VARIANT>{c.make(&nullInside)} : std::vector<VARIANT>{c.make(&nullInside), Long(1)},
                          put ? std::vector<DISPID>{DISPID_PROPERTYPUT} : std::vector<DISPID>{});
            VARIANT result;
            VariantInit(&result);
            const Raw r = InvokeRaw(range, MemberId(range, member), put ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYGET,
                                    &params, &result);
            EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << std::hex << r.hr;
            EXPECT_EQ(r.scode, E_POINTER);
            EXPECT_EQ(r.argErr, put ? 0u : 1u);
            EXPECT_EQ(r.description, put ? L"The argument NewValue holds a null reference"
                                         : L"The argument RowSize holds a null reference");
            EXPECT_EQ(V_VT(&result), VT_EMPTY);
        }
    }
    EXPECT_EQ(SheetText(), before);
    range->Release();
}

// Demo.Window(#12/31/1899#, -24607): the date converts to 693,961 points and
// the attenuation gives NaN series, each ended at its first step: a column
// of 693,961 NaN (it took 55 s when the series ran to their ends).
TEST_F(Dispatch, WindowOfTheDate18991231AndMinus24607IsAColumnOfNaN) {
    VARIANT date;
    V_VT(&date) = VT_DATE;
    V_DATE(&date) = 1.0;  // #12/31/1899#
    VARIANT result;
    VariantInit(&result);
    const Answer a = CallMember(demo_, L"Window", DISPATCH_METHOD, {date, Long(-24607)}, &result);
    ASSERT_EQ(a.hr, S_OK);
    ASSERT_EQ(V_VT(&result), VT_ARRAY | VT_VARIANT);
    LONG upper = 0;
    SafeArrayGetUBound(V_ARRAY(&result), 1, &upper);
    EXPECT_EQ(upper, 693961);
    VARIANT *cells = nullptr;
    ASSERT_EQ(SafeArrayAccessData(V_ARRAY(&result), reinterpret_cast<void **>(&cells)), S_OK);
    long numbers = 0;
    for (LONG i = 0; i < upper; ++i) numbers += V_VT(&cells[i]) == VT_R8 && std::isnan(V_R8(&cells[i]));
    SafeArrayUnaccessData(V_ARRAY(&result));
    EXPECT_EQ(numbers, 693961);
    VariantClear(&result);
    // Longer than the component computes: refused with a description.
    const Answer tooLong = CallMember(demo_, L"Window", DISPATCH_METHOD, {Number(4194305), Long(100)}, &result);
    EXPECT_EQ(tooLong.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(tooLong.description, L"Length must be at most 4194304 points");
}

// Demo.Pack with references in array arguments, nested too: the list holds
// copies of the values, nothing that points into the caller's storage.
TEST_F(Dispatch, PackCopiesReferencesInArraysIntoValues) {
    LONG number = 5;
    VARIANT held = Text(L"held");
    for (bool throughVtable : {false, true}) {
        SCOPED_TRACE(throughVtable ? "through the vtable" : "through IDispatch");
        VARIANT nested = VariantArray({Long(1), ByRef(&held)});
        VARIANT outer = VariantArray({Typed(VT_I4 | VT_BYREF, &number), nested});
        VARIANT list;
        VariantInit(&list);
        if (throughVtable) {
            IDemo *demo = nullptr;
            ASSERT_EQ(demo_->QueryInterface(IID_IDemo, reinterpret_cast<void **>(&demo)), S_OK);
            VARIANT o = Omitted();
            EXPECT_EQ(demo->Pack(outer, o, o, o, o, o, &list), S_OK);
            demo->Release();
            VariantClear(&outer);
        } else {
            EXPECT_EQ(CallMember(demo_, L"Pack", DISPATCH_METHOD, {outer}, &list).hr, S_OK);
        }
        EXPECT_EQ(Unreadable(list), "");
        number = 6;
        VariantClear(&held);
        held = Text(L"changed");
        EXPECT_EQ(Render(list), L"Array(1 To 1) {Array(0 To 1) {Long 5, Array(0 To 1) {Long 1, String \"held\"}}}");
        VariantClear(&list);
        number = 5;
        VariantClear(&held);
        held = Text(L"held");
    }
    VariantClear(&held);
}

// Demo.Unpack writes into the outputs given by reference only: a Variant
// variable receives the element, a typed variable the element converted to
// its type (or nothing, with the call refused, when it does not convert),
// and an output given by value is no variable.
TEST_F(Dispatch, UnpackWritesOnlyIntoTheReferencesItWasGiven) {
    VARIANT variable = Text(L"old");
    LONG typed = 1;
    BSTR typedText = SysAllocString(L"old text");
    auto list = [] { return VariantArray({Long(10), Text(L"20"), Text(L"thirty"), Text(L"40")}); };
    // Arguments: List, Start, then the outputs: a Variant variable, a value,
    // a typed Long (which "thirty" does not fit) and a typed String.
    Params params({list(), Long(0), ByRef(&variable), Text(L"value"), Typed(VT_I4 | VT_BYREF, &typed),
                   Typed(VT_BSTR | VT_BYREF, &typedText)});
    VARIANT next;
    VariantInit(&next);
    Raw r = InvokeRaw(demo_, kUnpack, DISPATCH_METHOD, &params, &next);
    EXPECT_EQ(r.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(r.argErr, 1u);  // the typed Long, fifth of six
    EXPECT_EQ(typed, 1);
    EXPECT_STREQ(typedText, L"old text");  // the typed outputs take all their values or none
    EXPECT_EQ(V_VT(&next), VT_EMPTY);
    EXPECT_EQ(Render(variable), L"Long 10");  // the Variant variable the member wrote itself
    // The typed ones the other way round: both convert.
    VariantClear(&variable);
    variable = Text(L"old");
    Params again({list(), Long(0), ByRef(&variable), Text(L"value"), Typed(VT_BSTR | VT_BYREF, &typedText),
                  Typed(VT_I4 | VT_BYREF, &typed)});
    r = InvokeRaw(demo_, kUnpack, DISPATCH_METHOD, &again, &next);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(Render(next), L"Long 4");
    EXPECT_EQ(Render(variable), L"Long 10");
    EXPECT_STREQ(typedText, L"thirty");
    EXPECT_EQ(typed, 40);
    EXPECT_EQ(Render(again.args[2]), L"String \"value\"");  // a value given is no variable
    VariantClear(&variable);
    SysFreeString(typedText);
}

// What the platform's DispInvoke did: a wrong count or type leaked the
// copies of the arguments it had made and references on the caller's
// objects, left puArgErr unset, crashed on a null typed reference behind a
// VT_VARIANT|VT_BYREF while converting, and overflowed its stack on an
// object whose default value is itself.
TEST_F(Dispatch, WhatThePlatformsDispInvokeDidWrongIsRefusedCleanly) {
    ForeignObject valued(ForeignObject::Kind::Valued, 1), selfValued(ForeignObject::Kind::SelfValued);
    {
        Params tooMany({Text(L"a"), Object(&valued), VariantArray({Text(L"b"), Object(&valued)})});
        EXPECT_EQ(InvokeRaw(demo_, kWindow, DISPATCH_METHOD, &tooMany).hr, DISP_E_BADPARAMCOUNT);
        Params wrongType({VariantArray({Text(L"b"), Object(&valued)}), Text(L"no number"), Object(&valued)});
        const Raw r = InvokeRaw(demo_, kUnpack, DISPATCH_METHOD, &wrongType);
        EXPECT_EQ(r.hr, DISP_E_TYPEMISMATCH);
        EXPECT_EQ(r.argErr, 1u);
        VARIANT nullLong = Typed(VT_I4 | VT_BYREF, nullptr);
        Params nullBehind({VariantArray({Long(1)}), ByRef(&nullLong)});
        EXPECT_EQ(InvokeRaw(demo_, kUnpack, DISPATCH_METHOD, &nullBehind).scode, E_POINTER);
        Params itself({VariantArray({Long(1)}), Object(&selfValued)});
        EXPECT_EQ(InvokeRaw(demo_, kUnpack, DISPATCH_METHOD, &itself).hr, DISP_E_TYPEMISMATCH);
        EXPECT_EQ(valued.refs(), 5u);  // the owner's and the four the arguments hold
    }
    EXPECT_EQ(valued.refs(), 1u);
    EXPECT_EQ(selfValued.refs(), 1u);
}

// What comes back is what a script reads: arrays of Variants, no
// references, types VBScript has.
TEST_F(Dispatch, ResultsAndOutputsAreReadableByScripts) {
    SAFEARRAYBOUND bound = {2, 0};
    VARIANT unsigned32;
    V_VT(&unsigned32) = VT_ARRAY | VT_UI4;
    V_ARRAY(&unsigned32) = SafeArrayCreate(VT_UI4, 1, &bound);
    VARIANT signedByte;
    V_VT(&signedByte) = VT_I1;
    V_I1(&signedByte) = -3;
    LONG referred = 9;
    VARIANT list;
    VariantInit(&list);
    ASSERT_EQ(CallMember(demo_, L"Pack", DISPATCH_METHOD,
                         {VariantArray({unsigned32, signedByte}), Typed(VT_I4 | VT_BYREF, &referred)}, &list)
                  .hr,
              S_OK);
    EXPECT_EQ(Unreadable(list), "");
    EXPECT_EQ(Render(list), L"Array(1 To 2) {Array(0 To 1) {Array(0 To 1) {Double 0, Double 0}, Integer -3}, Long 9}");
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(CallMember(demo_, L"Unpack", DISPATCH_METHOD, {list, Long(0), ByRef(&out)}, nullptr).hr, S_OK);
    EXPECT_EQ(Unreadable(out), "");
    VariantClear(&out);
}

// The members keep their DISPIDs, the hidden diagnostics included.
TEST_F(Dispatch, EveryMemberKeepsItsDispid) {
    struct Member {
        const wchar_t *name;
        DISPID id;
    };
    const Member members[] = {{L"Convert", 1}, {L"Sum", 2},  {L"Transpose", 3},   {L"Window", 4},
                              {L"Describe", 5}, {L"DescribeArray", 6}, {L"Pack", 7}, {L"Unpack", 8},
                              {L"ToDates", 9}, {L"WriteRange", 10}, {L"ReadRange", 11}, {L"LiveObjects", 100},
                              {L"LiveArrays", 101}, {L"PrivateBytes", 102}};
    for (const Member &m : members) {
        EXPECT_EQ(MemberId(demo_, m.name), m.id);
        if (m.id < 100) continue;
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(CallMember(demo_, m.name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &v).hr, S_OK);
        EXPECT_EQ(V_VT(&v), m.id == 102 ? VT_R8 : VT_I4);
    }
}

}  // namespace
