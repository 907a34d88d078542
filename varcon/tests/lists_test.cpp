// zrtPackVariantList and zrtUnpackVariantList through varcon.dll, as a COM
// component calls them: omitted arguments and destinations, copy modes,
// start indices, Range destinations, and lists that are broken in the ways
// a client can break them. The packed list never changes by unpacking, and
// nothing is leaked (host arrays, BSTRs, SAFEARRAYs, object references).
#include "com_support.h"
#include "range_double.h"
#include "variant_support.h"
#include "varcon.h"

#include <vector>

namespace {

class ListTest : public RangeLeakCheck {};

// A packed list of n doubles 10, 11, ... made by the export itself.
void PackDoubles(VARIANT *list, int n) {
    VARIANT values[4] = {R8(10), R8(11), R8(12), R8(13)};
    ASSERT_LE(n, 4);
    VARIANT *p[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < n; ++k) p[k] = &values[k];
    EXPECT_EQ(zrtPackVariantList(list, 0, p[0], p[1], p[2], p[3], nullptr), n);
}

// The elements of a packed list, as (type, double value or 0).
std::vector<std::pair<VARTYPE, double>> Contents(VARIANT *list) {
    std::vector<std::pair<VARTYPE, double>> out;
    for (const VARIANT &e : ElementsOf<VARIANT>(V_ARRAY(list)))
        out.push_back({V_VT(&e), V_VT(&e) == VT_R8 ? V_R8(&e) : 0});
    return out;
}

TEST_F(ListTest, PackingSkipsOmittedArgumentsAndEmptyOnes) {
    Variant list, a, b, empty;
    V_VT(&a) = VT_BSTR;
    V_BSTR(&a) = SysAllocString(L"a");
    V_VT(&b) = VT_R8;
    V_R8(&b) = 2;
    VARIANT omitted = Omitted();
    ASSERT_EQ(zrtPackVariantList(&list, 0, &a, &omitted, &empty, &b, nullptr), 2);
    ASSERT_EQ(list.vt(), VT_VARIANT | VT_ARRAY);
    SAFEARRAY *packed = V_ARRAY(&list.v);
    EXPECT_EQ(CountsOf(packed), (std::vector<ULONG>{2}));
    EXPECT_EQ(LowerBoundsOf(packed), (std::vector<LONG>{1}));
    std::vector<VARIANT> elements = ElementsOf<VARIANT>(packed);
    EXPECT_EQ(V_VT(&elements[0]), VT_BSTR);
    EXPECT_NE(V_BSTR(&elements[0]), V_BSTR(&a)) << "a copy of the text";
    EXPECT_EQ(WideOf(V_BSTR(&elements[0])), L"a");
    EXPECT_EQ(V_R8(&elements[1]), 2);
    EXPECT_EQ(packed->cLocks, 0u);

    // Omitted behind references.
    VARIANT missing = Omitted();
    SCODE code = DISP_E_PARAMNOTFOUND;
    VARIANT behindVariant = Ref(VT_VARIANT, &missing);
    VARIANT behindError = Ref(VT_ERROR, &code);
    VARIANT nullReference = Ref(VT_VARIANT, nullptr);
    EXPECT_EQ(zrtPackVariantList(&list, 0, &behindVariant, &behindError, &nullReference, &b, nullptr), 1);
}

TEST_F(ListTest, PackingNothingLeavesTheListEmpty) {
    Variant list;
    V_VT(&list) = VT_BSTR;
    V_BSTR(&list) = SysAllocString(L"held before");
    EXPECT_EQ(zrtPackVariantList(&list, 1, nullptr), 0);
    EXPECT_EQ(list.vt(), VT_EMPTY) << "the old value was cleared (the leak check sees it freed)";
    VARIANT omitted = Omitted();
    PackDoubles(&list, 2);
    EXPECT_EQ(zrtPackVariantList(&list, 0, &omitted, nullptr), 0);
    EXPECT_EQ(list.vt(), VT_EMPTY);
    EXPECT_EQ(zrtPackVariantList(nullptr, 0, &omitted, nullptr), -1);

    // A list that is one of its own arguments is emptied first, so it is
    // an empty argument by then.
    PackDoubles(&list, 2);
    EXPECT_EQ(zrtPackVariantList(&list, 0, &list, nullptr), 0);
    EXPECT_EQ(list.vt(), VT_EMPTY);

    // An argument that lies in the list's old array is read before that
    // array is freed.
    PackDoubles(&list, 2);
    VARIANT *old = static_cast<VARIANT *>(V_ARRAY(&list.v)->pvData);
    EXPECT_EQ(zrtPackVariantList(&list, 1, &old[1], &old[0], nullptr), 2);
    EXPECT_EQ(Contents(&list.v), (std::vector<std::pair<VARTYPE, double>>{{VT_R8, 11}, {VT_R8, 10}}));
}

TEST_F(ListTest, CopyModes) {
    double x = 4.5;
    VARIANT byRef = Ref(VT_R8, &x);
    Variant list;
    ASSERT_EQ(zrtPackVariantList(&list, 1, &byRef, nullptr), 1);
    EXPECT_EQ(Contents(&list.v), (std::vector<std::pair<VARTYPE, double>>{{VT_R8, 4.5}}));
    ASSERT_EQ(zrtPackVariantList(&list, 0, &byRef, nullptr), 1);
    VARIANT kept = ElementsOf<VARIANT>(V_ARRAY(&list.v))[0];
    EXPECT_EQ(V_VT(&kept), VT_R8 | VT_BYREF);
    EXPECT_EQ(V_R8REF(&kept), &x);

    // Unpacking the reference: copied as the value, or as the reference.
    Variant plain, exact;
    EXPECT_EQ(zrtUnpackVariantList(&list.v, 1, 0, 0, &plain, nullptr), 1);
    EXPECT_EQ(plain.vt(), VT_R8);
    EXPECT_EQ(V_R8(&plain.v), 4.5);
    EXPECT_EQ(zrtUnpackVariantList(&list.v, 0, 0, 0, &exact, nullptr), 1);
    EXPECT_EQ(exact.vt(), VT_R8 | VT_BYREF);

    // References that cannot be followed are not: nothing is stored.
    VARIANT self;
    V_VT(&self) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&self) = &self;
    VARIANT dangling = Ref(VT_R8, nullptr);
    ASSERT_EQ(zrtPackVariantList(&list, 1, &self, &dangling, nullptr), 2);
    EXPECT_EQ(Contents(&list.v), (std::vector<std::pair<VARTYPE, double>>{{VT_EMPTY, 0}, {VT_EMPTY, 0}}));

