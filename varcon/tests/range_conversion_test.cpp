// The conversion exports with spreadsheet Ranges and other Automation
// objects standing where data is expected or where a result goes: reads,
// writes, fit to shape, and who owns which reference afterwards.
#include "range_double.h"
#include "conversion_support.h"
#include "variant_support.h"
#include "varcon.h"


namespace {

// Every test starts with no objects and ends with every reference returned.
class RangeConversion : public HostLeakCheck {
protected:
    // Reset deletes every object and logged call left by an earlier test and restarts serials at
    // 1, so each Invoked or LookedUp count below sees only this test's calls.
    void SetUp() override {
        HostLeakCheck::SetUp();
        RangeDouble::Reset();
    }
    void TearDown() override {
        // Problems lists, for each object, references left, releases past zero, calls after the
        // last release, and type information or type attributes not given back; an empty string
        // means none of these happened.
        EXPECT_EQ(RangeDouble::Problems(), "");
        EXPECT_EQ(RangeDouble::LiveObjects(), 0);
        // Objects stay registered after their last Release, so this Reset deletes them before the
        // host's own leak check runs.
        RangeDouble::Reset();
        HostLeakCheck::TearDown();
    }
};

// A VT_DISPATCH VARIANT owning one reference to the object.
void HoldObject(VARIANT *v, IDispatch *object) {
    // No AddRef here: the reference the caller passes in becomes the VARIANT's, so clearing the
    // VARIANT is what returns it.
    V_VT(v) = VT_DISPATCH;
    V_DISPATCH(v) = object;
}

TEST_F(RangeConversion, ReadingARangeGivesACellArrayOfItsShape) {
    RangeDouble *range = RangeDouble::Create(3, 2);
    // Cell (r, c) holds r*10+c, e.g. row 3 column 1 holds 31, so a value read back shows which
    // cell it came from.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c) range->SetCell(r, c, r * 10 + c);
    VARIANT text;
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"label");
    // SetCell copies the VARIANT, so the string can be cleared right after; cell (1,2) now holds
    // text instead of 12.
    range->SetCell(1, 2, text);
    VariantClear(&text);
    Variant v;
    HoldObject(&v, range);
    const ConversionFlags flags = Flags();
    HostArray a;
    // A 3x2 Range answers one read of Value with a two-dimensional array of VARIANTs, rows first,
    // which comes back as a cell array.
    ASSERT_EQ(FromVariant(&v, a.slot(), &flags), "");
    ASSERT_EQ(kaGetClassID(a), kaCELL_CLASS);
    EXPECT_EQ(DimsOf(a), (std::vector<int>{3, 2}));
    EXPECT_EQ(kaGetPr(kaGetCell(a, 0))[0], 11);
    // The host array is column-major: cells 0 to 2 are rows 1 to 3 of column 1 (11, 21, 31), and
    // cell 3 is row 1 of column 2, the text.
    EXPECT_EQ(kaGetPr(kaGetCell(a, 2))[0], 31) << "column order";
    EXPECT_EQ(TextOf(kaGetCell(a, 3)), "label");
    EXPECT_EQ(range->Invoked(L"Value"), 1);

    ConversionFlags join = Flags();
    join.inputRegroup = REGROUP_JOIN;
    // Putting 12 back makes every cell a number again, which the join needs.
    range->SetCell(1, 2, 12);
    ASSERT_EQ(FromVariant(&v, a.slot(), &join), "");
    ASSERT_EQ(kaGetClassID(a), kaDOUBLE_CLASS) << "a Range of numbers joined into a matrix";
    // Column-major order of the 3x2 values: column 1 gives 11, 21, 31 and column 2 gives 12, 22,
    // 32.
    EXPECT_EQ(std::vector<double>(kaGetPr(a), kaGetPr(a) + 6), (std::vector<double>{11, 21, 31, 12, 22, 32}));
}

TEST_F(RangeConversion, AValueThatIsAnObjectIsReadInTurn) {
    RangeDouble *outer = RangeDouble::CreatePlain();
    RangeDouble *inner = RangeDouble::Create(1, 1);
    inner->SetCell(1, 1, 42);
    // The Plain object answers a get of Value with the inner Range, so the conversion has to read
    // the object it gets back as well.
    outer->AnswerObject(L"Value", inner);
    inner->Release();  // the outer object holds it now
    Variant v;
    HoldObject(&v, outer);
    const ConversionFlags flags = Flags();
    HostArray a;
    ASSERT_EQ(FromVariant(&v, a.slot(), &flags), "");
    EXPECT_EQ(kaGetPr(a)[0], 42);

    RangeDouble *mirror = RangeDouble::CreatePlain();
    // Each get of Value returns the mirror itself with a new reference, so reading the result in
    // turn would never end; the conversion has to stop and report an error.
    mirror->AnswerSelf(L"Value");
    Variant m;
    HoldObject(&m, mirror);
    EXPECT_EQ(FromVariant(&m, a.slot(), &flags), "Data conversion error: Unable to copy array data from object")
        << "an object whose Value is itself";
}

