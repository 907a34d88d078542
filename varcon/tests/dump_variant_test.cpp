// zrtPrintVariant through varcon.dll: golden text, byte for byte, for single
// values, references, arrays and objects; the pieces a callback receives;
// the three output routes; and VARIANTs that are broken, refer to
// themselves or share their parts, which must give a defined, bounded dump.
#include "com_support.h"
#include "dump_capture.h"
#include "range_double.h"
#include "variant_support.h"
#include "varcon.h"

#include "bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every test below runs under RangeLeakCheck.
class DumpVariantTest : public RangeLeakCheck {};

// A VARIANT owning an array.
VARIANT ArrayOf(VARTYPE type, SAFEARRAY *array) {
    // VT_ARRAY is ORed into the element type and the pointer is stored. Clearing the VARIANT then
    // destroys the array as well.
    return Of(static_cast<VARTYPE>(type | VT_ARRAY), [=](VARIANT &v) { V_ARRAY(&v) = array; });
}

std::string Tabs(int n) { return std::string(static_cast<size_t>(n), '\t'); }

TEST_F(DumpVariantTest, SingleValuesGiveTheirTypeAndDataLines) {
    struct Case {
        VARIANT value;
        const char *text;
    };
    // Hi32 of 0xFFFFFFFF is expected to show as -1 and DECIMAL_NEG as 128, so the dump prints
    // these fields as signed numbers.
    DECIMAL decimal = {};
    decimal.scale = 2;
    decimal.sign = DECIMAL_NEG;
    decimal.Hi32 = 0xFFFFFFFFu;
    decimal.Lo64 = 5000000000ull;
    VARIANT dec;
    V_DECIMAL(&dec) = decimal;
    // The DECIMAL fills the whole VARIANT, and its reserved field overlaps vt. The type is
    // therefore set only after the value.
    V_VT(&dec) = VT_DECIMAL;
    // Points of note in these cases. A VT_BOOL of 1 is VARIANT_FALSE, because only VARIANT_TRUE
    // counts as true. A BSTR with an embedded NUL stops there. VT_UNKNOWN gives no Data line. Day
    // 36525 plus 86399/86400 of a day is 1999-12-31 23:59:59.
    const Case cases[] = {
        {Of(VT_I4, [](VARIANT &v) { V_I4(&v) = 42; }), "Type: VT_I4\nData: 42\n"},
        {Of(VT_EMPTY), "Type: VT_EMPTY\nData: <null>\n"},
        {Of(VT_NULL), "Type: VT_NULL\nData: <null>\n"},
        {Of(VT_I2, [](VARIANT &v) { V_I2(&v) = -5; }), "Type: VT_I2\nData: -5\n"},
        {Of(VT_R4, [](VARIANT &v) { V_R4(&v) = 2.5f; }), "Type: VT_R4\nData: 2.500000\n"},
        {R8(1.5), "Type: VT_R8\nData: 1.500000\n"},
        {Of(VT_CY, [](VARIANT &v) { V_CY(&v).int64 = 5000000000LL; }), "Type: VT_CY\nData: 5000000000\n"},
        {Of(VT_CY, [](VARIANT &v) { V_CY(&v).int64 = -5000000000LL; }), "Type: VT_CY\nData: -5000000000\n"},
        {Of(VT_DATE, [](VARIANT &v) { V_DATE(&v) = 36525.0 + 86399.0 / 86400.0; }),
         "Type: VT_DATE\nData: 1999-12-31 23:59:59.000\n"},
        {Of(VT_BSTR, [](VARIANT &v) { V_BSTR(&v) = SysAllocString(L"hello"); }), "Type: VT_BSTR\nData: hello\n"},
        {Of(VT_BSTR, [](VARIANT &v) { V_BSTR(&v) = SysAllocString(L""); }), "Type: VT_BSTR\nData: \n"},
        {Of(VT_BSTR), "Type: VT_BSTR\nData: <null>\n"},
        {Of(VT_BSTR, [](VARIANT &v) { V_BSTR(&v) = SysAllocStringLen(L"ab\0cd", 5); }),
         "Type: VT_BSTR\nData: ab\n"},
        {Of(VT_DISPATCH), "Type: VT_DISPATCH\nData: <null>\n"},
        {Of(VT_ERROR, [](VARIANT &v) { V_ERROR(&v) = DISP_E_PARAMNOTFOUND; }), "Type: VT_ERROR\nData: 0x80020004\n"},
        {Of(VT_BOOL, [](VARIANT &v) { V_BOOL(&v) = VARIANT_TRUE; }), "Type: VT_BOOL\nData: VARIANT_TRUE\n"},
        {Of(VT_BOOL, [](VARIANT &v) { V_BOOL(&v) = 1; }), "Type: VT_BOOL\nData: VARIANT_FALSE\n"},
        {Of(VT_BOOL), "Type: VT_BOOL\nData: VARIANT_FALSE\n"},
        {Of(VT_UNKNOWN), "Type: VT_UNKNOWN\n"},
        {dec, "Type: VT_DECIMAL\nData: scale = 2 sign = 128 Hi32 = -1 Lo64 = 5000000000\n"},
        {Of(VT_I1, [](VARIANT &v) { V_I1(&v) = -3; }), "Type: VT_I1\nData: -3\n"},
        {Of(VT_UI1, [](VARIANT &v) { V_UI1(&v) = 250; }), "Type: VT_UI1\nData: 250\n"},
        {Of(VT_UI2, [](VARIANT &v) { V_UI2(&v) = 65535; }), "Type: VT_UI2\nData: 65535\n"},
        {Of(VT_UI4, [](VARIANT &v) { V_UI4(&v) = 4000000000u; }), "Type: VT_UI4\nData: 4000000000\n"},
        {Of(VT_INT, [](VARIANT &v) { V_INT(&v) = -7; }), "Type: VT_INT\nData: -7\n"},
        {Of(VT_UINT, [](VARIANT &v) { V_UINT(&v) = 7; }), "Type: VT_UINT\nData: 7\n"},
        {Of(VT_I8, [](VARIANT &v) { V_I8(&v) = 1; }), "Type: Unsupported type\nData: <null>\n"},
        {Of(VT_UI8), "Type: Unsupported type\nData: <null>\n"},
        {Of(VT_RECORD), "Type: Unsupported type\nData: <null>\n"},
        {Of(VT_VARIANT), "Type: Unsupported type\nData: <null>\n"},
        {Of(15), "Type: Unsupported type\nData: <null>\n"},
        {Of(0x0FFF), "Type: Unsupported type\nData: <null>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VariantDump(c.value), c.text);
        // Only the BSTR cases own memory, so a copy of the const case is cleared to free it.
        VARIANT owned = c.value;
        if (V_VT(&owned) == VT_BSTR) VariantClear(&owned);
    }
}

TEST_F(DumpVariantTest, ReferencesGiveTheValueTheyReferTo) {
    LONG i4 = 42;
    double r8 = -0.25;
    BSTR text = SysAllocString(L"by reference");
    BSTR none = nullptr;
    IDispatch *noObject = nullptr;
    VARIANT_BOOL yes = VARIANT_TRUE;
    CY cy;
    cy.int64 = 123456789012LL;
    DECIMAL decimal = {};
    decimal.Lo64 = 7;
    IUnknown *unknown = nullptr;
    // Eight bytes of storage serve as the target of the VT_I8 reference.
    LONG i8[2] = {1, 0};
    struct Case {
        VARIANT value;
        const char *text;
    };
    // A null reference pointer gives "<null>" like a null value, except for VT_UNKNOWN, which
    // never gets a Data line.
    const Case cases[] = {
        {Ref(VT_I4, &i4), "Type: VT_I4|VT_BYREF\nData: 42\n"},
        {Ref(VT_R8, &r8), "Type: VT_R8|VT_BYREF\nData: -0.250000\n"},
        {Ref(VT_BSTR, &text), "Type: VT_BSTR|VT_BYREF\nData: by reference\n"},
        {Ref(VT_BSTR, &none), "Type: VT_BSTR|VT_BYREF\nData: <null>\n"},
        {Ref(VT_DISPATCH, &noObject), "Type: VT_DISPATCH|VT_BYREF\nData: <null>\n"},
        {Ref(VT_BOOL, &yes), "Type: VT_BOOL|VT_BYREF\nData: VARIANT_TRUE\n"},
        {Ref(VT_CY, &cy), "Type: VT_CY|VT_BYREF\nData: 123456789012\n"},
        {Ref(VT_DECIMAL, &decimal), "Type: VT_DECIMAL|VT_BYREF\nData: scale = 0 sign = 0 Hi32 = 0 Lo64 = 7\n"},
        {Ref(VT_UNKNOWN, &unknown), "Type: VT_UNKNOWN|VT_BYREF\n"},
        {Ref(VT_UNKNOWN, nullptr), "Type: VT_UNKNOWN|VT_BYREF\n"},
        {Ref(VT_I4, nullptr), "Type: VT_I4|VT_BYREF\nData: <null>\n"},
        {Ref(VT_VARIANT, nullptr), "Type: VT_VARIANT|VT_BYREF\nData: <null>\n"},
        {Ref(VT_I8, i8), "Type: Unsupported type\nData: <null>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VariantDump(c.value), c.text);
    }
    // The references borrow the text and none of them owns it, so it is freed once here.
    SysFreeString(text);
}

TEST_F(DumpVariantTest, DepthIndentsEveryLineOfItsLevelUpTo128Tabs) {
    VARIANT inner = Of(VT_I4, [](VARIANT &v) { V_I4(&v) = 42; });
    VARIANT ref = Ref(VT_VARIANT, &inner);
    EXPECT_EQ(VariantDump(inner, 2), "\t\tType: VT_I4\n\t\tData: 42\n");
    // The referred-to VARIANT is shown one tab deeper than the reference line.
    EXPECT_EQ(VariantDump(ref, 2), "\t\tType: VT_VARIANT|VT_BYREF\n\t\t\tType: VT_I4\n\t\t\tData: 42\n");
    // At depth 300 both levels stay at the 128-tab cap instead of the inner level adding one more
    // tab.
    EXPECT_EQ(VariantDump(ref, 300), Tabs(128) + "Type: VT_VARIANT|VT_BYREF\n" + Tabs(128) + "Type: VT_I4\n" +
                                         Tabs(128) + "Data: 42\n");
    EXPECT_EQ(VariantDump(inner, INT32_MAX), Tabs(128) + "Type: VT_I4\n" + Tabs(128) + "Data: 42\n");

    // depth -5: the first level and the five below it (down to depth 0)
    // have no indentation.
    VARIANT chain[7];
    chain[6] = inner;
    // chain[0] to chain[5] each refer to the next, and chain[6] holds the value. Starting at -5,
    // the levels take depths -5 to 0, so only chain[6], at depth 1, gets a tab.
    for (int k = 5; k >= 0; --k) chain[k] = Ref(VT_VARIANT, &chain[k + 1]);
    std::string expected;
    for (int k = 0; k < 6; ++k) expected += "Type: VT_VARIANT|VT_BYREF\n";
    expected += "\tType: VT_I4\n\tData: 42\n";
    EXPECT_EQ(VariantDump(chain[0], -5), expected);
}

TEST_F(DumpVariantTest, DatesTheCalendarCannotHoldShowTheirNumber) {
    // How NaN is formatted depends on the run time, so only the prefix and the suffix are checked.
    const std::string nanLine = VariantDump(Of(VT_DATE, [](VARIANT &v) { V_DATE(&v) = std::nan(""); }));
    EXPECT_EQ(nanLine.substr(0, 20), "Type: VT_DATE\nData: ");
    EXPECT_NE(nanLine.find(" (not a date)\n"), std::string::npos) << nanLine;
    EXPECT_EQ(VariantDump(Of(VT_DATE, [](VARIANT &v) { V_DATE(&v) = 1e10; })),
              "Type: VT_DATE\nData: 10000000000.000000 (not a date)\n");
    SAFEARRAY *dates = MakeSafeArray(VT_DATE, {2});
    // Day 0.0 is 1899-12-30 midnight. -1e9 days is outside the calendar and shows as its number.
    FillSafeArray<DATE>(dates, {0.0, -1e9});
    VARIANT array = ArrayOf(VT_DATE, dates);
    const std::string text = VariantDump(array);
    EXPECT_NE(text.find("[1] = 1899-12-30 00:00:00.000\n[2] = -1000000000.000000 (not a date)\n"), std::string::npos)
        << text;
    VariantClear(&array);
}

TEST_F(DumpVariantTest, ArrayOfTheExampleWithHeaderAndElementsInStorageOrder) {
    SAFEARRAY *a = MakeSafeArray(VT_I4, {2, 3});
    // FADF_FIXEDSIZE is set so that its flag line appears in the header.
    a->fFeatures |= FADF_FIXEDSIZE;
    // Values are filled in storage order, first subscript fastest. Each value reads as its
    // subscripts, so 21 sits at [2,1].
    FillSafeArray<LONG>(a, {11, 21, 12, 22, 13, 23});
    VARIANT v = ArrayOf(VT_I4, a);
    // The header prints the bound entries as stored. cElements[0] is therefore 3, while the
    // subscripts put the extent-2 dimension first.
    EXPECT_EQ(VariantDump(v, 1),
              "\tType: VT_I4|VT_ARRAY\n"
              "\tcDims: 2\n"
              "\tFADF_FIXEDSIZE set\n"
              "\tcbElements: 4\n"
              "\tcLocks: 0\n"
              "\tcElements[0]: 3 lLbound[0]: 1\n"
              "\tcElements[1]: 2 lLbound[1]: 1\n"
              "\t[1,1] = 11\n\t[2,1] = 21\n\t[1,2] = 12\n\t[2,2] = 22\n\t[1,3] = 13\n\t[2,3] = 23\n");
    // The type line comes as two pieces.
    EXPECT_EQ(PieceFormats()[0], "%sType: VT_I4|VT_ARRAY");
    EXPECT_EQ(PieceFormats()[1], "\n");
    // A lock count back at 0 shows that the dump's data access was undone.
    EXPECT_EQ(a->cLocks, 0u);
    VariantClear(&v);
}

TEST_F(DumpVariantTest, ArraysOfEveryElementType) {
    // A lower bound of 0 makes the subscripts start at [0].
    SAFEARRAY *r8 = MakeSafeArray(VT_R8, {2}, {0});
    FillSafeArray<double>(r8, {1.5, -2});
    SAFEARRAY *ui2 = MakeSafeArray(VT_UI2, {1});
    FillSafeArray<USHORT>(ui2, {65535});
    SAFEARRAY *cy = MakeSafeArray(VT_CY, {1});
    FillSafeArray<LONGLONG>(cy, {5000000000LL});
    SAFEARRAY *boolean = MakeSafeArray(VT_BOOL, {2});
    FillSafeArray<VARIANT_BOOL>(boolean, {VARIANT_TRUE, 1});
    SAFEARRAY *error = MakeSafeArray(VT_ERROR, {1});
    FillSafeArray<SCODE>(error, {E_FAIL});
    SAFEARRAY *i1 = MakeSafeArray(VT_I1, {1});
    FillSafeArray<signed char>(i1, {-1});
    SAFEARRAY *ui1 = MakeSafeArray(VT_UI1, {1});
    FillSafeArray<BYTE>(ui1, {255});
    SAFEARRAY *text = MakeSafeArray(VT_BSTR, {3});
    BSTR texts[3] = {SysAllocString(L"one"), nullptr, SysAllocString(L"")};
    FillSafeArray<BSTR>(text, {texts[0], texts[1], texts[2]});
    SAFEARRAY *decimal = MakeSafeArray(VT_DECIMAL, {1});
    DECIMAL d = {};
    d.scale = 1;
    d.Lo64 = 15;
    FillSafeArray<DECIMAL>(decimal, {d});
    SAFEARRAY *unknown = MakeSafeArray(VT_UNKNOWN, {2});
    SAFEARRAY *variants = MakeSafeArray(VT_VARIANT, {2});
    VARIANT elements[2] = {Of(VT_I4, [](VARIANT &v) { V_I4(&v) = 5; }), Of(VT_EMPTY)};
    FillSafeArray<VARIANT>(variants, {elements[0], elements[1]});
    SAFEARRAY *objects = MakeSafeArray(VT_DISPATCH, {1});

    const std::string header1 = "cDims: 1\n";
    struct Case {
        VARTYPE type;
        SAFEARRAY *array;
        std::string tail;  // what follows the header
    };
    // Null VT_UNKNOWN elements produce no lines at all. A null VT_DISPATCH element reports the
    // failed GUID and "<null>" on lines without indentation after its subscript.
    const Case cases[] = {
        {VT_R8, r8, "[0] = 1.500000\n[1] = -2.000000\n"},
        {VT_UI2, ui2, "[1] = 65535\n"},
        {VT_CY, cy, "[1] = 5000000000\n"},
        {VT_BOOL, boolean, "[1] = VARIANT_TRUE\n[2] = VARIANT_FALSE\n"},
        {VT_ERROR, error, "[1] = 0x80004005\n"},
        {VT_I1, i1, "[1] = -1\n"},
        {VT_UI1, ui1, "[1] = 255\n"},
        // A null BSTR is the empty text.
        {VT_BSTR, text, "[1] = one\n[2] = \n[3] = \n"},
        {VT_DECIMAL, decimal, "[1] = scale = 1 sign = 0 Hi32 = 0 Lo64 = 15\n"},
        {VT_UNKNOWN, unknown, ""},
        {VT_VARIANT, variants, "[1] = \n\tType: VT_I4\n\tData: 5\n[2] = \n\tType: VT_EMPTY\n\tData: <null>\n"},
        {VT_DISPATCH, objects, "[1] = \nGUID: Unable to obtain GUID\nData: <null>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        VARIANT v = ArrayOf(c.type, c.array);
        const std::string text = VariantDump(v);
        // Only the text after the one-dimension header's last line is compared. That line is the
        // one holding lLbound[0].
        const size_t tail = text.find("lLbound[0]: ");
        ASSERT_NE(tail, std::string::npos) << text;
        EXPECT_EQ(text.substr(text.find('\n', tail) + 1), c.tail);
        // Every element type must leave the array unlocked after the dump.
        EXPECT_EQ(c.array->cLocks, 0u);
        VariantClear(&v);
    }
}

TEST_F(DumpVariantTest, ArraysByReferenceAndTheLockCountFoundOnEntry) {
    SAFEARRAY *a = MakeSafeArray(VT_R8, {1});
    FillSafeArray<double>(a, {3});
    // A reference to the SAFEARRAY pointer itself.
    VARIANT v = Ref(static_cast<VARTYPE>(VT_R8 | VT_ARRAY), &a);
    EXPECT_EQ(VariantDump(v),
              "Type: VT_R8|VT_ARRAY|VT_BYREF\ncDims: 1\ncbElements: 8\ncLocks: 0\n"
              "cElements[0]: 1 lLbound[0]: 1\n[1] = 3.000000\n");
    // "|VT_BYREF" with the newline is a piece of its own, following the type piece.
    EXPECT_EQ(PieceFormats()[1], "|VT_BYREF\n");

    SafeArrayLock(a);
    SafeArrayLock(a);
    // cLocks shows the two locks found on entry, not the dump's own access.
    EXPECT_NE(VariantDump(v).find("cLocks: 2\n"), std::string::npos);
    SafeArrayUnlock(a);
    SafeArrayUnlock(a);
    EXPECT_EQ(a->cLocks, 0u);

    // Every feature flag, and the reserved bits once.
    const USHORT features = a->fFeatures;
    // All sixteen bits set: each named flag gets its line, and every remaining bit together gives
    // a single FADF_RESERVED line.
    a->fFeatures = 0xFFFF;
    const std::string all = VariantDump(v);
    // The real flags are restored before the array is destroyed.
    a->fFeatures = features;
    EXPECT_NE(all.find("cDims: 1\nFADF_AUTO set\nFADF_STATIC set\nFADF_EMBEDDED set\nFADF_FIXEDSIZE set\n"
                       "FADF_BSTR set\nFADF_UNKNOWN set\nFADF_DISPATCH set\nFADF_VARIANT set\nFADF_RESERVED set\n"
                       "cbElements: 8\n"),
              std::string::npos)
        << all;
    SafeArrayDestroy(a);
}

TEST_F(DumpVariantTest, ArraysWithoutElementsOrDataShowNoElement) {
    // An extent of 0: the header, and nothing after it.
    SAFEARRAY *empty = MakeSafeArray(VT_R8, {2, 0});
    VARIANT e = ArrayOf(VT_R8, empty);
    EXPECT_EQ(VariantDump(e),
              "Type: VT_R8|VT_ARRAY\ncDims: 2\ncbElements: 8\ncLocks: 0\n"
              "cElements[0]: 0 lLbound[0]: 1\ncElements[1]: 2 lLbound[1]: 1\n");
    // No dimension at all.
    SAFEARRAY *shaped = MakeSafeArray(VT_R8, {3});
    shaped->cDims = 0;
    VARIANT none = ArrayOf(VT_R8, shaped);
    EXPECT_EQ(VariantDump(none), "Type: VT_R8|VT_ARRAY\ncDims: 0\ncbElements: 8\ncLocks: 0\n");
    // The real dimension count is restored before the VARIANT is cleared.
    shaped->cDims = 1;

    // A null SAFEARRAY, by value or behind a reference; an unsupported
    // element type whose array pointer is not even looked at.
    SAFEARRAY *nullArray = nullptr;
    // These temporaries hold no array, so nothing needs clearing.
    EXPECT_EQ(VariantDump(ArrayOf(VT_R8, nullptr)), "Type: VT_R8|VT_ARRAY\nData: <null>\n");
    EXPECT_EQ(VariantDump(Ref(static_cast<VARTYPE>(VT_R8 | VT_ARRAY), nullptr)),
              "Type: VT_R8|VT_ARRAY|VT_BYREF\nData: <null>\n");
    EXPECT_EQ(VariantDump(Ref(static_cast<VARTYPE>(VT_I4 | VT_ARRAY), &nullArray)),
              "Type: VT_I4|VT_ARRAY|VT_BYREF\nData: <null>\n");
    // A pointer of 0x10 would fault if it were read, so a passing case shows the element type is
    // judged first.
    EXPECT_EQ(VariantDump(ArrayOf(VT_I8, reinterpret_cast<SAFEARRAY *>(0x10))),
              "Type: Unsupported type\nData: <null>\n");
    EXPECT_EQ(VariantDump(ArrayOf(VT_EMPTY, reinterpret_cast<SAFEARRAY *>(0x10))),
              "Type: Unsupported type\nData: <null>\n");

    // The data access fails: the header, then no element.
    shaped->cLocks = 0xFFFF;
    const std::string locked = VariantDump(none);
    shaped->cLocks = 0;
    EXPECT_EQ(locked.substr(locked.find("cLocks")), "cLocks: 65535\ncElements[0]: 3 lLbound[0]: 1\nData: <null>\n");

    // The data access succeeds without data.
    SAFEARRAY *bare = nullptr;
    // Only the descriptor is allocated, so access succeeds but the data pointer stays null.
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 1, &bare), S_OK);
    bare->cbElements = 8;
    bare->rgsabound[0].cElements = 4;
    VARIANT b = ArrayOf(VT_R8, bare);
    const std::string noData = VariantDump(b);
    EXPECT_EQ(noData.substr(noData.find("lLbound")), "lLbound[0]: 0\nData: <null>\n");
    EXPECT_EQ(bare->cLocks, 0u);
    // Only the descriptor is freed, because no data was ever allocated.
    SafeArrayDestroyDescriptor(bare);
    VariantClear(&e);
    VariantClear(&none);
}

TEST_F(DumpVariantTest, ArraysHoldingOtherThanTheirTypeSaysAreNotRead) {
    // 8-byte numbers named VARIANTs, integers named texts or objects.
    SAFEARRAY *numbers = MakeSafeArray(VT_R8, {2});
    FillSafeArray<double>(numbers, {1, 2});
    SAFEARRAY *integers = MakeSafeArray(VT_I4, {2});
    FillSafeArray<LONG>(integers, {0x10, 0x20});
    // And texts named integers: their addresses are not shown as numbers.
    SAFEARRAY *texts = MakeSafeArray(VT_BSTR, {2});
    const struct {
        VARTYPE named;
        SAFEARRAY *array;
    } cases[] = {{VT_VARIANT, numbers}, {VT_BSTR, integers}, {VT_DISPATCH, integers}, {VT_I2, integers},
                 {VT_I4, texts}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.named);
        // Each array's element type differs from the VARIANT's tag. Only the header is shown, then
        // "<null>". The arrays are destroyed directly afterwards.
        const std::string text = VariantDump(ArrayOf(c.named, c.array));
        EXPECT_EQ(text.substr(text.find("lLbound[0]: 1\n")), "lLbound[0]: 1\nData: <null>\n");
    }
    SafeArrayDestroy(numbers);
    SafeArrayDestroy(integers);
    SafeArrayDestroy(texts);
}