    // Nor are arrays behind a reference whose VARIANT names an element type
    // no VARIANT may have: their copy would be one VariantClear refuses,
    // its array freed by nobody (the leak check counts it).
    SAFEARRAY *held = MakeSafeArray(VT_I4, {2});
    VARIANT odd = ArrayRef(&held, VT_NULL);
    ASSERT_EQ(zrtPackVariantList(&list, 1, &odd, nullptr), 1);
    EXPECT_EQ(Contents(&list.v), (std::vector<std::pair<VARTYPE, double>>{{VT_EMPTY, 0}}));
    VARIANT behind = VariantRef(&odd);
    ASSERT_EQ(zrtPackVariantList(&list, 1, &behind, nullptr), 1);
    EXPECT_EQ(Contents(&list.v), (std::vector<std::pair<VARTYPE, double>>{{VT_EMPTY, 0}}));
    V_VT(&odd) = VT_ARRAY | VT_BYREF | 0x0FFF;
    Variant destination;
    V_VT(&destination) = VT_R8;
    EXPECT_EQ(zrtUnpackVariantList(&odd, 1, 0, 0, &destination, nullptr), 1);
    EXPECT_EQ(destination.vt(), VT_R8);
    V_VT(&odd) = VT_ARRAY | VT_BYREF | VT_I4;  // a type it may have is copied as before
    EXPECT_EQ(zrtUnpackVariantList(&odd, 1, 0, 0, &destination, nullptr), 1);
    EXPECT_EQ(destination.vt(), VT_ARRAY | VT_I4);
    SafeArrayDestroy(held);

