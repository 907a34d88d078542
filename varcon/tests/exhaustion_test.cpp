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

    // Runs convert with the k-th allocation failing, for every k in turn;
    // check(message) judges each run, and cleanup() releases its result.
    // Answers how many runs met a failure.
    int EveryFailure(Allocator allocator, const std::function<std::string()> &convert,
                     const std::function<void(const std::string &)> &check, const std::function<void()> &cleanup) {
        int failures = 0;
        for (int k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << NameOf(allocator) << ", allocation " << k);
            const int arrays = kaHostLiveArrays();
            const long blocks = MallocSpy::Instance().LiveBlocks();
            Injection injection(allocator, k);
            const std::string message = convert();
            const bool failed = injection.Finish();
            check(message);
            cleanup();
            EXPECT_EQ(kaHostLiveArrays(), arrays);
            EXPECT_EQ(MallocSpy::Instance().LiveBlocks(), blocks);
            if (!failed) return failures;
            ++failures;
        }
    }

private:
    long blocks_ = 0;
};

// ---- VARIANTs to host arrays ----

// A VARIANT array owning its elements: strings, numbers, a date, a nested
// VARIANT array, a null string.
struct NestedVariant {
    VARIANT v;
    NestedVariant() {
        SAFEARRAY *inner = MakeSafeArray(VT_VARIANT, {2});
        VARIANT *e = nullptr;
        SafeArrayAccessData(inner, reinterpret_cast<void **>(&e));
        V_VT(&e[0]) = VT_I4;
        V_I4(&e[0]) = 7;
        V_VT(&e[1]) = VT_BSTR;
        V_BSTR(&e[1]) = SysAllocString(L"inner");
        SafeArrayUnaccessData(inner);

        SAFEARRAY *outer = MakeSafeArray(VT_VARIANT, {2, 3});
        SafeArrayAccessData(outer, reinterpret_cast<void **>(&e));
        V_VT(&e[0]) = VT_BSTR;
        V_BSTR(&e[0]) = SysAllocString(L"text");
        V_VT(&e[1]) = VT_R8;
        V_R8(&e[1]) = 2.5;
        V_VT(&e[2]) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&e[2]) = inner;
        V_VT(&e[3]) = VT_DATE;
        V_DATE(&e[3]) = 36526.5;
        V_VT(&e[4]) = VT_BSTR;
        V_BSTR(&e[4]) = nullptr;
        V_VT(&e[5]) = VT_BOOL;
        V_BOOL(&e[5]) = VARIANT_TRUE;
        SafeArrayUnaccessData(outer);
        V_VT(&v) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&v) = outer;
    }
    ~NestedVariant() { VariantClear(&v); }
};

struct StringArray {
    VARIANT v;
    StringArray() {
        SAFEARRAY *a = MakeSafeArray(VT_BSTR, {3});
        BSTR *s = nullptr;
        SafeArrayAccessData(a, reinterpret_cast<void **>(&s));
        s[0] = SysAllocString(L"a");
        s[2] = SysAllocString(L"ccc");
        SafeArrayUnaccessData(a);
        V_VT(&v) = VT_ARRAY | VT_BSTR;
        V_ARRAY(&v) = a;
    }
    ~StringArray() { VariantClear(&v); }
};

struct NumberArray {
    VARIANT v;
    NumberArray() {
        SAFEARRAY *a = MakeSafeArray(VT_R8, {2, 2});
        FillSafeArray(a, std::vector<double>{1.5, -2, 1e300, 0});
        V_VT(&v) = VT_ARRAY | VT_R8;
        V_ARRAY(&v) = a;
    }
    ~NumberArray() { VariantClear(&v); }
};

struct FlagCase {
    const char *what;
    ConversionFlags flags;
};

std::vector<FlagCase> InputOptions() {
    std::vector<FlagCase> cases;
    cases.push_back({"plain", Flags()});
    ConversionFlags text = Flags();
    text.targetClass = kaCHAR_CLASS;
    cases.push_back({"as text", text});
    ConversionFlags dates = Flags();
    dates.dateForm = 1;
    dates.inputRegroup = REGROUP_SPLIT;
    dates.inputRegroupDepth = 2;
    cases.push_back({"dates as text, split", dates});
    ConversionFlags join = Flags();
    join.inputRegroup = REGROUP_JOIN;
    join.inputRegroupDepth = 1;
    cases.push_back({"join", join});
    return cases;
}

