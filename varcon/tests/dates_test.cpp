// zrtCorvexDate2VariantDate through varcon.dll: day numbers and date texts
// become OLE dates in place, in scalars, references, arrays, arrays of
// VARIANTs and spreadsheet Ranges; what is not a date, or cannot be read
// safely, is left exactly as it was.
#include "com_support.h"
#include "range_double.h"
#include "variant_support.h"
#include "varcon.h"
#include "bounds.h"

#include <functional>
#include <vector>

namespace {

// Every test here runs under the RangeLeakCheck fixture, which the text-array test relies on to
// show that replaced BSTRs are freed.
class DateTest : public RangeLeakCheck {};

// Builds a VT_BSTR VARIANT that holds a new copy of text. The lambda captures the pointer by
// value, so text only has to last through this call.
VARIANT Text(const wchar_t *text) {
    return Of(VT_BSTR, [=](VARIANT &v) { V_BSTR(&v) = SysAllocString(text); });
}

TEST_F(DateTest, ScalarsConvertedInPlace) {
    // This is a real variable whose value is a null BSTR. That lets the "reference to a null text"
    // case differ from the "null text reference" case, where the pointer itself is null.
    BSTR noText = nullptr;
    // count is the return value expected from one conversion. type and number describe the VARIANT
    // afterwards.
    struct Case {
        const char *what;
        VARIANT value;
        int count;
        VARTYPE type;  // afterwards
        // This is compared only when type is VT_DATE or VT_R8; the other cases put 0 here.
        double number;  // V_DATE or V_R8 afterwards
    };
    // From these expectations, a day number converts by subtracting 693960: 730486.5 - 693960 =
    // 36526.5. The 1e300 case is counted and shifted but keeps VT_R8. In double precision 1e300 -
    // 693960.0 equals 1e300 itself. VT_I4, VT_R4, existing dates, null objects and null references
    // are counted 0 and keep their type.
    const Case cases[] = {
        {"day 693960", R8(693960.0), 1, VT_DATE, 0.0},
        {"2000-01-01 noon", R8(730486.5), 1, VT_DATE, 36526.5},
        {"beyond the OLE range", R8(1e300), 1, VT_R8, 1e300 - 693960.0},
        {"date text", Text(L"1/1/2000"), 1, VT_DATE, 36526.0},
        {"a date already", Of(VT_DATE, [](VARIANT &v) { V_DATE(&v) = 5; }), 0, VT_DATE, 5},
        {"an integer", Of(VT_I4, [](VARIANT &v) { V_I4(&v) = 730486; }), 0, VT_I4, 0},
        {"a single", Of(VT_R4, [](VARIANT &v) { V_R4(&v) = 730486; }), 0, VT_R4, 0},
        {"null object", Of(VT_DISPATCH), 0, VT_DISPATCH, 0},
        {"null double reference", Ref(VT_R8, nullptr), 0, VT_R8 | VT_BYREF, 0},
        {"null text reference", Ref(VT_BSTR, nullptr), 0, VT_BSTR | VT_BYREF, 0},
        {"reference to a null text", Ref(VT_BSTR, &noText), 0, VT_BSTR | VT_BYREF, 0},
        {"null VARIANT reference", Ref(VT_VARIANT, nullptr), 0, VT_VARIANT | VT_BYREF, 0},
        {"null object reference", Ref(VT_DISPATCH, nullptr), 0, VT_DISPATCH | VT_BYREF, 0},
    };
    // Each case's VARIANT is copied bitwise into its own fresh Variant, so the string Text
    // allocated is held by that one wrapper for that iteration.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Variant v;
        v.v = c.value;
        EXPECT_EQ(zrtCorvexDate2VariantDate(&v.v), c.count);
        EXPECT_EQ(v.vt(), c.type);
        if (c.type == VT_DATE) {
            EXPECT_EQ(V_DATE(&v.v), c.number);
        } else if (c.type == VT_R8) {
            EXPECT_EQ(V_R8(&v.v), c.number);
        }
    }
    // A null VARIANT pointer is accepted and counts nothing.
    EXPECT_EQ(zrtCorvexDate2VariantDate(nullptr), 0);

