// Inputs a careless or hostile client can hand the conversion exports:
// VARIANTs that share their parts level by level, host arrays nested far
// too deep, null strings, and arrays whose VARIANT type says something else
// than the array itself. Each must give the documented answer in bounded
// time, never end the process, and leave nothing behind.
#include "bounds.h"
#include "conversion_support.h"
#include "variant_support.h"
#include "varcon.h"

#include <functional>
#include <memory>

namespace {

// ---- VARIANTs that share their parts ----

// levels arrays, each a VT_ARRAY|VT_VARIANT of two VT_VARIANT|VT_BYREF that
// both refer to the VARIANT holding the array below; the lowest refer to
// the double 1. 3 * levels + 1 VARIANTs in all; converted naively they make
// 2^(levels + 1) - 1 host arrays.
struct SharedLevels {
    std::vector<VARIANT> holders;  // holders[k] holds level k; holders[0] the double
    std::vector<SAFEARRAY *> arrays;

    explicit SharedLevels(int levels) : holders(levels + 1) {
        holders[0] = DoubleValue(1);
        for (int k = 1; k <= levels; ++k) {
            arrays.push_back(VariantArray({VariantRef(&holders[k - 1]), VariantRef(&holders[k - 1])}));
            holders[k] = ArrayValue(arrays.back(), VT_VARIANT);
        }
    }
    ~SharedLevels() {
        for (SAFEARRAY *a : arrays) SafeArrayDestroy(a);  // the elements are references: nothing else to free
    }
    const VARIANT *top() const { return &holders.back(); }
    bool unlocked() const {
        for (SAFEARRAY *a : arrays)
            if (a->cLocks != 0) return false;
        return true;
    }
};

// Leaves of a tree of cell arrays, counted.
int CountLeaves(const kaArray *a) {
    if (kaGetClassID(a) != kaCELL_CLASS) return kaGetPr(a) && kaGetPr(a)[0] == 1 ? 1 : 0;
    int leaves = 0;
    for (int i = 0; i < kaGetNumberOfElements(a); ++i) leaves += CountLeaves(kaGetCell(a, i));
    return leaves;
}

class SharedVariantTest : public HostLeakCheck {};

TEST_F(SharedVariantTest, SharingLevelByLevelIsRefusedNotFollowed) {
    const ConversionFlags flags = Flags();
    for (int levels : {20, 30}) {
        SCOPED_TRACE(levels);
        SharedLevels shared(levels);
        HostArray a;
        EXPECT_EQ(FromVariant(shared.top(), a.slot(), &flags), "Data conversion error: Invalid VARIANT data");
        EXPECT_EQ(a.get(), nullptr);
        EXPECT_TRUE(shared.unlocked());
    }
}

TEST_F(SharedVariantTest, ModestSharingConvertsInFull) {
    const ConversionFlags flags = Flags();
    SharedLevels shared(8);
    HostArray a;
    ASSERT_EQ(FromVariant(shared.top(), a.slot(), &flags), "");
    EXPECT_EQ(CountLeaves(a), 256);

    // Two references to one variable, as a Visual Basic ParamArray passes
    // the same variable twice: both convert.
    SAFEARRAY *numbers = MakeSafeArray(VT_R8, {1000});
    FillSafeArray(numbers, std::vector<double>(1000, 2.5));
    Variant x;
    x.v = ArrayValue(numbers, VT_R8);
    Variant args;
    args.v = ArrayValue(VariantArray({VariantRef(&x.v), VariantRef(&x.v)}), VT_VARIANT);
    ASSERT_EQ(FromVariant(&args, a.slot(), &flags), "");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(DimsOf(kaGetCell(a, i)), (std::vector<int>{1, 1000}));
        EXPECT_EQ(kaGetPr(kaGetCell(a, i))[999], 2.5);
    }
}

