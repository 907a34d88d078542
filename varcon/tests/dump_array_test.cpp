// zrtPrintkaArray through varcon.dll: golden text for every class, nested
// cells and structs, the pieces a callback receives, and host arrays that
// are null, empty, odd or nested far too deep.
#include "dump_capture.h"
#include "hosttest.h"
#include "variant_support.h"
#include "varcon.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test runs under the HostLeakCheck fixture.
class DumpArrayTest : public HostLeakCheck {};

// Builds a run of n tab characters, used to match the indentation at a given depth.
std::string Tabs(int n) { return std::string(static_cast<size_t>(n), '\t'); }

TEST_F(DumpArrayTest, TheExampleWithNameHeaderAndData) {
    // The data is column-major: {1, 3, 2, 4} gives [1,1] = 1, [2,1] = 3, [1,2] = 2 and [2,2] = 4.
    // PieceFormats pins the format strings the callback receives, in order.
    HostArray x(Doubles(2, 2, {1, 3, 2, 4}));
    kaSetName(x, "x");
    EXPECT_EQ(ArrayDump(x),
              "Name: x\nClassID: kaDOUBLE_CLASS\nNumber of Dimensions: 2\nDimensions: 2 2 \nData:\n"
              "[1,1] = 1.000000\n[2,1] = 3.000000\n[1,2] = 2.000000\n[2,2] = 4.000000\n");
    EXPECT_EQ(PieceFormats()[0], "%s%s%s\n");
    EXPECT_EQ(PieceFormats()[1], "%s%s");
    EXPECT_EQ(PieceFormats()[2], "%s\n");
    EXPECT_EQ(PieceFormats()[5], "%d ");

    HostArray unnamed(Doubles(1, 1, {5}));
    EXPECT_STREQ(kaGetName(unnamed), "") << "an unnamed array has the empty name";
    // An unnamed array gets no Name line. A depth of 2 puts two tabs before every line.
    EXPECT_EQ(ArrayDump(unnamed, 2),
              "\t\tClassID: kaDOUBLE_CLASS\n\t\tNumber of Dimensions: 2\n\t\tDimensions: 1 1 \n\t\tData:\n"
              "\t\t[1,1] = 5.000000\n");
}

TEST_F(DumpArrayTest, NullAndEmptyArrays) {
    EXPECT_EQ(ArrayDump(nullptr), "<EMPTY>\n");
    HostArray empty(kaCreateDoubleMatrix(0, 0, kaREAL));
    // A 0-by-0 array prints two <EMPTY> lines, while a null pointer prints one. A 3-by-0 cell
    // array at depth 1 prints the same two lines, each with one tab.
    EXPECT_EQ(ArrayDump(empty), "<EMPTY>\n<EMPTY>\n");
    HostArray noColumns(kaCreateCellMatrix(3, 0));
    EXPECT_EQ(ArrayDump(noColumns, 1), "\t<EMPTY>\n\t<EMPTY>\n");
}

TEST_F(DumpArrayTest, ComplexLogicalAndCharacterData) {
    HostArray z(MakeHost(kaDOUBLE_CLASS, 1, 1, std::vector<double>{1}, kaCOMPLEX));
    static_cast<double *>(kaGetImagData(z))[0] = 2;
    // A complex array adds a Complex line before Data. The imaginary part follows the real part
    // after a space and ends in i, and a negative value keeps its minus sign.
    EXPECT_EQ(ArrayDump(z), "ClassID: kaDOUBLE_CLASS\nNumber of Dimensions: 2\nDimensions: 1 1 \nComplex\nData:\n"
                            "[1,1] = 1.000000 2.000000i\n");
    static_cast<double *>(kaGetImagData(z))[0] = -2;
    EXPECT_NE(ArrayDump(z).find("[1,1] = 1.000000 -2.000000i\n"), std::string::npos);
    // The imaginary part is its own piece, so its format ends the piece list.
    EXPECT_EQ(PieceFormats().back(), " %fi\n");

    HostArray s(MakeHost(kaSINGLE_CLASS, 1, 1, std::vector<float>{0.5f}, kaCOMPLEX));
    static_cast<float *>(kaGetImagData(s))[0] = 0.25f;
    EXPECT_NE(ArrayDump(s).find("[1,1] = 0.500000 0.250000i\n"), std::string::npos);

    HostArray logical(Doubles(1, 2, {1, 0}));
    // The logical flag only adds a Logical line; the values are still printed as doubles.
    kaSetLogical(logical, true);
    EXPECT_EQ(ArrayDump(logical), "ClassID: kaDOUBLE_CLASS\nNumber of Dimensions: 2\nDimensions: 1 2 \nLogical\n"
                                  "Data:\n[1,1] = 1.000000\n[1,2] = 0.000000\n");

    const int dims[2] = {1, 4};
    HostArray text(kaCreateCharArray(2, dims));
    // Character data is read as kaChar units, not single bytes. A zero unit is printed as a blank
    // after "= ".
    kaChar *c = reinterpret_cast<kaChar *>(kaGetPr(text));
    c[0] = 'a';
    c[1] = 'b';
    c[2] = 0;       // shown as a blank
    c[3] = 0x20AC;  // no single byte in the run time's locale: a blank
    EXPECT_EQ(ArrayDump(text), "ClassID: kaCHAR_CLASS\nNumber of Dimensions: 2\nDimensions: 1 4 \nData:\n"
                               "[1,1] = a\n[1,2] = b\n[1,3] =  \n[1,4] =  \n");
}