TEST_F(DumpVariantTest, TextTheRunTimeCannotConvertStaysInItsBuffer) {
    VARIANT v = Of(VT_BSTR, [](VARIANT &x) { V_BSTR(&x) = SysAllocString(L"Gr\u00fc\u00dfe \u20ac!"); });
    // Characters the run time's conversion maps to single bytes keep their byte. The euro sign,
    // which it cannot convert, becomes '?'.
    EXPECT_EQ(VariantDump(v), "Type: VT_BSTR\nData: Gr\xfc\xdf" "e ?!\n");
    VariantClear(&v);
}

TEST_F(DumpVariantTest, ObjectsGiveTheirGuidAndTheirValueOneLevelDeeper) {
    // A 1-by-1 Range whose Value is the number 42, shown one level below its GUID line.
    RangeDouble *range = RangeDouble::Create(1, 1);
    range->SetCell(1, 1, 42);
    VARIANT v = Of(VT_DISPATCH, [&](VARIANT &x) { V_DISPATCH(&x) = range; });
    EXPECT_EQ(VariantDump(v, 1),
              "\tType: VT_DISPATCH\n\tGUID: {00020846-0000-0000-C000-000000000046}\n\t\tType: VT_R8\n"
              "\t\tData: 42.000000\n");
    IDispatch *slot = range;
    EXPECT_EQ(VariantDump(Ref(VT_DISPATCH, &slot)),
              "Type: VT_DISPATCH|VT_BYREF\nGUID: {00020846-0000-0000-C000-000000000046}\n\tType: VT_R8\n"
              "\tData: 42.000000\n");
    // With type information failing there is no GUID, and the Value is not shown.
    range->FailTypeInfo(E_FAIL);
    EXPECT_EQ(VariantDump(v), "Type: VT_DISPATCH\nGUID: Unable to obtain GUID\nData: <null>\n");
    range->Release();

    // A Range of 2 cells: its Value is an array of VARIANTs.
    RangeDouble *pair = RangeDouble::Create(1, 2);
    pair->SetCell(1, 1, 1);
    SetTextCell(pair, 1, 2, L"x");
    VARIANT p = Of(VT_DISPATCH, [&](VARIANT &x) { V_DISPATCH(&x) = pair; });
    const std::string cells = VariantDump(p);
    EXPECT_NE(cells.find("\tType: VT_VARIANT|VT_ARRAY\n"), std::string::npos) << cells;
    EXPECT_NE(cells.find("\t[1,1] = \n\t\tType: VT_R8\n\t\tData: 1.000000\n\t[1,2] = \n\t\tType: VT_BSTR\n"
                         "\t\tData: x\n"),
              std::string::npos)
        << cells;
    pair->Release();
}