TEST_F(RangeConversion, ObjectsWithoutTypeInformationCannotBeRead) {
    RangeDouble *range = RangeDouble::Create(1, 1);
    // GetTypeInfo now fails with E_NOTIMPL; reading from the object and writing to it both report
    // the same error.
    range->FailTypeInfo(E_NOTIMPL);
    Variant v;
    HoldObject(&v, range);
    const ConversionFlags flags = Flags();
    HostArray a;
    EXPECT_EQ(FromVariant(&v, a.slot(), &flags), "Data conversion error: Unable to copy array data from object");
    HostArray numbers(Doubles(1, 2, {1, 2}));
    // v still holds the Range here, so this uses it as the target of a write.
    EXPECT_EQ(ToVariant(numbers, &v, &flags), "Data conversion error: Unable to copy array data from object");
}

TEST_F(RangeConversion, FitToShapeResizesAndHandsTheCallerTheNewRange) {
    HostArray row(Doubles(1, 4, {1, 2, 3, 4}));
    ConversionFlags fit = Flags();
    fit.fitRange = 1;
    // The same fit is checked with the target given directly and behind a VT_BYREF pointer to the
    // caller's own variable.
    for (bool byReference : {false, true}) {
        SCOPED_TRACE(byReference ? "by reference" : "by value");
        RangeDouble *original = RangeDouble::Create(1, 1);
        // In the by-value case this same reference is moved into byValue; in the by-reference case
        // held itself is what the conversion has to overwrite.
        IDispatch *held = original;  // the caller's reference
        Variant byValue;
        VARIANT reference;
        VARIANT *target = &byValue;
        if (byReference) {
            V_VT(&reference) = VT_DISPATCH | VT_BYREF;
            V_DISPATCHREF(&reference) = &held;
            target = &reference;
        } else {
            HoldObject(&byValue, original);
        }
        // The extra reference keeps the original alive after the conversion releases the caller's,
        // so its references and calls can still be checked.
        original->AddRef();  // kept by the test to look at it afterwards
        // A 1x4 row into a 1x1 Range with fitRange set asks the Range for Resize and writes into
        // the new object.
        ASSERT_EQ(ToVariant(row, target, &fit), "");
        IDispatch *now = byReference ? held : V_DISPATCH(&byValue);
        EXPECT_EQ(V_VT(target), byReference ? VT_DISPATCH | VT_BYREF : VT_DISPATCH) << "the target keeps its type";
        ASSERT_NE(now, static_cast<IDispatch *>(original)) << "the caller's reference was replaced";
        RangeDouble *resized = RangeDouble::From(now);
        ASSERT_NE(resized, nullptr);
        EXPECT_EQ(resized->rows(), 1);
        EXPECT_EQ(resized->columns(), 4);
        // Cell (1,3) of the resized 1x4 Range holds the third value of the row, 3.
        EXPECT_EQ(V_R8(&resized->Cell(1, 3)), 3);
        EXPECT_EQ(resized->refs(), 1u) << "one reference, the caller's";
        // Only the test's extra reference from above is left.
        EXPECT_EQ(original->refs(), 1u) << "the old reference was released";
        EXPECT_EQ(original->Invoked(L"Resize"), 1);
        // Drops the test's reference; in the by-reference case held now names the resized Range,
        // whose one reference is returned on the next line, while in the by-value case byValue
        // holds it.
        original->Release();
        if (byReference) held->Release();
    }
}

