// The task allocator (strings, SAFEARRAYs, what the platform copies) made
// to fail its k-th allocation, for every k in turn until the call no longer
// reaches the failure, under packing, unpacking, the date conversion and
// the dump of a Range. None of them reports memory running out, so every run
// must leave a defined result (a list packed whole or not at all, texts
// left as they were) and nothing behind: no task-allocator block, no host
// array, no object reference.
#include "com_support.h"
#include "mallocspy.h"
#include "range_double.h"
#include "variant_support.h"
#include "varcon.h"

#include <functional>

namespace {

class RunningOutTest : public RangeLeakCheck {
protected:
    // Runs call with the k-th allocation failing, for k = 1, 2, ... until a
    // run no longer reaches it; prepare() makes each run's input before the
    // failure is armed, check() looks at each run's result and releases it
    // with the input. Answers how many runs met a failure.
    int EveryFailure(const std::function<void()> &call, const std::function<void()> &check,
                     const std::function<void()> &prepare = [] {}) {
        int failures = 0;
        for (int k = 1; k < 10000; ++k) {
            SCOPED_TRACE(k);
            const long before = LiveComBlocks();
            prepare();
            MallocSpy::Instance().FailAllocation(k);
            call();
            const bool happened = MallocSpy::Instance().FailureHappened();
            MallocSpy::Instance().FailAllocation(0);
            check();
            EXPECT_EQ(LiveComBlocks(), before) << "blocks left after the run";
            if (!happened) break;
            ++failures;
        }
        return failures;
    }
};

TEST_F(RunningOutTest, PackingGivesTheWholeListOrAnEmptyOne) {
    VARIANT text = Of(VT_BSTR, [](VARIANT &v) { V_BSTR(&v) = SysAllocString(L"text"); });
    VARIANT inner = Of(VT_BSTR, [](VARIANT &v) { V_BSTR(&v) = SysAllocString(L"inner"); });
    VARIANT nested = Of(VT_VARIANT | VT_ARRAY, [&](VARIANT &v) { V_ARRAY(&v) = VariantArray({inner}); });
    VARIANT number = R8(1);
    VARIANT list;
    VariantInit(&list);
    int answer = 0;
    const int failures = EveryFailure(
        [&] { answer = zrtPackVariantList(&list, 1, &text, &nested, &number, nullptr); },
        [&] {
            if (answer == 0) EXPECT_EQ(V_VT(&list), VT_EMPTY);
            else EXPECT_EQ(answer, 3);
            VariantClear(&list);
        });
    EXPECT_GT(failures, 0);
    VariantClear(&text);
    VariantClear(&nested);
}

TEST_F(RunningOutTest, UnpackingAndDatesLeaveNothingBehind) {
    VARIANT values[2] = {Of(VT_BSTR, [](VARIANT &v) { V_BSTR(&v) = SysAllocString(L"one"); }), R8(2)};
    Variant list;
    ASSERT_EQ(zrtPackVariantList(&list.v, 0, &values[0], &values[1], nullptr), 2);
    VariantClear(&values[0]);
    VARIANT x, y;
    VariantInit(&x);
    VariantInit(&y);
    int answer = 0;
    EveryFailure([&] { answer = zrtUnpackVariantList(&list.v, 1, 0, 0, &x, &y, nullptr); },
                 [&] {
                     EXPECT_EQ(answer, 2);
                     VariantClear(&x);
                     VariantClear(&y);
                 });

    // Texts become dates only all together.
    const wchar_t *texts[3] = {L"1/1/2000", L"1/2/2000", L"1/3/2000"};
    VARIANT dates;
    VariantInit(&dates);
    EveryFailure([&] { answer = zrtCorvexDate2VariantDate(&dates); },
                 [&] {
                     if (answer == 3) {
                         EXPECT_EQ(V_VT(&dates), VT_DATE | VT_ARRAY);
                     } else {
                         EXPECT_EQ(answer, 0);
                         EXPECT_EQ(V_VT(&dates), VT_BSTR | VT_ARRAY);
                     }
                     VariantClear(&dates);
                 },
                 [&] {
                     SAFEARRAY *a = MakeSafeArray(VT_BSTR, {3});
                     FillSafeArray<BSTR>(a, {SysAllocString(texts[0]), SysAllocString(texts[1]),
                                             SysAllocString(texts[2])});
                     V_VT(&dates) = VT_BSTR | VT_ARRAY;
                     V_ARRAY(&dates) = a;
                 });
}

TEST_F(RunningOutTest, RangesReadConvertedAndDumped) {
    RangeDouble *range = RangeDouble::Create(2, 2);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) range->SetCell(r, c, 693960.0 + r * c);
    VARIANT object = Of(VT_DISPATCH, [&](VARIANT &v) { V_DISPATCH(&v) = range; });
    int answer = 0;
    EveryFailure([&] { answer = zrtCorvexDate2VariantDate(&object); },
                 [&] {
                     EXPECT_TRUE(answer == 0 || answer == 4) << answer;
                     for (int r = 1; r <= 2; ++r)
                         for (int c = 1; c <= 2; ++c) range->SetCell(r, c, 693960.0 + r * c);
                 });
    EveryFailure([&] { zrtPrintVariant(object, 0, 0, 0, nullptr); }, [] {});
    range->Release();
}

}  // namespace