TEST_F(DumpVariantTest, SelfReferenceAndDeepNestingStopAtTheNestingLimit) {
    // A VT_VARIANT reference that points at itself.
    VARIANT self;
    V_VT(&self) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&self) = &self;
    const std::string text = VariantDump(self);
    // The dump ends with kMaxNesting + 2 lines, and the cut-off Data line is among them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kMaxNesting + 2) << "one type line per level";
    EXPECT_NE(text.find("Data: <nested too deeply>\n"), std::string::npos);

    // An object whose Value is itself, and an array holding a reference to
    // the VARIANT that holds it: shown once, then said to refer to itself.
    RangeDouble *mirror = RangeDouble::CreatePlain();
    mirror->AnswerSelf(L"Value");
    VARIANT m = Of(VT_DISPATCH, [&](VARIANT &x) { V_DISPATCH(&x) = mirror; });
    const std::string objects = VariantDump(m);
    // 45 characters is "GUID: " (6), the 38-character GUID and its newline.
    const std::string guid = objects.substr(objects.find("GUID: "), 45);
    EXPECT_EQ(objects, "Type: VT_DISPATCH\n" + guid + "\tType: VT_DISPATCH\n\t" + guid + "\tData: <refers to itself>\n");
    mirror->Release();

    VARIANT holder;
    VARIANT inside = Ref(VT_VARIANT, &holder);
    // The array's only element refers back to the VARIANT that holds the array, which closes a
    // cycle through the array.
    holder = ArrayOf(VT_VARIANT, VariantArray({inside}));
    auto header = [](const std::string &tabs, int locks) {
        return tabs + "Type: VT_VARIANT|VT_ARRAY\n" + tabs + "cDims: 1\n" + tabs + "FADF_VARIANT set\n" + tabs +
               "cbElements: " + std::to_string(sizeof(VARIANT)) + "\n" + tabs + "cLocks: " + std::to_string(locks) + "\n" + tabs +
               "cElements[0]: 1 lLbound[0]: 1\n";
    };
    // The inner header shows cLocks 1, because the outer array's data access is still held while
    // its element is dumped.
    EXPECT_EQ(VariantDump(holder), header("", 0) + "[1] = \n\tType: VT_VARIANT|VT_BYREF\n" + header("\t\t", 1) +
                                       "\t\tData: <refers to itself>\n")
        << "the inner header shows the outer array's data access";
    VariantClear(&holder);
}