TEST_F(DumpArrayTest, IntegerClassesIncludingAll64Bits) {
    struct Case {
        kaClassID id;
        std::vector<uint8_t> bytes;
        const char *name;
        const char *value;
        const char *format;
    };
    // Each case gives the raw bytes of one element and the text the dump must show for them. The
    // 64-bit cases use %I64d or %I64u, so the dump shows all 64 bits.
    const Case cases[] = {
        {kaINT8_CLASS, {0xFF}, "kaINT8_CLASS", "-1", "%s%s = %d\n"},
        {kaUINT8_CLASS, {0xFF}, "kaUINT8_CLASS", "255", "%s%s = %u\n"},
        {kaINT16_CLASS, {0x00, 0x80}, "kaINT16_CLASS", "-32768", "%s%s = %d\n"},
        {kaUINT16_CLASS, {0xFF, 0xFF}, "kaUINT16_CLASS", "65535", "%s%s = %u\n"},
        {kaINT32_CLASS, {0xFF, 0xFF, 0xFF, 0xFF}, "kaINT32_CLASS", "-1", "%s%s = %d\n"},
        {kaUINT32_CLASS, {0xFF, 0xFF, 0xFF, 0xFF}, "kaUINT32_CLASS", "4294967295", "%s%s = %u\n"},
        {kaINT64_CLASS, {0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0}, "kaINT64_CLASS", "5000000000", "%s%s = %I64d\n"},
        {kaINT64_CLASS, {0, 0, 0, 0, 0, 0, 0, 0x80}, "kaINT64_CLASS", "-9223372036854775808", "%s%s = %I64d\n"},
        {kaUINT64_CLASS, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "kaUINT64_CLASS", "18446744073709551615",
         "%s%s = %I64u\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The complex flag is set, yet only the real part is printed for integer classes.
        HostArray a(MakeHost(c.id, 1, 1, c.bytes, kaCOMPLEX));
        EXPECT_EQ(ArrayDump(a), std::string("ClassID: ") + c.name +
                                    "\nNumber of Dimensions: 2\nDimensions: 1 1 \nComplex\nData:\n[1,1] = " + c.value +
                                    "\n")
            << "imaginary parts of integers are not shown";
        EXPECT_EQ(PieceFormats().back(), c.format);
    }
}

TEST_F(DumpArrayTest, SparseEntriesColumnByColumn) {
    HostArray s(kaCreateSparse(2, 3, 4, kaREAL));
    double *pr = kaGetPr(s);
    int *ir = kaGetIr(s);
    int *jc = kaGetJc(s);
    // ir holds 0-based row indices and jc holds where each column starts. jc {0, 1, 1, 2} puts
    // entry 0 in column 1, nothing in column 2 and entry 1 in column 3. Row indices 1 and 0 print
    // as rows 2 and 1.
    pr[0] = 7;  // (2,1)
    ir[0] = 1;
    pr[1] = 8;  // (1,3)
    ir[1] = 0;
    jc[0] = 0;
    jc[1] = 1;
    jc[2] = 1;
    jc[3] = 2;
    // The Nzmax line comes before the entries, which are listed in column order.
    EXPECT_EQ(ArrayDump(s), "ClassID: kaSPARSE_CLASS\nNumber of Dimensions: 2\nDimensions: 2 3 \nData:\nNzmax = 4\n"
                            "[2,1] = 7.000000\n[1,3] = 8.000000\n");

    // More columns than rows, complex; column starts beyond the stored values
    // read nothing beyond them.
    HostArray wide(kaCreateSparse(1, 4, 2, kaCOMPLEX));
    double *wr = kaGetPr(wide);
    double *wi = static_cast<double *>(kaGetImagData(wide));
    int *wir = kaGetIr(wide);
    int *wjc = kaGetJc(wide);
    wr[0] = 1;
    wi[0] = -1;
    wr[1] = 2;
    wi[1] = 0;
    wir[0] = wir[1] = 0;
    // The column starts are {0, 0, 1, 1, 50}. Column 1 is empty, column 2 holds entry 0 and column
    // 3 is empty. Column 4 starts at 1 but claims up to 50, and only entry 1 exists within nzmax
    // 2, so just [1,4] is printed.
    const int starts[5] = {0, 0, 1, 1, 50};
    for (int k = 0; k < 5; ++k) wjc[k] = starts[k];
    EXPECT_EQ(ArrayDump(wide), "ClassID: kaSPARSE_CLASS\nNumber of Dimensions: 2\nDimensions: 1 4 \nComplex\nData:\n"
                               "Nzmax = 2\n[1,2] = 1.000000 -1.000000i\n[1,4] = 2.000000 0.000000i\n");
}

TEST_F(DumpArrayTest, CellsAndStructsOneLevelDeeperEach) {
    HostArray cells(kaCreateCellMatrix(1, 2));
    // An empty cell prints "[r,c] = " and then <EMPTY> one tab deeper.
    EXPECT_EQ(ArrayDump(cells), "ClassID: kaCELL_CLASS\nNumber of Dimensions: 2\nDimensions: 1 2 \nData:\n"
                                "[1,1] = \n\t<EMPTY>\n[1,2] = \n\t<EMPTY>\n");

    const char *names[2] = {"a", "b"};
    HostArray s(kaCreateStructMatrix(1, 1, 2, names));
    // Each struct field prints its Field Name line and its value at the same one-tab depth. Field
    // b is never set, so it shows <EMPTY>.
    kaSetFieldByNumber(s, 0, 0, kaCreateString("hi"));
    EXPECT_EQ(ArrayDump(s), "ClassID: kaSTRUCT_CLASS\nNumber of Dimensions: 2\nDimensions: 1 1 \nData:\n"
                            "[1,1] = \n"
                            "\tField Name: a\n"
                            "\tClassID: kaCHAR_CLASS\n\tNumber of Dimensions: 2\n\tDimensions: 1 2 \n\tData:\n"
                            "\t[1,1] = h\n\t[1,2] = i\n"
                            "\tField Name: b\n"
                            "\t<EMPTY>\n");

    // depth -3 counts as 0; the levels below get one, two, ... tabs.
    kaArray *inner = kaCreateCellMatrix(1, 1);
    kaSetCell(inner, 0, Doubles(1, 1, {9}));
    // inner replaces the first empty cell. The text then holds the inner cell at one tab and its
    // double at two tabs.
    kaSetCell(cells, 0, inner);
    const std::string text = ArrayDump(cells, -3);
    EXPECT_EQ(text.substr(0, 10), "ClassID: k");
    EXPECT_NE(text.find("\n[1,1] = \n\tClassID: kaCELL_CLASS\n"), std::string::npos);
    EXPECT_NE(text.find("\n\t[1,1] = \n\t\tClassID: kaDOUBLE_CLASS\n"), std::string::npos);
    EXPECT_NE(text.find("\n\t\t[1,1] = 9.000000\n"), std::string::npos);
}

TEST_F(DumpArrayTest, ClassesWithoutDataShowTheHeaderOnly) {
    const struct {
        kaClassID id;
        const char *name;
    } cases[] = {{kaOBJECT_CLASS, "kaOBJECT_CLASS"},
                 {kaFUNCTION_CLASS, "kaFUNCTION_CLASS"},
                 {kaOPAQUE_CLASS, "kaOPAQUE_CLASS"},
                 {kaUNKNOWN_CLASS, "kaUNKNOWN_CLASS"}};
    for (const auto &c : cases) {
        HostArray a(kaCreateNumericMatrix(1, 1, c.id, kaREAL));
        ASSERT_NE(a.get(), nullptr);
        // These classes print the three header lines only, with no Data line.
        EXPECT_EQ(ArrayDump(a), std::string("ClassID: ") + c.name + "\nNumber of Dimensions: 2\nDimensions: 1 1 \n");
    }
}

TEST_F(DumpArrayTest, NumericArraysWithoutDataShowNull) {
    // A host array whose data the host does not give: a 1-by-1 double array
    // is the stand-in's way to have data; the placeholder classes have none,
    // and a character array can be made data-less by making it empty-sized
    // and re-shaped.
    HostArray text(kaCreateCharArray(2, std::vector<int>{0, 0}.data()));
    // Reshaping to 1-by-2 without giving data leaves Pr null. The dump then prints <NULL> under
    // Data.
    kaSetM(text, 1);
    kaSetN(text, 2);
    ASSERT_EQ(kaGetPr(text), nullptr);
    EXPECT_EQ(ArrayDump(text), "ClassID: kaCHAR_CLASS\nNumber of Dimensions: 2\nDimensions: 1 2 \nData:\n<NULL>\n");
}

TEST_F(DumpArrayTest, CellsNestedThousandsOfLevelsDeepEndAtTheNestingLimit) {
    kaArray *top = kaCreateCellMatrix(1, 1);
    kaArray *at = top;
    // This builds 3001 nested 1-by-1 cells, each holding the next.
    for (int k = 0; k < 3000; ++k) {
        kaArray *next = kaCreateCellMatrix(1, 1);
        kaSetCell(at, 0, next);
        at = next;
    }
    HostArray owner(top);
    const std::string text = ArrayDump(top);
    // The marker appears exactly once (find equals rfind), on its own line after 65 tabs.
    EXPECT_EQ(text.find("<NESTED TOO DEEPLY>"), text.rfind("<NESTED TOO DEEPLY>"));
    EXPECT_NE(text.find("\n" + Tabs(65) + "<NESTED TOO DEEPLY>\n"), std::string::npos);
}

TEST_F(DumpArrayTest, ArraysSharedLevelUponLevelEndWithinTheVisitBudget) {
    // A host that shares arrays: level k holds level k - 1 in both its
    // cells, 2^30 paths to the bottom.
    const int levels = 30;
    std::vector<kaArray *> level(levels + 1);
    level[0] = Doubles(1, 1, {1});
    for (int k = 1; k <= levels; ++k) {
        level[k] = kaCreateCellMatrix(1, 2);
        kaSetCell(level[k], 0, level[k - 1]);
        kaSetCell(level[k], 1, level[k - 1]);
    }
    // These are statics so the lambda can stay captureless and convert to the plain function
    // pointer zrtPrintkaArray takes.
    static int pieces;
    static bool cut;
    pieces = 0;
    cut = false;
    auto count = [](const char *format, va_list args) -> int {
        ++pieces;
        // Only "%s%s\n" pieces are checked. The first argument is skipped and the second is
        // compared with the cut marker.
        if (strcmp(format, "%s%s\n") == 0) {
            va_arg(args, const char *);  // the indentation
            if (strcmp(va_arg(args, const char *), "<DUMP CUT SHORT>") == 0) cut = true;
        }
        return 0;
    };
    zrtPrintkaArray(level[levels], 0, 0, 0, count);
    EXPECT_TRUE(cut);
    // A full walk of 2^30 paths would emit far more pieces. The limit shows the dump stopped
    // within its budget and also reported the cut.
    EXPECT_LT(pieces, 60000000);
    // Destroying the top then frees each level once, through cell 0 only.
    for (int k = 1; k <= levels; ++k) kaSetCell(level[k], 1, nullptr);  // each array owned once again
    kaDestroyArray(level[levels]);
}

TEST_F(DumpArrayTest, RoutesAndLongFieldNames) {
    const std::string longName(3000, 'f');
    const char *names[1] = {longName.c_str()};
    HostArray s(kaCreateStructMatrix(1, 1, 1, names));
    // The 3000-character field name must arrive whole in the text.
    const std::string expected = "ClassID: kaSTRUCT_CLASS\nNumber of Dimensions: 2\nDimensions: 1 1 \nData:\n"
                                 "[1,1] = \n\tField Name: " +
                                 longName + "\n\t<EMPTY>\n";
    {
        HostOutputCapture host;
        // With a null callback, the third argument picks the route. A value of 1 sends everything
        // to the host output and nothing to stdout; a value of 0 does the reverse.
        const std::string out = CapturedStdout([&] { zrtPrintkaArray(s, 0, 1, 1, nullptr); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(host.text(), expected);
    }
    HostOutputCapture host;
    EXPECT_EQ(CapturedStdout([&] { zrtPrintkaArray(s, 0, 0, 1, nullptr); }), expected);
    EXPECT_EQ(host.text(), "");
}

}  // namespace