    // Text that does not parse as a date keeps VT_BSTR and its exact characters, not just its
    // type.
    Variant notADate;
    notADate.v = Text(L"not a date");
    EXPECT_EQ(zrtCorvexDate2VariantDate(&notADate.v), 0);
    ASSERT_EQ(notADate.vt(), VT_BSTR);
    EXPECT_EQ(WideOf(V_BSTR(&notADate.v)), L"not a date");
}

TEST_F(DateTest, ReferencesChangeWhatTheyReferToAndBecomeDatesByValue) {
    double day = 730486.0;
    // For a VT_R8 reference, the shifted number is written through the pointer (730486 becomes
    // 36526). The VARIANT itself also becomes a by-value VT_DATE, so it no longer points at day.
    VARIANT v = Ref(VT_R8, &day);
    EXPECT_EQ(zrtCorvexDate2VariantDate(&v), 1);
    EXPECT_EQ(day, 36526.0) << "the caller's variable is shifted";
    EXPECT_EQ(V_VT(&v), VT_DATE);
    EXPECT_EQ(V_DATE(&v), 36526.0);

    // A BSTR reference yields a by-value date, but the referenced string is neither changed nor
    // freed. The test still owns text and frees it itself.
    BSTR text = SysAllocString(L"1/2/2000");
    VARIANT t = Ref(VT_BSTR, &text);
    EXPECT_EQ(zrtCorvexDate2VariantDate(&t), 1);
    EXPECT_EQ(V_VT(&t), VT_DATE);
    EXPECT_EQ(V_DATE(&t), 36527.0);
    EXPECT_EQ(WideOf(text), L"1/2/2000") << "the caller's text stays";
    SysFreeString(text);

    // Through a VARIANT reference, the inner VARIANT is converted in place (693961 becomes 1.0)
    // and the call counts it once.
    VARIANT inner = R8(693961.0);
    VARIANT outer = Ref(VT_VARIANT, &inner);
    EXPECT_EQ(zrtCorvexDate2VariantDate(&outer), 1);
    EXPECT_EQ(V_VT(&inner), VT_DATE);
    EXPECT_EQ(V_DATE(&inner), 1.0);
}

TEST_F(DateTest, ArraysOfDoublesTextsAndVariants) {
    // Converting an array of doubles keeps the same SAFEARRAY and only changes the element type in
    // vt: 693960, 730486.5 and 693961 become 0, 36526.5 and 1. A cLocks of 0 afterwards shows the
    // data access was released.
    SAFEARRAY *days = MakeSafeArray(VT_R8, {3});
    FillSafeArray<double>(days, {693960.0, 730486.5, 693961.0});
    Variant numbers;
    V_VT(&numbers) = VT_R8 | VT_ARRAY;
    V_ARRAY(&numbers) = days;
    EXPECT_EQ(zrtCorvexDate2VariantDate(&numbers.v), 3);
    EXPECT_EQ(numbers.vt(), VT_DATE | VT_ARRAY);
    EXPECT_EQ(V_ARRAY(&numbers.v), days) << "the same SAFEARRAY";
    EXPECT_EQ(ElementsOf<double>(days), (std::vector<double>{0.0, 36526.5, 1.0}));
    EXPECT_EQ(days->cLocks, 0u);

    // This is a 2-by-3 text array with lower bounds 1 and 1. It must come back as VT_DATE with the
    // same counts and lower bounds, holding 1/1/2000 through 1/6/2000 as 36526 through 36531.
    SAFEARRAY *texts = MakeSafeArray(VT_BSTR, {2, 3}, {1, 1});
    const wchar_t *source[6] = {L"1/1/2000", L"1/2/2000", L"1/3/2000", L"1/4/2000", L"1/5/2000", L"1/6/2000"};
    std::vector<BSTR> bstrs;
    for (const wchar_t *s : source) bstrs.push_back(SysAllocString(s));
    FillSafeArray<BSTR>(texts, bstrs);
    Variant dates;
    V_VT(&dates) = VT_BSTR | VT_ARRAY;
    V_ARRAY(&dates) = texts;
    EXPECT_EQ(zrtCorvexDate2VariantDate(&dates.v), 6);
    ASSERT_EQ(dates.vt(), VT_DATE | VT_ARRAY);
    EXPECT_EQ(CountsOf(V_ARRAY(&dates.v)), (std::vector<ULONG>{2, 3}));
    EXPECT_EQ(LowerBoundsOf(V_ARRAY(&dates.v)), (std::vector<LONG>{1, 1}));
    EXPECT_EQ(ElementsOf<double>(V_ARRAY(&dates.v)),
              (std::vector<double>{36526, 36527, 36528, 36529, 36530, 36531}));
    // The old texts are gone with their array: the leak check counts them.

    SAFEARRAY *mixed = MakeSafeArray(VT_VARIANT, {3});
    // Only the first two elements are counted. 693962 becomes 2.0 and the text becomes a date,
    // while the VT_I4 keeps its value. The outer vt stays VT_VARIANT | VT_ARRAY because only the
    // elements change.
    VARIANT parts[3] = {R8(693962.0), Text(L"1/1/2000"),
                        Of(VT_I4, [](VARIANT &x) { V_I4(&x) = 693962; })};
    FillSafeArray<VARIANT>(mixed, {parts[0], parts[1], parts[2]});
    Variant values;
    V_VT(&values) = VT_VARIANT | VT_ARRAY;
    V_ARRAY(&values) = mixed;
    EXPECT_EQ(zrtCorvexDate2VariantDate(&values.v), 2);
    EXPECT_EQ(values.vt(), VT_VARIANT | VT_ARRAY);
    const std::vector<VARIANT> after = ElementsOf<VARIANT>(mixed);
    EXPECT_EQ(V_VT(&after[0]), VT_DATE);
    EXPECT_EQ(V_DATE(&after[0]), 2.0);
    EXPECT_EQ(V_VT(&after[1]), VT_DATE);
    EXPECT_EQ(V_VT(&after[2]), VT_I4);
    EXPECT_EQ(V_I4(&after[2]), 693962);
}

