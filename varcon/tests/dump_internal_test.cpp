// The dump's internal routines, linked from the library's own objects:
// subscript text within its buffer, GUID text, indentation.
#include "hosttest.h"
#include "varcon_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The buffer is filled with '#' and ends in a NUL, so whatever FormatSubscripts leaves unwritten
// shows as '#'. The size argument lets a test offer less room than the 256 bytes that exist.
std::string Subscripts(LONG index, std::vector<LONG> extents, std::vector<LONG> lower, LONG size = 256) {
    char text[256];
    memset(text, '#', sizeof text);
    text[255] = '\0';
    FormatSubscripts(index, static_cast<LONG>(extents.size()), extents.data(), lower.data(), text, size);
    return text;
}

TEST(FormatSubscriptsTest, SubscriptsWithLowerBoundsFirstDimensionFastest) {
    // With the first dimension fastest, index 4 over extents {2,3} is 0 + 2*2, which gives offsets
    // (0,2). Adding lower bounds (1,1) gives [1,3], and adding lower bounds (0,5) to the same
    // offsets gives [0,7].
    EXPECT_EQ(Subscripts(4, {2, 3}, {1, 1}), "[1,3]");
    EXPECT_EQ(Subscripts(4, {2, 3}, {0, 5}), "[0,7]");
    EXPECT_EQ(Subscripts(1, {2, 3}, {1, 1}), "[2,1]");
    EXPECT_EQ(Subscripts(0, {4}, {-2147483647 - 1}), "[-2147483648]");
    // Forty dimensions with a first extent of 2: index 1 is offset 1 in the first dimension and 0
    // in each of the others.
    std::vector<LONG> many(40, 1);
    many[0] = 2;
    std::string expected = "[2";
    for (int k = 1; k < 40; ++k) expected += ",1";
    EXPECT_EQ(Subscripts(1, many, std::vector<LONG>(40, 1)), expected + "]") << "more dimensions than the small table";
}

TEST(FormatSubscriptsTest, TheTextEndsAtThePieceThatDoesNotFit) {
    const struct {
        LONG size;
        const char *text;
    } cases[] = {{6, "[1,3]"}, {5, "[1,3"}, {4, "[1,"}, {3, "[1"}, {2, "["}, {1, ""}};
    // The size counts the closing NUL. Size 6 holds all five characters of "[1,3]", and each
    // smaller size drops the last whole piece, down to size 1, which leaves only the NUL.
    for (const auto &c : cases) EXPECT_EQ(Subscripts(4, {2, 3}, {1, 1}, c.size), c.text) << c.size;
    // Nothing written at all: no room, no table, no dimension, a negative index.
    const std::string untouched(255, '#');
    EXPECT_EQ(Subscripts(4, {2, 3}, {1, 1}, 0), untouched);
    EXPECT_EQ(Subscripts(-1, {2, 3}, {1, 1}), untouched);
    EXPECT_EQ(Subscripts(0, {}, {}), untouched);
    char text[8] = "#######";
    const LONG extents[1] = {2};
    // Either table being null leaves the text as it was. A null text buffer must simply return.
    FormatSubscripts(0, 1, nullptr, extents, text, 8);
    FormatSubscripts(0, 1, extents, nullptr, text, 8);
    EXPECT_STREQ(text, "#######");
    FormatSubscripts(0, 1, extents, extents, nullptr, 8);
    // An extent of 0: the text stays empty.
    EXPECT_EQ(Subscripts(0, {2, 0}, {1, 1}), "");
}

TEST(GuidTextTest, ThirtyEightCharactersInBracesOrNothing) {
    char text[64];
    // 38 characters plus the NUL need 39 bytes, so a size of 38 is refused with -1.
    EXPECT_EQ(GuidToText(&IID_Range, text, 39), 38);
    EXPECT_STREQ(text, "{00020846-0000-0000-C000-000000000046}");
    EXPECT_EQ(GuidToText(&IID_Range, text, 38), -1);
    EXPECT_EQ(GuidToText(nullptr, text, 39), -1);
    EXPECT_EQ(GuidToText(&IID_Range, nullptr, 39), -1);
    EXPECT_EQ(DispatchTypeGuidText(nullptr, text, 39), E_INVALIDARG);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(DumpReadValue(nullptr, &result), E_INVALIDARG);
}

TEST(DumpIndentTest, TabsUpTo128) {
    EXPECT_STREQ(DumpIndent(0), "");
    EXPECT_STREQ(DumpIndent(-7), "");
    EXPECT_STREQ(DumpIndent(3), "\t\t\t");
    // DumpIndent stops at 128 tabs. Counts of zero or less give the empty text.
    EXPECT_EQ(strlen(DumpIndent(128)), 128u);
    EXPECT_EQ(strlen(DumpIndent(100000)), 128u);
}

}  // namespace