TEST_F(RangeConversion, NoResizeWithoutFitForSameShapeOrForScalars) {
    struct Case {
        const char *what;
        int rows, columns;
        bool fit;
        kaArray *(*make)();
    };
    // Each case pairs a Range with data that needs no resize: fit off, data already of the Range's
    // shape, a single number, and one string, which goes into a 1x1 Range as one value.
    const Case cases[] = {
        {"fit off", 1, 1, false, [] { return Doubles(1, 4, {1, 2, 3, 4}); }},
        {"same shape", 2, 3, true, [] { return Doubles(2, 3, {1, 2, 3, 4, 5, 6}); }},
        {"scalar", 1, 1, true, [] { return Doubles(1, 1, {9}); }},
        {"text row", 1, 1, true, [] { return kaCreateString("one string"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RangeDouble *range = RangeDouble::Create(c.rows, c.columns);
        Variant v;
        HoldObject(&v, range);
        ConversionFlags flags = Flags();
        flags.fitRange = c.fit;
        HostArray a(c.make());
        ASSERT_EQ(ToVariant(a, &v, &flags), "");
        // The target still refers to the original Range, written once through Value.
        EXPECT_EQ(V_DISPATCH(&v.v), static_cast<IDispatch *>(range));
        EXPECT_EQ(range->Invoked(L"Resize"), 0);
        EXPECT_EQ(range->Invoked(L"Value"), 1);
    }
}

TEST_F(RangeConversion, PlainObjectsAreWrittenButNeverResized) {
    RangeDouble *plain = RangeDouble::CreatePlain();
    Variant v;
    HoldObject(&v, plain);
    ConversionFlags fit = Flags();
    fit.fitRange = 1;
    HostArray m(Doubles(2, 2, {1, 2, 3, 4}));
    ASSERT_EQ(ToVariant(m, &v, &fit), "");
    EXPECT_EQ(V_DISPATCH(&v.v), static_cast<IDispatch *>(plain));
    // LookedUp counts GetIDsOfNames calls, so zero means Resize was not even asked for by name.
    EXPECT_EQ(plain->LookedUp(L"Resize"), 0);
    EXPECT_EQ(plain->Invoked(L"Value"), 1);
    HostArray back;
    ASSERT_EQ(FromVariant(&v, back.slot(), &fit), "");
    // A Plain object is 1x1, so put_Value keeps only element (1,1) of the 2x2 matrix, whose value
    // is 1.
    EXPECT_EQ(DimsOf(back), (std::vector<int>{1, 1})) << "the object keeps its one value";
    EXPECT_EQ(kaGetPr(back)[0], 1);
}

TEST_F(RangeConversion, FailedWritesRaiseAndUnconvertibleArraysWriteNothing) {
    RangeDouble *range = RangeDouble::Create(2, 1);
    range->SetCell(1, 1, 5);
    Variant v;
    HoldObject(&v, range);
    const ConversionFlags flags = Flags();

    const char *names[] = {"f"};
    // A struct array has no conversion to VARIANT, so the write fails before Value is invoked.
    HostArray record(kaCreateStructMatrix(1, 1, 1, names));
    EXPECT_EQ(ToVariant(record, &v, &flags), "Data conversion error: Unable to copy array data from object");
    EXPECT_EQ(range->Invoked(L"Value"), 0) << "the cells are not cleared";
    EXPECT_EQ(V_R8(&range->Cell(1, 1)), 5);

    // From here each Invoke of Value returns E_FAIL, which the conversion reports as the same
    // error.
    range->FailInvoke(L"Value", E_FAIL);
    HostArray numbers(Doubles(2, 1, {1, 2}));
    EXPECT_EQ(ToVariant(numbers, &v, &flags), "Data conversion error: Unable to copy array data from object");
}

TEST_F(RangeConversion, ReversedArraysFillTheTransposedShape) {
    RangeDouble *range = RangeDouble::Create(1, 1);
    Variant v;
    HoldObject(&v, range);
    ConversionFlags flags = Flags();
    flags.fitRange = 1;
    // reverseDims writes the 2x3 matrix as its 3x2 transpose, so fit resizes the Range to 3 rows
    // and 2 columns.
    flags.reverseDims = 1;
    // The data is column-major, so the matrix is [1 3 5; 2 4 6].
    HostArray m(Doubles(2, 3, {1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(ToVariant(m, &v, &flags), "");
    RangeDouble *resized = RangeDouble::From(V_DISPATCH(&v.v));
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->rows(), 3);
    EXPECT_EQ(resized->columns(), 2);
    // Transposed cell (3,1) is matrix element (1,3), which is 5; cell (1,2) is element (2,1),
    // which is 2.
    EXPECT_EQ(V_R8(&resized->Cell(3, 1)), 5);
    EXPECT_EQ(V_R8(&resized->Cell(1, 2)), 2);
}

TEST_F(RangeConversion, CellArraysRoundTripThroughARange) {
    // In column-major order cell 0 is (1,1), cell 1 is (2,1), cell 2 is (1,2) and left empty, and
    // cell 3 is (2,2).
    HostArray cells(kaCreateCellMatrix(2, 2));
    kaSetCell(cells, 0, Doubles(1, 1, {1.5}));
    kaSetCell(cells, 1, kaCreateString("north"));
    kaSetCell(cells, 3, Doubles(1, 1, {-2}));
    RangeDouble *range = RangeDouble::Create(1, 1);
    Variant v;
    HoldObject(&v, range);
    ConversionFlags fit = Flags();
    fit.fitRange = 1;
    // With fitRange the 1x1 Range is resized to 2x2 and v ends up holding the resized object,
    // which the read below uses.
    ASSERT_EQ(ToVariant(cells, &v, &fit), "");
    HostArray back;
    ASSERT_EQ(FromVariant(&v, back.slot(), &fit), "");
    ASSERT_EQ(DimsOf(back), (std::vector<int>{2, 2}));
    EXPECT_EQ(kaGetPr(kaGetCell(back, 0))[0], 1.5);
    EXPECT_EQ(TextOf(kaGetCell(back, 1)), "north");
    // The cell left empty comes back as no array at all.
    EXPECT_EQ(kaGetCell(back, 2), nullptr);
    EXPECT_EQ(kaGetPr(kaGetCell(back, 3))[0], -2);
}

// A VT_DISPATCH VARIANT that refers to the object without owning it.
VARIANT ObjectValue(IDispatch *object) {
    // The copy SetCell makes takes the reference, so nothing is released when this VARIANT goes.
    VARIANT v;
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = object;
    return v;
}

TEST_F(RangeConversion, AnObjectWhoseValueHoldsItselfIsInvalidAtOnce) {
    RangeDouble *range = RangeDouble::Create(1, 2);
    // SetCell's copy takes a reference, so the Range holds references to itself and cannot reach
    // zero until its cells are overwritten below.
    range->SetCell(1, 1, ObjectValue(range));  // each cell holds a reference to the Range itself
    range->SetCell(1, 2, ObjectValue(range));
    Variant v;
    HoldObject(&v, range);
    const ConversionFlags flags = Flags();
    HostArray a;
    // The one read of Value yields cells that are the object being read, which the conversion
    // rejects instead of reading it again.
    EXPECT_EQ(FromVariant(&v, a.slot(), &flags), "Data conversion error: Invalid VARIANT data");
    EXPECT_EQ(range->Invoked(L"Value"), 1) << "not read again from inside its own value";
    // Overwriting the cells releases the two self-references, so the Range can reach zero when v
    // lets go.
    range->SetCell(1, 1, 0);  // lets go of the references the cells hold
    range->SetCell(1, 2, 0);
}

// Objects that share the objects below them level by level: each level
// doubles the reads a conversion would make, and the budget ends them.
TEST_F(RangeConversion, ObjectsSharingTheirValuesLevelByLevelAreRefused) {
    // With 24 levels and both cells of each object pointing at the next level, following every
    // path would read level k 2^k times, about 2^24 reads in all.
    const int levels = 24;
    std::vector<RangeDouble *> objects;
    for (int k = 0; k < levels; ++k) objects.push_back(RangeDouble::Create(1, 2));
    for (int k = 0; k + 1 < levels; ++k) {
        objects[k]->SetCell(1, 1, ObjectValue(objects[k + 1]));
        objects[k]->SetCell(1, 2, ObjectValue(objects[k + 1]));
    }
    Variant v;
    HoldObject(&v, objects[0]);
    // Each object from level 1 on is held by the two cells of the level above, so the reference
    // from Create can go.
    for (int k = 1; k < levels; ++k) objects[k]->Release();  // the objects above hold them now
    const ConversionFlags flags = Flags();
    HostArray a;
    EXPECT_EQ(FromVariant(&v, a.slot(), &flags), "Data conversion error: Invalid VARIANT data");
    int reads = 0;
    for (RangeDouble *o : objects) reads += o->Invoked(L"Value");
    // Reads are summed over every level to show that the conversion stopped early.
    EXPECT_LT(reads, 65536) << "at most one read for each visit of the budget, not the 2^24 the levels ask for";
}

TEST_F(RangeConversion, ArraysNestedTooDeepAreNotWritten) {
    RangeDouble *range = RangeDouble::Create(1, 1);
    range->SetCell(1, 1, 5);
    Variant v;
    HoldObject(&v, range);
    const ConversionFlags flags = Flags();
    kaArray *deep = Doubles(1, 1, {1});
    // Each pass wraps the previous array as the single cell of a new 1x1 cell array, giving 1000
    // levels above the 1x1 double.
    for (int k = 0; k < 1000; ++k) {
        kaArray *cell = kaCreateCellMatrix(1, 1);
        kaSetCell(cell, 0, deep);
        deep = cell;
    }
    HostArray owned(deep);
    // The conversion refuses the array before writing, so the Range keeps its 5.
    EXPECT_EQ(ToVariant(owned, &v, &flags), "Data conversion error: Unsupported CORVEX type");
    EXPECT_EQ(range->Invoked(L"Value"), 0) << "the cells are not cleared";
}

}  // namespace