    // A record behind a reference that cannot be copied (it has no record
    // information) leaves an empty destination empty, whatever bytes it
    // held: the platform's failed copy would have made it a record of them.
    unsigned char record[16] = {0};
    VARIANT recordRef;
    memset(&recordRef, 0, sizeof recordRef);
    V_VT(&recordRef) = VT_RECORD | VT_BYREF;
    V_BYREF(&recordRef) = record;
    Variant stale;
    memset(&stale.v, 0xCD, sizeof stale.v);
    V_VT(&stale) = VT_EMPTY;
    EXPECT_EQ(zrtUnpackVariantList(&recordRef, 1, 0, 0, &stale, nullptr), 1);
    EXPECT_EQ(stale.vt(), VT_EMPTY);
}

TEST_F(ListTest, UnpackingFromTheStartIndexIntoDestinationsNotOmitted) {
    Variant list;
    PackDoubles(&list, 3);
    struct Case {
        int start;
        int answer;
        std::vector<double> xyz;  // what x, y, z hold afterwards (-1: untouched)
    };
    const Case cases[] = {
        {0, 3, {10, 11, 12}},
        {1, 3, {11, 12, -1}},
        {-2, 3, {10, 11, 12}},
        {2, 3, {12, -1, -1}},
        {5, 5, {-1, -1, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        VARIANT x = R8(-1), y = R8(-1), z = R8(-1), omitted = Omitted();
        EXPECT_EQ(zrtUnpackVariantList(&list.v, 0, c.start, 0, &x, &omitted, &y, &z, nullptr), c.answer);
        EXPECT_EQ((std::vector<double>{V_R8(&x), V_R8(&y), V_R8(&z)}), c.xyz);
        EXPECT_EQ(V_ERROR(&omitted), DISP_E_PARAMNOTFOUND);
    }
    EXPECT_EQ(Contents(&list.v), (std::vector<std::pair<VARTYPE, double>>{{VT_R8, 10}, {VT_R8, 11}, {VT_R8, 12}}));
    EXPECT_EQ(V_ARRAY(&list.v)->cLocks, 0u);

    // No destination that is not omitted: 0, the list's data not touched.
    VARIANT omitted = Omitted();
    V_ARRAY(&list.v)->cLocks = 0xFFFF;  // any access would fail
    EXPECT_EQ(zrtUnpackVariantList(&list.v, 0, 0, 0, &omitted, nullptr), 0);
    EXPECT_EQ(zrtUnpackVariantList(&list.v, 0, 0, 0, nullptr), 0);
    V_ARRAY(&list.v)->cLocks = 0;
}

TEST_F(ListTest, WhatCountsAsAnOmittedDestination) {
    VARIANT missing = Omitted();
    VARIANT present = R8(1);
    VARIANT empty;
    VariantInit(&empty);
    SCODE notFound = DISP_E_PARAMNOTFOUND;
    SCODE other = E_FAIL;
    struct Case {
        const char *what;
        VARIANT destination;
        bool omitted;
    };
    Case cases[] = {
        {"VT_ERROR DISP_E_PARAMNOTFOUND", Omitted(), true},
        {"VT_ERROR E_FAIL", [] { VARIANT v = Omitted(); V_ERROR(&v) = E_FAIL; return v; }(), false},
        {"VT_EMPTY", empty, false},
        {"reference to VT_ERROR DISP_E_PARAMNOTFOUND", Ref(VT_VARIANT, &missing), true},
        {"reference to VT_EMPTY", Ref(VT_VARIANT, &empty), false},
        {"reference to a value", Ref(VT_VARIANT, &present), false},
        {"null VARIANT reference", Ref(VT_VARIANT, nullptr), true},
        {"error reference DISP_E_PARAMNOTFOUND", Ref(VT_ERROR, &notFound), true},
        {"error reference E_FAIL", Ref(VT_ERROR, &other), false},
        {"null error reference", Ref(VT_ERROR, nullptr), true},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        VARIANT value = R8(7), second = R8(0);
        const VARIANT before = c.destination;
        EXPECT_EQ(zrtUnpackVariantList(&value, 0, 0, 0, &c.destination, &second, nullptr), 1);
        if (c.omitted) {
            EXPECT_EQ(memcmp(&c.destination, &before, sizeof before), 0);
            EXPECT_EQ(V_R8(&second), 7);
        } else {
            // Overwritten, not written through: a reference is replaced.
            EXPECT_EQ(V_VT(&c.destination), VT_R8);
            EXPECT_EQ(V_R8(&c.destination), 7);
            EXPECT_EQ(V_R8(&second), 0);
        }
    }
    EXPECT_EQ(V_VT(&empty), VT_EMPTY);
    EXPECT_EQ(V_R8(&present), 1);
}

TEST_F(ListTest, SingleValuesEmptyListsAndNullLists) {
    VARIANT single = R8(3);
    VARIANT omitted = Omitted();
    Variant x;
    EXPECT_EQ(zrtUnpackVariantList(&single, 0, 7, 0, &omitted, &x, nullptr), 1) << "the start plays no part";
    EXPECT_EQ(V_R8(&x.v), 3);
    EXPECT_EQ(zrtUnpackVariantList(&single, 0, 0, 0, &omitted, nullptr), 0);
    EXPECT_EQ(zrtUnpackVariantList(&single, 0, 0, 0, nullptr), 0);

    // An array of another element type is a single value too.
    Variant numbers;
    V_VT(&numbers) = VT_R8 | VT_ARRAY;
    V_ARRAY(&numbers) = MakeSafeArray(VT_R8, {2});
    EXPECT_EQ(zrtUnpackVariantList(&numbers.v, 0, 0, 0, &x, nullptr), 1);
    EXPECT_EQ(x.vt(), VT_R8 | VT_ARRAY);
    EXPECT_NE(V_ARRAY(&x.v), V_ARRAY(&numbers.v));

    VARIANT empty, destination = R8(5);
    VariantInit(&empty);
    EXPECT_EQ(zrtUnpackVariantList(&empty, 0, 0, 0, &destination, nullptr), 0);
    EXPECT_EQ(V_R8(&destination), 5);

    EXPECT_EQ(zrtUnpackVariantList(nullptr, 0, 0, 0, &destination, nullptr), -1);
    VARIANT nullRef = Ref(VT_VARIANT, nullptr);
    EXPECT_EQ(zrtUnpackVariantList(&nullRef, 0, 0, 0, &destination, nullptr), -1) << "no list behind the reference";

    Variant list;
    PackDoubles(&list, 2);
    VARIANT byRef = Ref(VT_VARIANT, &list.v);
    Variant a, b;
    EXPECT_EQ(zrtUnpackVariantList(&byRef, 0, 0, 0, &a, &b, nullptr), 2);
    EXPECT_EQ(V_R8(&b.v), 11);
}

TEST_F(ListTest, RangeDestinationsReceiveTheValueInTheirCells) {
    Variant list;
    SAFEARRAY *row = MakeSafeArray(VT_R8, {1, 3});
    FillSafeArray<double>(row, {1, 2, 3});
    VARIANT array;
    V_VT(&array) = VT_R8 | VT_ARRAY;
    V_ARRAY(&array) = row;
    VARIANT scalar = R8(9);
    ASSERT_EQ(zrtPackVariantList(&list, 0, &scalar, &array, nullptr), 2);
    VariantClear(&array);

    RangeDouble *cell = RangeDouble::Create(1, 1);
    RangeDouble *block = RangeDouble::Create(1, 1);
    VARIANT first;
    V_VT(&first) = VT_DISPATCH;
    V_DISPATCH(&first) = cell;
    IDispatch *blockSlot = block;
    VARIANT second = Ref(VT_DISPATCH, &blockSlot);
    EXPECT_EQ(zrtUnpackVariantList(&list.v, 0, 0, 1, &first, &second, nullptr), 2);
    EXPECT_EQ(V_VT(&first), VT_DISPATCH);
    EXPECT_EQ(V_DISPATCH(&first), cell) << "a scalar never resizes";
    EXPECT_EQ(V_R8(&cell->Cell(1, 1)), 9);
    // The array went into a Range fitted to it, which replaced the caller's.
    RangeDouble *fitted = RangeDouble::From(blockSlot);
    ASSERT_NE(fitted, nullptr);
    EXPECT_NE(fitted, block);
    EXPECT_EQ(fitted->columns(), 3);
    EXPECT_EQ(V_R8(&fitted->Cell(1, 3)), 3);
    EXPECT_EQ(V_VT(&second), VT_DISPATCH | VT_BYREF);
    cell->Release();
    blockSlot->Release();

    // A failing write is not reported; the destination still counts.
    RangeDouble *broken = RangeDouble::Create(1, 1);
    broken->FailInvoke(L"Value", E_FAIL);
    V_DISPATCH(&first) = broken;
    VARIANT after = R8(0);
    EXPECT_EQ(zrtUnpackVariantList(&list.v, 0, 0, 0, &first, &after, nullptr), 2);
    EXPECT_EQ(V_VT(&after), VT_R8 | VT_ARRAY);
    VariantClear(&after);
    broken->Release();
}

TEST_F(ListTest, ListsWhoseArrayHoldsNothingOrNotVariantsHandOutNothing) {
    VARIANT x = R8(-1);
    // An extent of 0 next to one that is not: no element.
    Variant hollow;
    V_VT(&hollow) = VT_VARIANT | VT_ARRAY;
    V_ARRAY(&hollow) = MakeSafeArray(VT_VARIANT, {3, 0});
    EXPECT_EQ(zrtUnpackVariantList(&hollow.v, 0, 0, 0, &x, nullptr), 0);
    EXPECT_EQ(V_R8(&x), -1);
    // No dimension at all.
    V_ARRAY(&hollow.v)->cDims = 0;
    EXPECT_EQ(zrtUnpackVariantList(&hollow.v, 0, 0, 0, &x, nullptr), 0);
    V_ARRAY(&hollow.v)->cDims = 2;

    // Doubles, and DECIMALs (16 bytes as a VARIANT is), named VARIANTs.
    const struct {
        VARTYPE type;
    } cases[] = {{VT_R8}, {VT_DECIMAL}, {VT_BSTR}};
    for (const auto &c : cases) {
        Variant forged;
        V_VT(&forged) = VT_VARIANT | VT_ARRAY;
        V_ARRAY(&forged) = MakeSafeArray(c.type, {2});
        EXPECT_EQ(zrtUnpackVariantList(&forged.v, 0, 0, 0, &x, nullptr), 0) << c.type;
        EXPECT_EQ(V_R8(&x), -1);
        V_VT(&forged.v) = static_cast<VARTYPE>(c.type | VT_ARRAY);  // cleared as what it is
    }

    // A data access that fails, or gives no data.
    Variant list;
    PackDoubles(&list, 2);
    V_ARRAY(&list.v)->cLocks = 0xFFFF;
    EXPECT_EQ(zrtUnpackVariantList(&list.v, 0, 0, 0, &x, nullptr), 0);
    V_ARRAY(&list.v)->cLocks = 0;
    SAFEARRAY *bare = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_VARIANT, 1, &bare), S_OK);
    bare->cbElements = sizeof(VARIANT);
    bare->rgsabound[0].cElements = 2;
    VARIANT noData;
    V_VT(&noData) = VT_VARIANT | VT_ARRAY;
    V_ARRAY(&noData) = bare;
    EXPECT_EQ(zrtUnpackVariantList(&noData, 0, 0, 0, &x, nullptr), 0);
    EXPECT_EQ(bare->cLocks, 0u);
    SafeArrayDestroyDescriptor(bare);
    EXPECT_EQ(V_R8(&x), -1);
}

TEST_F(ListTest, UnpackingNeverChangesTheList) {
    Variant list;
    PackDoubles(&list, 3);
    // Destinations that are the list itself or one of its own elements are
    // passed over.
    VARIANT *elements = nullptr;
    SafeArrayAccessData(V_ARRAY(&list.v), reinterpret_cast<void **>(&elements));
    VARIANT *second = &elements[1];
    SafeArrayUnaccessData(V_ARRAY(&list.v));
    Variant x;
    EXPECT_EQ(zrtUnpackVariantList(&list.v, 0, 0, 0, &list.v, second, &x, nullptr), 1);
    EXPECT_EQ(V_R8(&x.v), 10);
    EXPECT_EQ(Contents(&list.v), (std::vector<std::pair<VARTYPE, double>>{{VT_R8, 10}, {VT_R8, 11}, {VT_R8, 12}}));
    EXPECT_EQ(list.vt(), VT_VARIANT | VT_ARRAY);

    VARIANT single = R8(1);
    EXPECT_EQ(zrtUnpackVariantList(&single, 1, 0, 0, &single, nullptr), 1);
    EXPECT_EQ(V_R8(&single), 1);
}

}  // namespace
