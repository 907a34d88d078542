// Randomized conversions with a fixed seed. Random host arrays of every
// class and shape go through zrtkaArray2Variant and back and must come out
// as the conversion rules say; random, malformed VARIANTs and random option
// records must give a status or a host error, never a crash, and leave
// nothing behind.
//
// VARCON_RANDOM_CASES sets the number of cases of each test (default 400);
// bench/varcon_random_long.sh runs a long series.
#include "options_double.h"
#include "random_values.h"
#include "variant_support.h"
#include "varcon.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Any value of VARCON_RANDOM_CASES that atoi reads as zero or less falls back to 400: for example
// "abc" gives 0 and "-5" gives -5, and both run 400 cases.
int CaseCount() {
    const char *text = getenv("VARCON_RANDOM_CASES");
    const int n = text ? atoi(text) : 0;
    return n > 0 ? n : 400;
}

// ---- what a round trip gives ----

bool HasVarType(kaClassID c) { return c == kaCELL_CLASS || c == kaCHAR_CLASS || (c >= kaDOUBLE_CLASS && c <= kaUINT32_CLASS); }

kaArray *Expected(const kaArray *a);

// A logical array comes back as int16 holding -1 and 0, marked logical.
kaArray *ExpectedLogical(const kaArray *a) {
    const kaClassID c = kaGetClassID(a);
    kaArray *e = kaCreateNumericArray(kaGetDimCount(a), kaGetDimensions(a), kaINT16_CLASS, kaREAL);
    kaSetLogical(e, true);
    short *to = reinterpret_cast<short *>(kaGetPr(e));
    const unsigned char *from = reinterpret_cast<const unsigned char *>(kaGetPr(a));
    const int size = kaGetElementSize(a);
    for (int i = 0; i < kaGetNumberOfElements(a); ++i) {
        bool nonZero = false;
        // Doubles and singles compare as numbers, so -0.0 counts as zero even though its sign byte
        // is set. Other numeric classes count as nonzero if any byte is nonzero. Char elements
        // stay false.
        if (c == kaDOUBLE_CLASS) nonZero = reinterpret_cast<const double *>(from)[i] != 0;
        else if (c == kaSINGLE_CLASS) nonZero = reinterpret_cast<const float *>(from)[i] != 0;
        else if (c != kaCHAR_CLASS)
            for (int b = 0; b < size; ++b) nonZero = nonZero || from[i * size + b] != 0;
        to[i] = nonZero ? -1 : 0;  // text marked logical converts to false
    }
    return e;
}

// The array a source array becomes after both conversions with default
// options, or null for no array.
kaArray *Expected(const kaArray *a) {
    const kaClassID c = kaGetClassID(a);
    // Classes with no VARIANT counterpart give no array, and neither does a non-cell array without
    // data.
    if (!a || !HasVarType(c)) return nullptr;
    if (c != kaCELL_CLASS && !kaGetPr(a)) return nullptr;
    if (kaIsLogical(a)) return ExpectedLogical(a);
    const int *dims = kaGetDimensions(a);
    const int n = kaGetNumberOfElements(a);
    if (c == kaCELL_CLASS) {
        kaArray *e = kaCreateCellArray(kaGetDimCount(a), dims);
        // Each cell is expected on its own, so a cell whose content has no VARIANT type comes back
        // as a null cell.
        for (int i = 0; i < n; ++i) kaSetCell(e, i, Expected(kaGetCell(a, i)));
        return e;
    }
    // Only a char row (two dimensions, the first being 1) survives as text. A 2x3 char array
    // instead becomes a 2x3 cell array holding six 1x1 chars.
    if (c == kaCHAR_CLASS && !(kaGetDimCount(a) == 2 && dims[0] == 1)) {
        kaArray *e = kaCreateCellArray(kaGetDimCount(a), dims);
        for (int i = 0; i < n; ++i) {
            kaArray *one = kaCreateCharArray(2, std::vector<int>{1, 1}.data());
            reinterpret_cast<kaChar *>(kaGetPr(one))[0] = reinterpret_cast<const kaChar *>(kaGetPr(a))[i];
            kaSetCell(e, i, one);
        }
        return e;
    }
    // An empty char row comes back as an empty string, not as no array.
    if (c == kaCHAR_CLASS && n == 0) return kaCreateString("");
    // Everything else keeps its class, dimensions and bytes, as a real array.
    kaArray *e = kaCreateNumericArray(kaGetDimCount(a), dims, c, kaREAL);
    memcpy(kaGetPr(e), kaGetPr(a), static_cast<size_t>(n) * kaGetElementSize(a));
    return e;
}

class RandomTest : public HostLeakCheck {};