TEST_F(DateTest, ATextArrayWithOneTextThatIsNotADateStaysAsItWas) {
    // This runs twice: once with an unparseable middle text and once with a null BSTR. Either one
    // must stop the whole array from converting, including the valid first text. The lock must
    // also be released on that path.
    for (const wchar_t *bad : {L"someday", static_cast<const wchar_t *>(nullptr)}) {
        SAFEARRAY *texts = MakeSafeArray(VT_BSTR, {3});
        FillSafeArray<BSTR>(texts, {SysAllocString(L"1/1/2000"), bad ? SysAllocString(bad) : nullptr,
                                    SysAllocString(L"1/3/2000")});
        Variant v;
        V_VT(&v) = VT_BSTR | VT_ARRAY;
        V_ARRAY(&v) = texts;
        EXPECT_EQ(zrtCorvexDate2VariantDate(&v.v), 0) << "nothing was converted";
        EXPECT_EQ(v.vt(), VT_BSTR | VT_ARRAY);
        EXPECT_EQ(V_ARRAY(&v.v), texts);
        EXPECT_EQ(WideOf(ElementsOf<BSTR>(texts)[0]), L"1/1/2000");
        EXPECT_EQ(texts->cLocks, 0u);
    }
}

TEST_F(DateTest, ArraysThatHoldNothingOrOtherThanTheirTypeSaysAreLeftAlone) {
    struct Case {
        const char *what;
        VARTYPE named;
        SAFEARRAY *array;
    };
    // Read as BSTRs, the values 0x10 and 0x20 would be bogus pointers. The case therefore depends
    // on the function going by the array's own element type rather than by the type vt names.
    SAFEARRAY *integers = MakeSafeArray(VT_I4, {2});
    FillSafeArray<LONG>(integers, {0x10, 0x20});
    // Each case has either an extent of 0 in some dimension, or a SAFEARRAY whose real element
    // type differs from the one in vt. Each must count 0, keep vt and the pointer, and leave no
    // lock.
    const Case cases[] = {
        {"an extent of 0", VT_R8, MakeSafeArray(VT_R8, {2, 0})},
        {"texts with an extent of 0", VT_BSTR, MakeSafeArray(VT_BSTR, {0, 2})},
        {"VARIANTs with an extent of 0", VT_VARIANT, MakeSafeArray(VT_VARIANT, {3, 0})},
        {"4-byte integers named doubles", VT_R8, MakeSafeArray(VT_I4, {2})},
        {"doubles named VARIANTs", VT_VARIANT, MakeSafeArray(VT_R8, {2})},
        {"integers named texts", VT_BSTR, integers},
        {"DECIMALs named VARIANTs", VT_VARIANT, MakeSafeArray(VT_DECIMAL, {1})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VARIANT v;
        V_VT(&v) = static_cast<VARTYPE>(c.named | VT_ARRAY);
        V_ARRAY(&v) = c.array;
        EXPECT_EQ(zrtCorvexDate2VariantDate(&v), 0);
        EXPECT_EQ(V_VT(&v), c.named | VT_ARRAY);
        EXPECT_EQ(V_ARRAY(&v), c.array);
        EXPECT_EQ(c.array->cLocks, 0u);
        // v is a plain VARIANT that nobody clears, so each case's array is destroyed here.
        SafeArrayDestroy(c.array);
    }

    // No dimension; a null array; an array held by reference.
    SAFEARRAY *days = MakeSafeArray(VT_R8, {2});
    FillSafeArray<double>(days, {693961.0, 693962.0});
    VARIANT v;
    V_VT(&v) = VT_R8 | VT_ARRAY;
    V_ARRAY(&v) = days;
    // With cDims forced to 0, the call must count 0. cDims is restored right after, so the later
    // checks and the destroy see a valid descriptor.
    days->cDims = 0;
    EXPECT_EQ(zrtCorvexDate2VariantDate(&v), 0);
    days->cDims = 1;
    VARIANT none = Of(VT_R8 | VT_ARRAY);
    EXPECT_EQ(zrtCorvexDate2VariantDate(&none), 0);
    // An array held by reference (VT_BYREF with VT_ARRAY) counts 0.
    VARIANT byRef = Ref(VT_R8 | VT_ARRAY, &days);
    EXPECT_EQ(zrtCorvexDate2VariantDate(&byRef), 0);

    // The data access fails, or gives no data.
    days->cLocks = 0xFFFF;
    EXPECT_EQ(zrtCorvexDate2VariantDate(&v), 0);
    days->cLocks = 0;
    EXPECT_EQ(V_VT(&v), VT_R8 | VT_ARRAY);
    EXPECT_EQ(ElementsOf<double>(days), (std::vector<double>{693961.0, 693962.0}));
    SafeArrayDestroy(days);
    for (VARTYPE type : {VT_R8, VT_BSTR, VT_VARIANT}) {
        SAFEARRAY *bare = nullptr;
        // This allocates a descriptor only, with no data. cElements 2 claims elements that are not
        // there, and each of the three element types must count 0 without leaving a lock.
        ASSERT_EQ(SafeArrayAllocDescriptorEx(type, 1, &bare), S_OK);
        bare->rgsabound[0].cElements = 2;
        VARIANT b;
        V_VT(&b) = static_cast<VARTYPE>(type | VT_ARRAY);
        V_ARRAY(&b) = bare;
        EXPECT_EQ(zrtCorvexDate2VariantDate(&b), 0) << type;
        EXPECT_EQ(V_VT(&b), type | VT_ARRAY);
        EXPECT_EQ(bare->cLocks, 0u);
        SafeArrayDestroyDescriptor(bare);
    }
}

TEST_F(DateTest, RangesOfDayNumbersEndUpHoldingDates) {
    // This is a 2-by-2 Range with three day-number cells and one text cell. All three numbers
    // become dates and the text stays VT_BSTR. The VARIANT still holds the same object with the
    // same shape, and Resize is never invoked.
    RangeDouble *range = RangeDouble::Create(2, 2);
    range->SetCell(1, 1, 693960.0);
    range->SetCell(1, 2, 730486.5);
    range->SetCell(2, 1, 693961.0);
    SetTextCell(range, 2, 2, L"label");
    Variant v;
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = range;
    // v holds its own reference. The Release at the end drops the one that Create returned.
    range->AddRef();
    EXPECT_EQ(zrtCorvexDate2VariantDate(&v.v), 3);
    EXPECT_EQ(v.vt(), VT_DISPATCH);
    EXPECT_EQ(V_DISPATCH(&v.v), range);
    EXPECT_EQ(range->rows(), 2);
    EXPECT_EQ(range->columns(), 2);
    EXPECT_EQ(V_VT(&range->Cell(1, 1)), VT_DATE);
    EXPECT_EQ(V_DATE(&range->Cell(1, 2)), 36526.5);
    EXPECT_EQ(V_DATE(&range->Cell(2, 1)), 1.0);
    EXPECT_EQ(V_VT(&range->Cell(2, 2)), VT_BSTR);
    EXPECT_EQ(range->Invoked(L"Resize"), 0);

    // Text that is not a date: nothing is written back.
    RangeDouble *words = RangeDouble::Create(1, 1);
    SetTextCell(words, 1, 1, L"word");
    IDispatch *slot = words;
    VARIANT byRef = Ref(VT_DISPATCH, &slot);
    // The call log is cleared so the loop below sees only calls made by this conversion.
    RangeDouble::ClearCalls();
    EXPECT_EQ(zrtCorvexDate2VariantDate(&byRef), 0);
    for (const RangeDouble::Call &c : RangeDouble::Calls())
        EXPECT_FALSE(c.type == RangeDouble::Call::Invoke && c.flags == DISPATCH_PROPERTYPUT) << "no put";

    // A Range that cannot be read, or written back, counts 0.
    words->SetCell(1, 1, 693961.0);
    words->FailInvoke(L"Value", E_FAIL);
    EXPECT_EQ(zrtCorvexDate2VariantDate(&byRef), 0);
    // slot holds no reference of its own, so one Release per Range balances each Create.
    words->Release();
    range->Release();
}

TEST_F(DateTest, SelfReferencesAndSharedReferencesEndBounded) {
    VARIANT self;
    V_VT(&self) = VT_VARIANT | VT_BYREF;
    // A VARIANT that refers to itself must return 0 rather than follow the reference forever.
    V_VARIANTREF(&self) = &self;
    EXPECT_EQ(zrtCorvexDate2VariantDate(&self), 0);

    RangeDouble *mirror = RangeDouble::CreatePlain();
    // The mirror's Value answers with the mirror itself, so reading the Range leads back to the
    // same object.
    mirror->AnswerSelf(L"Value");
    VARIANT m;
    V_VT(&m) = VT_DISPATCH;
    V_DISPATCH(&m) = mirror;
    EXPECT_EQ(zrtCorvexDate2VariantDate(&m), 0);
    mirror->Release();

    // An array holding a reference to the VARIANT that holds it.
    VARIANT holder;
    VARIANT parts[2] = {Ref(VT_VARIANT, &holder), R8(693961.0)};
    // holder is assigned after parts is built because parts[0] only needs holder's address. Only
    // the double is counted, and VariantClear then frees the array.
    holder = Of(VT_VARIANT | VT_ARRAY, [&](VARIANT &x) { V_ARRAY(&x) = VariantArray({parts[0], parts[1]}); });
    EXPECT_EQ(zrtCorvexDate2VariantDate(&holder), 1);
    VariantClear(&holder);

    // More VARIANTs than the visit budget, each met once: all converted.
    const ULONG n = kVisitBudget + 1000;
    SAFEARRAY *many = MakeSafeArray(VT_VARIANT, {n});
    VARIANT *cells = nullptr;
    SafeArrayAccessData(many, reinterpret_cast<void **>(&cells));
    // Cell i holds 693960 + i, so after conversion it holds the date i.
    for (ULONG i = 0; i < n; ++i) cells[i] = R8(693960.0 + i);
    SafeArrayUnaccessData(many);
    Variant all;
    all.v = Of(VT_VARIANT | VT_ARRAY, [=](VARIANT &x) { V_ARRAY(&x) = many; });
    EXPECT_EQ(zrtCorvexDate2VariantDate(&all.v), static_cast<int>(n));

    // Level k is an array of two references to level k - 1: 2^30 paths to
    // the one day number at the bottom, which is converted once.
    std::vector<VARIANT> level = SharedLevels(30, R8(693961.0));
    // Converting the shared bottom VARIANT twice would shift it twice, from 693961 to 1 and then
    // to 1 - 693960. The expected 1.0 shows it is converted exactly once.
    EXPECT_EQ(zrtCorvexDate2VariantDate(&level.back()), 1);
    EXPECT_EQ(V_VT(&level[0]), VT_DATE);
    EXPECT_EQ(V_DATE(&level[0]), 1.0);
    FreeSharedLevels(&level);
}

}  // namespace
