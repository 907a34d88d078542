// Memory running out at every point of a conversion in turn, in both
// directions: the host array library made to fail its k-th allocation, and
// the platform's task allocator (where strings and SAFEARRAYs come from)
// made to fail its k-th allocation through a spy, for every k until the
// conversion no longer reaches the failure. Each run must give either the
// whole correct result or "Data conversion error: Unable to allocate
// memory", and leave no host array and no task-allocator block behind.
//
// Runs with OANOCACHE=1 in its environment (see the CMake file), so that
// freed strings go back to the allocator where the spy sees them.
#include "conversion_support.h"
#include "mallocspy.h"
#include "variant_support.h"
#include "varcon.h"

#include <functional>
#include <memory>

namespace {

const char kNoMemory[] = "Data conversion error: Unable to allocate memory";

// What memory running out is injected into.
enum class Allocator { Host, Task };

// Arms the allocator to fail its k-th allocation from now on; answers
// whether that allocation was asked for once the conversion has run.
class Injection {
public:
    Injection(Allocator allocator, int k) : allocator_(allocator), k_(k) {
        if (allocator == Allocator::Host) {
            start_ = kaHostAllocations();
            kaHostFailAllocation(k);
        } else {
            MallocSpy::Instance().FailAllocation(k);
        }
    }
    // Disarms; answers whether the failure happened.
    bool Finish() {
        if (allocator_ == Allocator::Host) {
            kaHostFailAllocation(0);
            return kaHostAllocations() - start_ >= k_;
        }
        const bool happened = MallocSpy::Instance().FailureHappened();
        MallocSpy::Instance().FailAllocation(0);
        return happened;
    }

private:
    Allocator allocator_;
    int k_;
    int start_ = 0;
};

const char *NameOf(Allocator a) { return a == Allocator::Host ? "host allocator" : "task allocator"; }

// Every test runs with the spy registered, and checks that no host array
// and no task-allocator block is left over.
class ExhaustionTest : public HostLeakCheck {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MallocSpy::Instance().Register(), S_OK); }
    static void TearDownTestSuite() { MallocSpy::Instance().Revoke(); }
    void SetUp() override {
        HostLeakCheck::SetUp();
        ASSERT_TRUE(MallocSpy::Instance().BstrCacheIsOff()) << "run with OANOCACHE=1 in the environment";
        blocks_ = MallocSpy::Instance().LiveBlocks();
    }
    void TearDown() override {
        EXPECT_EQ(MallocSpy::Instance().LiveBlocks(), blocks_) << "task-allocator blocks leaked";
        HostLeakCheck::TearDown();
    }

    // Runs convert with the k-th allocation of the allocator failing, for
    // every k in turn until the conversion no longer reaches the failure.
    // Each run must give either the whole result (difference() answers "")
    // or kNoMemory with no result left (empty()); cleanup() releases the
    // result. Answers how many runs met a failure.
    int EveryFailure(Allocator allocator, const std::function<std::string()> &convert,
                     const std::function<std::string()> &difference, const std::function<bool()> &empty,
                     const std::function<void()> &cleanup) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << NameOf(allocator) << ", allocation " << k);
            const int arrays = kaHostLiveArrays();
            const long blocks = MallocSpy::Instance().LiveBlocks();
            Injection injection(allocator, k);
            const std::string message = convert();
            const bool failed = injection.Finish();
            if (message.empty()) {
                EXPECT_EQ(difference(), "");
            } else {
                EXPECT_EQ(message, kNoMemory);
                EXPECT_TRUE(empty());
            }
            cleanup();
            EXPECT_EQ(kaHostLiveArrays(), arrays);
            EXPECT_EQ(MallocSpy::Instance().LiveBlocks(), blocks);
            if (!failed) return k - 1;
        }
    }

private:
    long blocks_ = 0;
};

// ---- VARIANTs to host arrays ----

// A 2-by-3 VARIANT array: strings, numbers, a date, a nested VARIANT
// array, a null string, a boolean.
SAFEARRAY *NestedVariants() {
    VARIANT i4;
    V_VT(&i4) = VT_I4;
    V_I4(&i4) = 7;
    VARIANT date;
    V_VT(&date) = VT_DATE;
    V_DATE(&date) = 36526.5;
    VARIANT yes;
    V_VT(&yes) = VT_BOOL;
    V_BOOL(&yes) = VARIANT_TRUE;
    const VARIANT inner = ArrayValue(VariantArray({i4, StringValue(L"inner")}), VT_VARIANT);
    SAFEARRAY *outer = MakeSafeArray(VT_VARIANT, {2, 3});
    FillSafeArray(outer, std::vector<VARIANT>{StringValue(L"text"), DoubleValue(2.5), inner, date,
                                              StringValue(nullptr), yes});
    return outer;
}

SAFEARRAY *Strings() {
    SAFEARRAY *a = MakeSafeArray(VT_BSTR, {3});
    FillSafeArray(a, std::vector<BSTR>{SysAllocString(L"a"), nullptr, SysAllocString(L"ccc")});
    return a;
}

SAFEARRAY *Numbers() {
    SAFEARRAY *a = MakeSafeArray(VT_R8, {2, 2});
    FillSafeArray(a, std::vector<double>{1.5, -2, 1e300, 0});
    return a;
}

struct FlagCase {
    const char *what;
    ConversionFlags flags;
};

// A record with every option off but those set.
ConversionFlags FlagsWith(const std::function<void(ConversionFlags &)> &set) {
    ConversionFlags f = Flags();
    set(f);
    return f;
}