TEST_F(ExhaustionTest, VariantsToArraysGiveTheWholeResultOrNoMemory) {
    NestedVariant nested;
    StringArray strings;
    NumberArray numbers;
    VARIANT scalar;
    V_VT(&scalar) = VT_DATE;
    V_DATE(&scalar) = 0.5;
    const VARIANT *sources[] = {&nested.v, &strings.v, &numbers.v, &scalar};
    for (const FlagCase &options : InputOptions()) {
        for (const VARIANT *source : sources) {
            SCOPED_TRACE(testing::Message() << options.what << ", VARIANT type " << V_VT(source));
            const ConversionFlags *flags = &options.flags;
            HostArray expected;
            ASSERT_EQ(FromVariant(source, expected.slot(), flags), "");
            for (Allocator allocator : {Allocator::Host, Allocator::Task}) {
                HostArray result;
                EveryFailure(
                    allocator, [&] { return FromVariant(source, result.slot(), flags); },
                    [&](const std::string &message) {
                        if (message.empty()) {
                            EXPECT_EQ(HostDifference(expected, result), "");
                        } else {
                            EXPECT_EQ(message, kNoMemory);
                            EXPECT_EQ(result.get(), nullptr);
                        }
                    },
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

std::vector<FlagCase> OutputOptions() {
    std::vector<FlagCase> cases;
    cases.push_back({"plain", Flags()});
    ConversionFlags reverse = Flags();
    reverse.reverseDims = 1;
    cases.push_back({"reversed", reverse});
    ConversionFlags reverseInside = Flags();
    reverseInside.reverseDims = 1;
    reverseInside.reverseDepth = 1;
    cases.push_back({"reversed one level down", reverseInside});
    ConversionFlags split = Flags();
    split.outputRegroup = REGROUP_SPLIT;
    split.outputRegroupDepth = 1;
    cases.push_back({"split", split});
    ConversionFlags join = Flags();
    join.outputRegroup = REGROUP_JOIN;
    join.outputRegroupDepth = 1;
    cases.push_back({"join", join});
    return cases;
}

TEST_F(ExhaustionTest, ArraysToVariantsGiveTheWholeResultOrNoMemory) {
    HostArray sources[] = {HostArray(NestedCells()), HostArray(CharGrid()), HostArray(Text("row")),
                           HostArray(Doubles(2, 2, {1, 2, 3, 4}))};
    for (const FlagCase &options : OutputOptions()) {
        for (const HostArray &source : sources) {
            SCOPED_TRACE(testing::Message() << options.what << ", class " << kaGetClassID(source));
            const ConversionFlags *flags = &options.flags;
            Variant expected;
            ASSERT_EQ(ToVariant(source, &expected, flags), "");
            for (Allocator allocator : {Allocator::Host, Allocator::Task}) {
                Variant result;
                EveryFailure(
                    allocator, [&] { return ToVariant(source, &result, flags); },
                    [&](const std::string &message) {
                        if (message.empty()) {
                            EXPECT_EQ(VariantDifference(&expected, &result), "");
                        } else {
                            EXPECT_EQ(message, kNoMemory);
                            EXPECT_EQ(result.vt(), VT_EMPTY);
                        }
                    },
                    [&] { VariantClear(&result); });
            }
        }
    }
}

// The injections reach the conversions at all: a run with every
// allocation failing in turn meets many failures in each direction.
TEST_F(ExhaustionTest, FailuresAreMetInBothDirectionsAndBothAllocators) {
    NestedVariant nested;
    HostArray cells(NestedCells());
    ConversionFlags text = Flags();
    text.targetClass = kaCHAR_CLASS;
    for (Allocator allocator : {Allocator::Host, Allocator::Task}) {
        HostArray result;
        const int fromVariant = EveryFailure(
            allocator, [&] { return FromVariant(&nested.v, result.slot(), &text); }, [](const std::string &) {},
            [&] { result.reset(); });
        EXPECT_GE(fromVariant, 4) << NameOf(allocator) << ": at least the four texts made";
    }
    Variant v;
    const ConversionFlags flags = Flags();
    const int toVariant = EveryFailure(
        Allocator::Task, [&] { return ToVariant(cells, &v, &flags); }, [](const std::string &) {},
        [&] { VariantClear(&v); });
    EXPECT_GE(toVariant, 5);
}

}  // namespace
