/*
 * Counts COM task-allocator blocks through the malloc spy and builds the test fixtures that
 * compare that count, and the Range double's books, between SetUp and TearDown. It also provides
 * small VARIANT builders that the tests hand to the library.
 */
#include "com_support.h"
#include "mallocspy.h"
#include "range_double.h"
#include "variant_support.h"
#include "varcon.h"

#include <windows.h>
#include <oleauto.h>

long LiveComBlocks() {
    // Registration runs once, on the first call; if it fails, every call returns 0, so the fixture
    // compares 0 with 0.
    static const bool registered = SUCCEEDED(MallocSpy::Instance().Register());
    return registered ? MallocSpy::Instance().LiveBlocks() : 0;
}

void ComLeakCheck::SetUp() {
    HostLeakCheck::SetUp();
    // The count is taken before the cache assertion, so TearDown has a baseline even when that
    // assertion stops the test.
    comBlocks_ = LiveComBlocks();
    ASSERT_TRUE(MallocSpy::Instance().BstrCacheIsOff()) << "run with OANOCACHE=1 in the environment";
}

void ComLeakCheck::TearDown() {
    EXPECT_EQ(LiveComBlocks(), comBlocks_) << "BSTRs or SAFEARRAYs leaked (or freed twice)";
    HostLeakCheck::TearDown();
}

void WarmUpRangeDouble() {
    static bool done = false;
    if (done) return;
    done = true;
    // Registers the spy first, so blocks the warm-up allocates and keeps are already live when a
    // fixture takes its count.
    LiveComBlocks();
    RangeDouble *range = RangeDouble::Create(1, 1);
    range->SetCell(1, 1, 693961.0);
    VARIANT v;
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = range;
    zrtPrintVariant(v, 0, 0, 0, nullptr);
    zrtCorvexDate2VariantDate(&v);
    // Each bound is {count, lower bound}: one row by two columns, both starting at 1.
    SAFEARRAYBOUND bounds[2] = {{1, 1}, {2, 1}};
    VARIANT row;
    V_VT(&row) = VT_R8 | VT_ARRAY;
    V_ARRAY(&row) = SafeArrayCreate(VT_R8, 2, bounds);
    zrtUnpackVariantList(&row, 0, 0, 1, &v, nullptr);
    VariantClear(&row);
    VariantClear(&v);
    RangeDouble::Reset();
}

void RangeLeakCheck::SetUp() {
    RangeDouble::Reset();
    ComLeakCheck::SetUp();
}

void RangeLeakCheck::TearDown() {
    EXPECT_EQ(RangeDouble::Problems(), "");
    EXPECT_EQ(RangeDouble::LiveObjects(), 0);
    // Reset runs after the two checks, which read the double's books, and before ComLeakCheck
    // counts blocks.
    RangeDouble::Reset();
    ComLeakCheck::TearDown();
}

VARIANT Of(VARTYPE type, const std::function<void(VARIANT &)> &set) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    if (set) set(v);
    return v;
}

VARIANT Ref(VARTYPE type, void *referenced) {
    return Of(static_cast<VARTYPE>(type | VT_BYREF), [=](VARIANT &v) { V_BYREF(&v) = referenced; });
}

VARIANT R8(double value) {
    return Of(VT_R8, [=](VARIANT &v) { V_R8(&v) = value; });
}

VARIANT Omitted() {
    return Of(VT_ERROR, [](VARIANT &v) { V_ERROR(&v) = DISP_E_PARAMNOTFOUND; });
}

void SetTextCell(RangeDouble *range, int row, int column, const wchar_t *text) {
    VARIANT cell = Of(VT_BSTR, [=](VARIANT &v) { V_BSTR(&v) = SysAllocString(text); });
    range->SetCell(row, column, cell);
    VariantClear(&cell);
}

std::vector<VARIANT> SharedLevels(int count, const VARIANT &bottom) {
    std::vector<VARIANT> levels(static_cast<size_t>(count) + 1);  // never grows: the references stay valid
    levels[0] = bottom;
    for (int k = 1; k <= count; ++k) {
        // Both elements of level k refer to levels[k - 1], so clearing level k never frees the
        // level below; FreeSharedLevels also clears levels[0], so bottom passes into the vector's
        // keeping.
        SAFEARRAY *a = MakeSafeArray(VT_VARIANT, {2});
        FillSafeArray<VARIANT>(a, {Ref(VT_VARIANT, &levels[k - 1]), Ref(VT_VARIANT, &levels[k - 1])});
        levels[k] = Of(VT_VARIANT | VT_ARRAY, [=](VARIANT &v) { V_ARRAY(&v) = a; });
    }
    return levels;
}

void FreeSharedLevels(std::vector<VARIANT> *levels) {
    for (VARIANT &v : *levels) VariantClear(&v);
}