const FlagCase kInputOptions[] = {
    {"plain", Flags()},
    {"as text", FlagsWith([](ConversionFlags &f) { f.targetClass = kaCHAR_CLASS; })},
    {"dates as text, split", FlagsWith([](ConversionFlags &f) {
         f.dateForm = 1;
         f.inputRegroup = REGROUP_SPLIT;
         f.inputRegroupDepth = 2;
     })},
    {"join", FlagsWith([](ConversionFlags &f) {
         f.inputRegroup = REGROUP_JOIN;
         f.inputRegroupDepth = 1;
     })},
};

TEST_F(ExhaustionTest, VariantsToArraysGiveTheWholeResultOrNoMemory) {
    Variant nested, strings, numbers, scalar;
    nested.v = ArrayValue(NestedVariants(), VT_VARIANT);
    strings.v = ArrayValue(Strings(), VT_BSTR);
    numbers.v = ArrayValue(Numbers(), VT_R8);
    V_VT(&scalar.v) = VT_DATE;
    V_DATE(&scalar.v) = 0.5;
    const VARIANT *sources[] = {&nested.v, &strings.v, &numbers.v, &scalar.v};
    for (const FlagCase &options : kInputOptions) {
        for (const VARIANT *source : sources) {
            SCOPED_TRACE(testing::Message() << options.what << ", VARIANT type " << V_VT(source));
            const ConversionFlags *flags = &options.flags;
            HostArray expected;
            ASSERT_EQ(FromVariant(source, expected.slot(), flags), "");
            for (Allocator allocator : {Allocator::Host, Allocator::Task}) {
                HostArray result;
                EveryFailure(
                    allocator, [&] { return FromVariant(source, result.slot(), flags); },
                    [&] { return HostDifference(expected, result); }, [&] { return result.get() == nullptr; },
                    [&] { result.reset(); });
            }
        }
    }
}

// ---- host arrays to VARIANTs ----

kaArray *Text(const char *s) { return kaCreateString(s); }

kaArray *CharGrid() {
    return MakeHost(kaCHAR_CLASS, 2, 3, std::vector<kaChar>{'a', 'b', 'c', 'd', 'e', 'f'});
}

// A 2-by-2 cell: a text row, a row of doubles, a logical row, and a cell
// holding a grid of characters and an int16 scalar.
kaArray *NestedCells() {
    kaArray *inner = kaCreateCellMatrix(1, 2);
    kaSetCell(inner, 0, CharGrid());
    kaSetCell(inner, 1, MakeHost(kaINT16_CLASS, 1, 1, std::vector<short>{-3}));
    kaArray *logical = Doubles(1, 2, {1, 0});
    kaSetLogical(logical, true);
    kaArray *cells = kaCreateCellMatrix(2, 2);
    kaSetCell(cells, 0, Text("hello"));
    kaSetCell(cells, 1, Doubles(1, 3, {1, 2, 3}));
    kaSetCell(cells, 2, logical);
    kaSetCell(cells, 3, inner);
    return cells;
}

const FlagCase kOutputOptions[] = {
    {"plain", Flags()},
    {"reversed", FlagsWith([](ConversionFlags &f) { f.reverseDims = 1; })},
    {"reversed one level down", FlagsWith([](ConversionFlags &f) {
         f.reverseDims = 1;
         f.reverseDepth = 1;
     })},
    {"split", FlagsWith([](ConversionFlags &f) {
         f.outputRegroup = REGROUP_SPLIT;
         f.outputRegroupDepth = 1;
     })},
    {"join", FlagsWith([](ConversionFlags &f) {
         f.outputRegroup = REGROUP_JOIN;
         f.outputRegroupDepth = 1;
     })},
};

TEST_F(ExhaustionTest, ArraysToVariantsGiveTheWholeResultOrNoMemory) {
    HostArray sources[] = {HostArray(NestedCells()), HostArray(CharGrid()), HostArray(Text("row")),
                           HostArray(Doubles(2, 2, {1, 2, 3, 4}))};
    for (const FlagCase &options : kOutputOptions) {
        for (const HostArray &source : sources) {
            SCOPED_TRACE(testing::Message() << options.what << ", class " << kaGetClassID(source));
            const ConversionFlags *flags = &options.flags;
            Variant expected;
            ASSERT_EQ(ToVariant(source, &expected, flags), "");
            for (Allocator allocator : {Allocator::Host, Allocator::Task}) {
                Variant result;
                EveryFailure(
                    allocator, [&] { return ToVariant(source, &result, flags); },
                    [&] { return VariantDifference(&expected, &result); }, [&] { return result.vt() == VT_EMPTY; },
                    [&] { VariantClear(&result); });
            }
        }
    }
}

// The injections reach the conversions at all: a run with every
// allocation failing in turn meets many failures in each direction.
TEST_F(ExhaustionTest, FailuresAreMetInBothDirectionsAndBothAllocators) {
    Variant nested;
    nested.v = ArrayValue(NestedVariants(), VT_VARIANT);
    HostArray cells(NestedCells());
    ConversionFlags text = Flags();
    text.targetClass = kaCHAR_CLASS;
    const auto any = [] { return std::string(); };
    const auto anything = [] { return true; };
    for (Allocator allocator : {Allocator::Host, Allocator::Task}) {
        HostArray result;
        const int fromVariant = EveryFailure(
            allocator, [&] { return FromVariant(&nested.v, result.slot(), &text); }, any, anything,
            [&] { result.reset(); });
        EXPECT_GE(fromVariant, 4) << NameOf(allocator) << ": at least the four texts made";
    }
    Variant v;
    const ConversionFlags flags = Flags();
    const int toVariant = EveryFailure(
        Allocator::Task, [&] { return ToVariant(cells, &v, &flags); }, any, anything, [&] { VariantClear(&v); });
    EXPECT_GE(toVariant, 5);
}

}  // namespace