TEST_F(RandomTest, HostArraysRoundTripAsTheRulesSay) {
    // The fixed seed makes a failing case number reproducible from run to run.
    Random rng(20261211);
    ConversionFlags flags;
    zrtInitConversionFlags(&flags);
    const int cases = CaseCount();
    int converted = 0;
    for (int k = 0; k < cases; ++k) {
        HostArray source(RandomArray(rng, 0));
        const bool unsupported = !HasVarType(kaGetClassID(source));
        Variant v;
        kaArray *a = source.get();
        VARIANT *target = &v;
        auto raised = RaisedBy([=] { zrtkaArray2Variant(a, target, &flags); });
        if (unsupported) {
            // Unsupported classes must raise exactly this message and leave the VARIANT empty.
            EXPECT_EQ(raised, std::string("Data conversion error: Unsupported CORVEX type")) << "case " << k;
            EXPECT_EQ(v.vt(), VT_EMPTY);
            continue;
        }
        ASSERT_FALSE(raised) << "case " << k << ": " << *raised;
        if (v.vt() & VT_ARRAY) {
            // A lock left on the array means an access was not undone, and VariantClear refuses a
            // locked array.
            ASSERT_EQ(V_ARRAY(&v.v)->cLocks, 0u);
        }
        HostArray back;
        kaArray **slot = back.slot();
        raised = RaisedBy([=] { zrtVariant2kaArray(target, slot, &flags); });
        ASSERT_FALSE(raised) << "case " << k << ": " << *raised;
        HostArray expected(Expected(source));
        EXPECT_EQ(HostDifference(expected, back), "") << "case " << k;
        ++converted;
    }
    // This guards against the generator mostly producing unsupported classes, which would leave
    // the round trip barely tested.
    EXPECT_GT(converted, cases / 2);
}

TEST_F(RandomTest, RandomOptionsNeverCrashOrLeak) {
    Random rng(7);
    const int cases = CaseCount();
    for (int k = 0; k < cases; ++k) {
        HostArray source(RandomArray(rng, 0));
        ConversionFlags flags;
        zrtInitConversionFlags(&flags);
        flags.outputRegroup = Pick(rng, 4);
        // Depths range from -1 up, so negative values reach the conversion as well.
        flags.outputRegroupDepth = Pick(rng, 4) - 1;
        flags.inputRegroup = Pick(rng, 4);
        flags.inputRegroupDepth = Pick(rng, 4) - 1;
        flags.reverseDims = static_cast<uint8_t>(Pick(rng, 2));
        flags.reverseDepth = Pick(rng, 4) - 1;
        // 0 fills two of the fifteen slots, and -3 and 99 are passed to the conversion as they
        // stand.
        const int targets[] = {0, 0, 4, 6, 7, 8, 9, 10, 11, 12, 13, 1, 14, -3, 99};
        flags.targetClass = targets[Pick(rng, 15)];
        flags.dateForm = Pick(rng, 3);
        Variant v;
        kaArray *a = source.get();
        VARIANT *target = &v;
        // Whether either conversion raises is not checked. The second conversion still runs on
        // whatever v holds afterwards, even if that is empty.
        RaisedBy([=] { zrtkaArray2Variant(a, target, &flags); });
        HostArray back;
        kaArray **slot = back.slot();
        RaisedBy([=] { zrtVariant2kaArray(target, slot, &flags); });
        if (v.vt() & VT_ARRAY) {
            ASSERT_EQ(V_ARRAY(&v.v)->cLocks, 0u) << "case " << k;
        }
    }
}

// ---- malformed VARIANTs ----

TEST_F(RandomTest, MalformedVariantsGiveAStatusOrAnErrorNeverACrash) {
    Random rng(99);
    const int cases = CaseCount();
    OptionsDouble object;  // an object without type information
    VariantArena arena({&object});
    int raised = 0;
    for (int k = 0; k < cases; ++k) {
        VARIANT *v = arena.NewVariant();
        RandomVariant(rng, arena, v, 0);
        // The case is printed before converting, so the last line printed names the case that
        // crashed.
        if (getenv("VARCON_RANDOM_TRACE")) fprintf(stderr, "case %d vt %04x\n", k, V_VT(v));
        ConversionFlags flags;
        zrtInitConversionFlags(&flags);
        flags.targetClass = Chance(rng, 20) ? kaCHAR_CLASS : (Chance(rng, 20) ? kaINT16_CLASS : 0);
        flags.inputRegroup = Pick(rng, 3);
        flags.dateForm = Pick(rng, 2);
        HostArray result;
        kaArray **slot = result.slot();
        const VARIANT *source = v;
        if (RaisedBy([=] { zrtVariant2kaArray(source, slot, &flags); })) {
            ++raised;
            // A conversion that raises must not leave a half-built array in the slot.
            EXPECT_EQ(result.get(), nullptr) << "case " << k;
        }
        EXPECT_EQ(arena.UnbalancedLocks(), 0) << "case " << k;
        arena.Clear();
        // Once the arena is cleared, the object must be back to its single reference, so no
        // conversion kept one.
        ASSERT_EQ(object.refs(), 1u) << "case " << k << ": an object reference is kept";
    }
    // Both outcomes must occur: at least one case raises and at least one does not.
    EXPECT_GT(raised, 0);
    EXPECT_LT(raised, cases);
}

}  // namespace