// Everything handed over is converted once at no charge and may be met
// once more; beyond that only a fixed budget remains. An array larger than
// that budget converts when two references share it, and is refused when a
// third asks for it all over again. A hundred small arrays met before it
// make the conversion remember more than its first table holds.
TEST_F(SharedVariantTest, WhatIsMetAgainIsCounted) {
    const ULONG big = 2 * kVisitBudget;
    const ULONG small = 100;
    SAFEARRAY *numbers = MakeSafeArray(VT_R8, {big});
    const ConversionFlags flags = Flags();
    for (ULONG references : {2u, 3u}) {
        SCOPED_TRACE(references);
        std::vector<VARIANT> elements;
        for (ULONG i = 0; i < small; ++i) elements.push_back(ArrayValue(MakeSafeArray(VT_I4, {1}), VT_I4));
        for (ULONG i = 0; i < references; ++i) elements.push_back(ArrayRef(&numbers, VT_R8));
        Variant args;  // owns the small arrays
        args.v = ArrayValue(VariantArray(elements), VT_VARIANT);
        HostArray a;
        if (references == 2) {
            ASSERT_EQ(FromVariant(&args, a.slot(), &flags), "");
            EXPECT_EQ(kaGetNumberOfElements(kaGetCell(a, small + 1)), static_cast<int>(big));
        } else {
            EXPECT_EQ(FromVariant(&args, a.slot(), &flags), "Data conversion error: Invalid VARIANT data");
        }
        EXPECT_EQ(numbers->cLocks, 0u);
        EXPECT_EQ(V_ARRAY(&args.v)->cLocks, 0u);
    }
    SafeArrayDestroy(numbers);
}

TEST_F(SharedVariantTest, AnArrayHoldingItselfIsInvalid) {
    // By value: a VARIANT array whose elements hold the array itself (a
    // client's mistake; nothing here owns it twice, it is only read).
    SAFEARRAY *a = MakeSafeArray(VT_VARIANT, {2});
    VARIANT *elements = nullptr;
    SafeArrayAccessData(a, reinterpret_cast<void **>(&elements));
    elements[0] = elements[1] = ArrayValue(a, VT_VARIANT);
    SafeArrayUnaccessData(a);
    VARIANT v = ArrayValue(a, VT_VARIANT);
    const ConversionFlags flags = Flags();
    HostArray result;
    EXPECT_EQ(FromVariant(&v, result.slot(), &flags), "Data conversion error: Invalid VARIANT data");
    EXPECT_EQ(a->cLocks, 0u);
    SafeArrayAccessData(a, reinterpret_cast<void **>(&elements));
    V_VT(&elements[0]) = V_VT(&elements[1]) = VT_EMPTY;
    SafeArrayUnaccessData(a);
    SafeArrayDestroy(a);
}

// ---- host arrays nested too deep ----

// The array inside levels 1-by-1 cell arrays.
kaArray *InCells(kaArray *inner, int levels) {
    for (int k = 0; k < levels; ++k) {
        kaArray *cell = kaCreateCellMatrix(1, 1);
        kaSetCell(cell, 0, inner);
        inner = cell;
    }
    return inner;
}

// The array inside levels 1-by-1 structs of one field.
kaArray *InStructs(kaArray *inner, int levels) {
    const char *names[] = {"f"};
    for (int k = 0; k < levels; ++k) {
        kaArray *s = kaCreateStructMatrix(1, 1, 1, names);
        kaSetFieldByNumber(s, 0, 0, inner);
        inner = s;
    }
    return inner;
}

// A 1-by-n cell holding the arrays.
kaArray *Row(std::initializer_list<kaArray *> parts) {
    kaArray *cell = kaCreateCellMatrix(1, static_cast<int>(parts.size()));
    int i = 0;
    for (kaArray *p : parts) kaSetCell(cell, i++, p);
    return cell;
}

class DeepHostArrayTest : public HostLeakCheck {};

