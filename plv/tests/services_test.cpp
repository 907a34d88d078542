// The small services of plv.dll and its version texts, called as the
// graphics libraries and the application call them.
#include "gwi_plv.h"
#include "plv.h"
#include "plvtest.h"
#include "torun.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

// Copies the text of a character array out through a 512-byte buffer; the longest name used below
// is 200 characters, which fits.
std::string TextOf(const kaArray *array) {
    char buffer[512];
    kaGetString(array, buffer, sizeof buffer);
    return buffer;
}

class ServicesTest : public PlvLeakCheck {};

// ---- colours ----

struct ColourCase {
    int32_t code;
    double red, green, blue;
};

// Colours 0 to 7 are each listed under two codes, such as 2 and 205 for the same red (0.9, 0, 0);
// codes 8 to 11 appear under one code only.
const ColourCase kListedColours[] = {
    {0, 0.0, 0.0, 0.0},      {33, 0.0, 0.0, 0.0},     {1, 1.0, 1.0, 1.0},     {30, 1.0, 1.0, 1.0},
    {2, 0.9, 0.0, 0.0},      {205, 0.9, 0.0, 0.0},    {3, 0.0, 0.82, 0.0},    {341, 0.0, 0.82, 0.0},
    {4, 0.0, 0.0, 0.8},      {409, 0.0, 0.0, 0.8},    {5, 0.91, 0.82, 0.32},  {69, 0.91, 0.82, 0.32},
    {6, 1.0, 0.26, 0.82},    {137, 1.0, 0.26, 0.82},  {7, 0.0, 0.82, 0.82},   {273, 0.0, 0.82, 0.82},
    {8, 0.5, 0.5, 0.5},      {9, 1.0, 0.5, 0.0},      {10, 0.38, 0.74, 0.99}, {11, 0.42, 0.59, 0.24},
};

TEST_F(ServicesTest, EveryListedCodeGivesItsColour) {
    for (const ColourCase &c : kListedColours) {
        const bkDiaColor *colour = bkDiaColor2rgb(c.code);
        ASSERT_NE(colour, nullptr) << c.code;
        EXPECT_EQ(colour->red, c.red) << c.code;
        EXPECT_EQ(colour->green, c.green) << c.code;
        EXPECT_EQ(colour->blue, c.blue) << c.code;
        // Every listed record carries an index of -1.
        EXPECT_EQ(colour->index, -1) << c.code;
    }
}

TEST_F(ServicesTest, BothCodesOfAColourShareOneRecord) {
    const int32_t pairs[][2] = {{0, 33}, {1, 30}, {2, 205}, {3, 341}, {4, 409}, {5, 69}, {6, 137}, {7, 273}};
    // Pointers are compared, so both codes of a pair must return the very same record, not just
    // equal values.
    for (const auto &pair : pairs) EXPECT_EQ(bkDiaColor2rgb(pair[0]), bkDiaColor2rgb(pair[1])) << pair[1];
    // Checks each neighbouring pair from 0 and 1 up to 11 and 12, so codes 0 to 11 give twelve
    // distinct records.
    for (int32_t code = 0; code < 11; ++code) EXPECT_NE(bkDiaColor2rgb(code), bkDiaColor2rgb(code + 1)) << code;
}

TEST_F(ServicesTest, UnlistedCodesGiveTheRedOfCode2) {
    const bkDiaColor *red = bkDiaColor2rgb(2);
    // Covers negatives, the codes next to each listed second code (such as 204 and 206 around 205)
    // and both integer limits; each must return the record of code 2 itself.
    const int32_t unlisted[] = {-1, -2, -33, -205, 12, 13, 20, 29, 31, 32, 34, 68, 70, 204, 206, 272, 340, 408, 410,
                                1000, INT_MAX, INT_MIN};
    for (int32_t code : unlisted) EXPECT_EQ(bkDiaColor2rgb(code), red) << code;
}