TEST_F(DumpVariantTest, SharedReferencesLevelUponLevelEndWithinTheVisitBudget) {
    // 2^30 paths to the bottom, within the nesting limit.
    std::vector<VARIANT> level = SharedLevels(30, R8(1));
    // Static, because a lambda without captures can be passed as a plain function pointer and
    // reach them only this way.
    static int pieces;
    static bool cut;
    pieces = 0;
    cut = false;
    auto count = [](const char *format, va_list) -> int {
        ++pieces;
        if (strcmp(format, "%sData: <dump cut short>\n") == 0) cut = true;
        return 0;
    };
    zrtPrintVariant(level.back(), 0, 0, 0, count);
    EXPECT_TRUE(cut);
    // The piece count must stay far below the number of paths.
    EXPECT_LT(pieces, 40000000);
    FreeSharedLevels(&level);
}

TEST_F(DumpVariantTest, MoreVariantsThanTheVisitBudgetEachMetOnceAreAllShown) {
    // n exceeds kVisitBudget by 1000. Every element must still give its Data line, and no
    // cut-short line may appear.
    const ULONG n = kVisitBudget + 1000;
    SAFEARRAY *a = MakeSafeArray(VT_VARIANT, {n});
    VARIANT *cells = nullptr;
    SafeArrayAccessData(a, reinterpret_cast<void **>(&cells));
    // Cells are written straight into the data between access and unaccess.
    for (ULONG i = 0; i < n; ++i) cells[i] = R8(i);
    SafeArrayUnaccessData(a);
    VARIANT v = ArrayOf(VT_VARIANT, a);
    static ULONG dataLines;
    static bool cut;
    dataLines = 0;
    cut = false;
    auto count = [](const char *format, va_list) -> int {
        // The counter ignores the arguments and matches on the format text alone.
        if (strcmp(format, "%sData: %f\n") == 0) ++dataLines;
        if (strcmp(format, "%sData: <dump cut short>\n") == 0) cut = true;
        return 0;
    };
    zrtPrintVariant(v, 0, 0, 0, count);
    EXPECT_EQ(dataLines, n);
    EXPECT_FALSE(cut);
    VariantClear(&v);
}