TEST_F(DeepHostArrayTest, NestingBeyondTheBoundIsUnsupportedFromAnyDepth) {
    const ConversionFlags flags = Flags();
    HostArray deep(InCells(Doubles(1, 1, {1}), 30000));
    Variant v;
    V_VT(&v.v) = VT_I4;
    EXPECT_EQ(ToVariant(deep, &v, &flags), "Data conversion error: Unsupported CORVEX type");
    EXPECT_EQ(v.vt(), VT_EMPTY);

    // Deep inside one cell of an otherwise ordinary array: the whole
    // conversion fails, not just that cell.
    HostArray mixed(Row({Doubles(1, 1, {1}), InCells(kaCreateString("x"), 100), kaCreateString("y")}));
    Variant m;
    EXPECT_EQ(ToVariant(mixed, &m, &flags), "Data conversion error: Unsupported CORVEX type");
    EXPECT_EQ(m.vt(), VT_EMPTY);
}

TEST_F(DeepHostArrayTest, SixtyFourLevelsRoundTripAndSixtyFiveDoNot) {
    const ConversionFlags flags = Flags();
    HostArray within(InCells(Doubles(1, 1, {7}), kMaxHostNesting));
    Variant v;
    ASSERT_EQ(ToVariant(within, &v, &flags), "");
    HostArray back;
    ASSERT_EQ(FromVariant(&v, back.slot(), &flags), "");
    const kaArray *leaf = back;
    for (int k = 0; k < kMaxHostNesting; ++k) leaf = kaGetCell(leaf, 0);
    ASSERT_EQ(kaGetClassID(leaf), kaDOUBLE_CLASS);
    EXPECT_EQ(kaGetPr(leaf)[0], 7);

    HostArray beyond(InCells(Doubles(1, 1, {7}), kMaxHostNesting + 1));
    Variant b;
    EXPECT_EQ(ToVariant(beyond, &b, &flags), "Data conversion error: Unsupported CORVEX type");
}

TEST_F(DeepHostArrayTest, RegroupingStopsAtTheBoundToo) {
    struct Case {
        const char *what;
        int32_t regroup;
        int32_t depth;
        std::function<kaArray *()> make;
    };
    const Case cases[] = {
        {"split down every level", REGROUP_SPLIT, 1000000, [] { return InCells(Doubles(1, 2, {1, 2}), 30000); }},
        {"join down every level", REGROUP_JOIN, 1000000, [] { return InCells(Doubles(1, 1, {1}), 30000); }},
        // Joining the second cell copies the whole array, the deep part too.
        {"copy of a deep part", REGROUP_JOIN, 1,
         [] { return Row({InCells(Doubles(1, 1, {1}), 30000), Row({Doubles(1, 1, {1}), Doubles(1, 1, {2})})}); }},
        // Structs are walked whatever the depth asked for.
        {"structs", REGROUP_JOIN, 0, [] { return InStructs(Row({Doubles(1, 1, {1})}), 30000); }},
        {"structs in a walked cell", REGROUP_SPLIT, 1, [] { return Row({InStructs(Doubles(1, 1, {1}), 30000)}); }},
    };
    for (const Case &c : cases) {
        ConversionFlags flags = Flags();
        flags.outputRegroup = c.regroup;
        flags.outputRegroupDepth = c.depth;
        HostArray a(c.make());
        Variant v;
        EXPECT_EQ(ToVariant(a, &v, &flags), "Data conversion error: Unsupported CORVEX type") << c.what;
        EXPECT_EQ(v.vt(), VT_EMPTY) << c.what;
    }
}

// ---- host arrays that share their parts ----

// levels 1-by-2 cell arrays, the two cells of each holding the one below;
// the lowest hold the double 1. Converted naively they make 2^levels
// doubles. The second cell of each level is emptied before the arrays are
// destroyed, so that each is freed once.
struct SharedCells {
    std::vector<kaArray *> levels;
    explicit SharedCells(int count) {
        kaArray *below = Doubles(1, 1, {1});
        for (int k = 0; k < count; ++k) {
            kaArray *cell = kaCreateCellMatrix(1, 2);
            kaSetCell(cell, 0, below);
            kaSetCell(cell, 1, below);
            levels.push_back(cell);
            below = cell;
        }
    }
    ~SharedCells() {
        for (kaArray *cell : levels) kaSetCell(cell, 1, nullptr);
        kaDestroyArray(levels.back());
    }
    const kaArray *top() const { return levels.back(); }
};