TEST_F(ServicesTest, TheColourTableIsReadOnly) {
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(VirtualQuery(bkDiaColor2rgb(5), &info, sizeof info), 0u);
    // The low byte is masked off because modifier flags such as PAGE_GUARD sit above it.
    EXPECT_EQ(info.Protect & 0xFF, static_cast<DWORD>(PAGE_READONLY)) << "a caller could change the palette";
}

// ---- newline, frame count ----

TEST_F(ServicesTest, NewlineIsOneLineFeed) {
    const char *newline = GetNewline();
    ASSERT_NE(newline, nullptr);
    EXPECT_STREQ(newline, "\n");
    // A second call gives the same pointer, so the text is one fixed string.
    EXPECT_EQ(GetNewline(), newline);
}

TEST_F(ServicesTest, FrameCountStartsAt100AndKeepsWhatIsSet) {
    EXPECT_EQ(inGetMaxFrameCount(), 100);
    // Negatives, zero and both limits are stored as given, with no clamping.
    for (int32_t value : {0, 1, -1, 250, INT_MAX, INT_MIN}) {
        inSetMaxFrameCount(value);
        EXPECT_EQ(inGetMaxFrameCount(), value);
        EXPECT_EQ(inGetMaxFrameCount(), value) << "reading changes nothing";
    }
    // The count is process state, so it is put back to 100 for any later test that expects the
    // start value.
    inSetMaxFrameCount(100);
}

// ---- Java records ----

TEST_F(ServicesTest, JavaRecordHoldsTheObjectUntilFreed) {
    static const int inTheImage = 0;  // above 4 GB in a 64-bit process
    // The values span zero, the 31- and 32-bit boundaries, the maximum and an image address, so
    // any narrowing or sign extension of the stored object would show.
    for (uintptr_t object : {uintptr_t(0), uintptr_t(1), uintptr_t(0x7FFFFFFF), uintptr_t(0x80000000),
                             uintptr_t(0xDEADBEEF), UINTPTR_MAX, reinterpret_cast<uintptr_t>(&inTheImage)}) {
        const int before = ytHostLiveBlocks();
        inJavaData *data = inCreateJavaData(object);
        ASSERT_NE(data, nullptr);
        // Each record costs exactly one block, and freeing it with ytFree brings the count back to
        // its value from before.
        EXPECT_EQ(ytHostLiveBlocks(), before + 1) << "one block from the utility allocator";
        EXPECT_EQ(data->object, object);
        EXPECT_EQ(data->live, 1);
        EXPECT_EQ(inGetJavaObject(data), object);
        EXPECT_EQ(inGetJavaObject(data), object) << "reading changes nothing";
        ytFree(data);
        EXPECT_EQ(ytHostLiveBlocks(), before);
    }
}

TEST_F(ServicesTest, TwoJavaRecordsAreSeparate) {
    inJavaData *a = inCreateJavaData(11);
    inJavaData *b = inCreateJavaData(22);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(inGetJavaObject(a), 11u);
    EXPECT_EQ(inGetJavaObject(b), 22u);
    ytFree(a);
    ytFree(b);
}

// A null record reads as object 0 rather than failing.
TEST_F(ServicesTest, NullJavaRecordHoldsNoObject) { EXPECT_EQ(inGetJavaObject(nullptr), 0u); }

// ---- default printer ----

class DefaultPrinterTest : public ServicesTest {
protected:
    void TearDown() override {
        // Clears the name so that the next test starts without a default printer.
        gwiHostSetDefaultPrinter(nullptr);
        ServicesTest::TearDown();
    }
};