TEST_F(DumpVariantTest, TheThreeRoutes) {
    VARIANT v = Of(VT_CY, [](VARIANT &x) { V_CY(&x).int64 = 5000000000LL; });
    const std::string expected = "Type: VT_CY\nData: 5000000000\n";

    // Callback only: every piece with its format, nothing printed.
    ClearPieces();
    std::string out = CapturedStdout([&] { zrtPrintVariant(v, 0, 1, 0, CollectPiece); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(PieceText(), expected);
    // The 64-bit currency value is a single %I64d piece.
    EXPECT_EQ(PieceFormats(), (std::vector<std::string>{"%sType: VT_CY\n", "%sData: %I64d\n"}));

    // Standard output, all 64 bits.
    out = CapturedStdout([&] { zrtPrintVariant(v, 0, 0, 1, nullptr); });
    EXPECT_EQ(out, expected);

    // The host's plxPrintf only; the callback as well when given.
    ClearPieces();
    {
        HostOutputCapture host;
        out = CapturedStdout([&] { zrtPrintVariant(v, 0, 1, 1, CollectPiece); });
        EXPECT_EQ(host.text(), expected);
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(PieceText(), expected);

    // Nothing at all without print and callback.
    out = CapturedStdout([&] { zrtPrintVariant(v, 0, 0, 0, nullptr); });
    EXPECT_EQ(out, "");
}

TEST_F(DumpVariantTest, LongPiecesReachTheHostWhole) {
    const std::wstring wide(5000, L'x');
    VARIANT v = Of(VT_BSTR, [&](VARIANT &x) { V_BSTR(&x) = SysAllocString(wide.c_str()); });
    HostOutputCapture host;
    zrtPrintVariant(v, 3, 1, 1, nullptr);
    // A 5000-character text at depth 3 must reach the host in full, after its three tabs.
    EXPECT_EQ(host.text(), "\t\t\tType: VT_BSTR\n\t\t\tData: " + std::string(5000, 'x') + "\n");
    VariantClear(&v);
}

}  // namespace