class SharedHostArrayTest : public HostLeakCheck {};

TEST_F(SharedHostArrayTest, SharingLevelByLevelAndArraysHoldingThemselvesAreRefused) {
    SharedCells shared(40);
    kaArray *itself = kaCreateCellMatrix(1, 2);
    kaSetCell(itself, 0, itself);
    kaSetCell(itself, 1, itself);
    for (int32_t regroup : {REGROUP_NONE, REGROUP_JOIN, REGROUP_SPLIT}) {
        SCOPED_TRACE(regroup);
        ConversionFlags flags = Flags();
        flags.outputRegroup = regroup;
        flags.outputRegroupDepth = 1000;
        for (const kaArray *a : {shared.top(), static_cast<const kaArray *>(itself)}) {
            Variant v;
            EXPECT_EQ(ToVariant(a, &v, &flags), "Data conversion error: Unsupported CORVEX type");
            EXPECT_EQ(v.vt(), VT_EMPTY);
        }
    }
    kaSetCell(itself, 0, nullptr);
    kaSetCell(itself, 1, nullptr);
    kaDestroyArray(itself);
}

TEST_F(SharedHostArrayTest, ModestSharingConvertsInFull) {
    SharedCells shared(8);  // 256 doubles from 9 arrays
    const ConversionFlags flags = Flags();
    Variant v;
    ASSERT_EQ(ToVariant(shared.top(), &v, &flags), "");
    HostArray back;
    ASSERT_EQ(FromVariant(&v, back.slot(), &flags), "");
    EXPECT_EQ(CountLeaves(back), 256);
}

// ---- null strings ----

class NullStringTest : public HostLeakCheck {};

TEST_F(NullStringTest, EveryNullStringIsTheEmptyString) {
    BSTR null = nullptr;
    VARIANT scalar;
    V_VT(&scalar) = VT_BSTR;
    V_BSTR(&scalar) = nullptr;
    VARIANT byRef;
    V_VT(&byRef) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&byRef) = &null;
    VARIANT viaVariant;
    V_VT(&viaVariant) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&viaVariant) = &scalar;
    struct Case {
        const char *what;
        const VARIANT *v;
    };
    const Case cases[] = {{"by value", &scalar}, {"by reference", &byRef}, {"behind a VARIANT reference", &viaVariant}};
    ConversionFlags plain = Flags();
    ConversionFlags text = Flags();
    text.targetClass = kaCHAR_CLASS;
    for (const Case &c : cases) {
        for (const ConversionFlags *flags : {&plain, &text}) {
            HostArray a;
            ASSERT_EQ(FromVariant(c.v, a.slot(), flags), "") << c.what;
            ASSERT_EQ(kaGetClassID(a), kaCHAR_CLASS) << c.what;
            EXPECT_EQ(DimsOf(a), (std::vector<int>{1, 0})) << c.what;
        }
    }

    // Inside a VARIANT array, beside a string that is there.
    Variant v;
    v.v = ArrayValue(VariantArray({StringValue(nullptr), StringValue(L"b")}), VT_VARIANT);
    HostArray a;
    ASSERT_EQ(FromVariant(&v, a.slot(), &plain), "");
    EXPECT_EQ(DimsOf(kaGetCell(a, 0)), (std::vector<int>{1, 0}));
    EXPECT_EQ(TextOf(kaGetCell(a, 1)), "b");

    // A missing reference is still no string at all.
    V_BSTRREF(&byRef) = nullptr;
    EXPECT_EQ(FromVariant(&byRef, a.slot(), &plain), "Data conversion error: Invalid VARIANT data");
}

// ---- arrays whose VARIANT type says something else ----

// A SAFEARRAY as SafeArrayCreate makes it for the element type, with its
// elements left zero (null pointers, empty VARIANTs), so that nothing is
// followed even where a conversion wrongly would.
struct TypedArray {
    SAFEARRAY *array;
    explicit TypedArray(VARTYPE type) : array(MakeSafeArray(type, {2})) {}
    ~TypedArray() { SafeArrayDestroy(array); }
};