TEST_F(DefaultPrinterTest, NamesThePrinterAndReleasesTheWindowLibrarysText) {
    const std::string longName(200, 'P');
    for (const char *name : {"Office Laser", "\\\\server\\Plotter 2 (A3)", "P", longName.c_str()}) {
        gwiHostSetDefaultPrinter(name);
        // The count is taken after the name is set; it must be unchanged while the returned array
        // is still held, so the name handed out by the window library was released inside the
        // call.
        const int blocks = ytHostLiveBlocks();
        HostArray text(Zdefaultprinter_windows());
        ASSERT_NE(text.get(), nullptr) << name;
        EXPECT_EQ(kaGetClassID(text), kaCHAR_CLASS);
        EXPECT_EQ(TextOf(text), name);
        EXPECT_EQ(ytHostLiveBlocks(), blocks) << "the name from the window library was freed";
    }
}

TEST_F(DefaultPrinterTest, WithoutADefaultPrinterGivesAnEmptyText) {
    gwiHostSetDefaultPrinter(nullptr);
    HostArray text(Zdefaultprinter_windows());
    ASSERT_NE(text.get(), nullptr) << "an empty text, not null";
    EXPECT_EQ(kaGetClassID(text), kaCHAR_CLASS);
    EXPECT_EQ(kaGetNumberOfElements(text), 0);
    EXPECT_EQ(TextOf(text), "");
}

TEST_F(DefaultPrinterTest, EachCallGivesANewArray) {
    gwiHostSetDefaultPrinter("Office Laser");
    HostArray first(Zdefaultprinter_windows());
    HostArray second(Zdefaultprinter_windows());
    // Two calls give two distinct arrays, so each caller owns its own result.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(TextOf(second), "Office Laser");
}

// ---- file search ----

TEST_F(ServicesTest, FileSearchIsForwardedUnchanged) {
    static const int inTheImage = 0;  // above 4 GB in a 64-bit process
    const uintptr_t image = reinterpret_cast<uintptr_t>(&inTheImage);
    // Each row holds the three arguments and then the result the host hands back; the rows mix
    // zero, the maximum, the high bit and addresses inside the image.
    const uintptr_t cases[][4] = {{1, 2, 3, 0},
                                  {UINTPTR_MAX, 0, UINTPTR_MAX / 2 + 1, 0x12345678},
                                  {0, 0, 0, UINTPTR_MAX},
                                  {image, image + 1, image + 2, image + 3}};
    for (const auto &c : cases) {
        zrtHostSetFindFirstFileNameResult(c[3]);
        // A null argument only reads the call count, so the check below can tell that exactly one
        // call was forwarded.
        const int calls = zrtHostLastFindFirstFileName(nullptr);
        EXPECT_EQ(inFindFirstFileName(c[0], c[1], c[2]), c[3]);
        uintptr_t seen[3];
        EXPECT_EQ(zrtHostLastFindFirstFileName(seen), calls + 1) << "called once";
        EXPECT_EQ(seen[0], c[0]);
        EXPECT_EQ(seen[1], c[1]);
        EXPECT_EQ(seen[2], c[2]);
    }
    // Puts the host's result back to 0 for later tests.
    zrtHostSetFindFirstFileNameResult(0);
}

// ---- version texts ----

TEST_F(ServicesTest, VersionTextsAreExportedAsData) {
    HMODULE module = PlvModule();
    ASSERT_NE(module, nullptr);
    const struct {
        const char *name, *text;
    } exports[] = {{"libvkplv_version", "6.1.0.1296"}, {"libvkplv_build_date", "Aug 21 2001"}};
    for (const auto &e : exports) {
        // The exports are data, not functions, so the address found is a slot holding a pointer to
        // the text, which is then read through.
        auto *slot = reinterpret_cast<const char *const *>(GetProcAddress(module, e.name));
        ASSERT_NE(slot, nullptr) << e.name;
        ASSERT_NE(*slot, nullptr) << e.name;
        EXPECT_STREQ(*slot, e.text) << e.name;
    }
    // The same texts must also come through the import library's declarations.
    EXPECT_STREQ(libvkplv_version, "6.1.0.1296");
    EXPECT_STREQ(libvkplv_build_date, "Aug 21 2001");
}

}  // namespace