class ArrayTypeTest : public HostLeakCheck {};

TEST_F(ArrayTypeTest, ArraysOfPointersUnderAnotherTypeAreInvalid) {
    struct Case {
        VARTYPE made;   // what the array holds
        VARTYPE named;  // what the VARIANT says it holds
    };
    const Case cases[] = {
        {VT_BSTR, VT_I4},        {VT_BSTR, VT_UI4},     {VT_BSTR, VT_R4},       {VT_BSTR, VT_INT},
        {VT_DISPATCH, VT_I4},    {VT_UNKNOWN, VT_UINT}, {VT_VARIANT, VT_DECIMAL}, {VT_BSTR, VT_DISPATCH},
        {VT_DISPATCH, VT_BSTR},  {VT_UNKNOWN, VT_DISPATCH},
    };
    ConversionFlags plain = Flags();
    ConversionFlags text = Flags();
    text.targetClass = kaCHAR_CLASS;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "made " << c.made << ", named " << c.named);
        TypedArray t(c.made);
        const VARIANT v = ArrayValue(t.array, c.named);
        const VARIANT ref = ArrayRef(&t.array, c.named);
        for (const VARIANT *source : {&v, &ref}) {
            for (const ConversionFlags *flags : {&plain, &text}) {
                HostArray a;
                EXPECT_EQ(FromVariant(source, a.slot(), flags), "Data conversion error: Invalid VARIANT data");
                EXPECT_EQ(a.get(), nullptr);
            }
        }
        EXPECT_EQ(t.array->cLocks, 0u);
    }

    // A descriptor filled in by hand, without a stored type: its features
    // still say it holds strings.
    SAFEARRAY *strings = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &strings), S_OK);
    strings->cbElements = sizeof(BSTR);
    strings->fFeatures = FADF_BSTR;
    strings->rgsabound[0].cElements = 2;
    ASSERT_EQ(SafeArrayAllocData(strings), S_OK);
    const VARIANT v = ArrayValue(strings, VT_DISPATCH);
    HostArray a;
    EXPECT_EQ(FromVariant(&v, a.slot(), &plain), "Data conversion error: Invalid VARIANT data");
    SafeArrayDestroy(strings);
}

TEST_F(ArrayTypeTest, NumbersOfOneWidthUnderAnotherNumericTypeStillConvert) {
    struct Case {
        VARTYPE made;
        VARTYPE named;
        kaClassID classID;
        double first;  // element 0 as converted, read as double
    };
    // Every array holds the bytes of the double 2.0 (or its low half).
    const Case cases[] = {
        {VT_I4, VT_INT, kaINT32_CLASS, 0},    {VT_INT, VT_I4, kaINT32_CLASS, 0},
        {VT_ERROR, VT_I4, kaINT32_CLASS, 0},  {VT_UI4, VT_UINT, kaUINT32_CLASS, 0},
        {VT_R8, VT_DATE, kaDOUBLE_CLASS, 2.0 + 693960.0}, {VT_DATE, VT_R8, kaDOUBLE_CLASS, 2.0},
        {VT_I2, VT_BOOL, kaINT16_CLASS, 0},
    };
    const ConversionFlags flags = Flags();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "made " << c.made << ", named " << c.named);
        SAFEARRAY *sa = MakeSafeArray(c.made, {1});
        if (sa->cbElements == 8) FillSafeArray(sa, std::vector<double>{2.0});
        const VARIANT v = ArrayValue(sa, c.named);
        HostArray a;
        ASSERT_EQ(FromVariant(&v, a.slot(), &flags), "");
        EXPECT_EQ(kaGetClassID(a), c.classID);
        if (c.classID == kaDOUBLE_CLASS) {
            EXPECT_EQ(kaGetPr(a)[0], c.first);
        }
        SafeArrayDestroy(sa);
    }
}

}  // namespace
