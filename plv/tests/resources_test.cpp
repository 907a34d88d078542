// The resource module, loaded from the module handle of plv.dll as the
// window library loads it: with the platform's own loaders where they exist,
// and by reading the stored bytes where they do not (group directories and
// hot spots, colour depths, dialog templates and their controls).
#include "plvtest.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const WORD kEnglishUS = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

// Reads a little-endian 16-bit value byte by byte, so it does not depend on the pointer's
// alignment or on the host's byte order. For example, bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Joins two 16-bit halves, low half first. For example, bytes 28 00 00 00 give 40, the size of a
// BITMAPINFOHEADER.
uint32_t U32(const uint8_t *p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

// A view of a resource's bytes inside the loaded module. The pointer stays null and the size 0
// when the resource is not found. Nothing is freed afterwards, because the bytes belong to the
// module's image.
struct Blob {
    const uint8_t *data = nullptr;
    DWORD size = 0;
};

// The stored bytes of a resource, in English (United States).
Blob Stored(LPCSTR type, LPCSTR name) {
    Blob blob;
    // Asks for the 1033 language only. A resource stored in some other language is reported as
    // missing, not found by a fallback.
    HRSRC found = FindResourceExA(PlvModule(), type, name, kEnglishUS);
    // A missing resource returns the empty Blob. Callers check data against nullptr before they
    // read anything.
    if (!found) return blob;
    blob.data = static_cast<const uint8_t *>(LockResource(LoadResource(PlvModule(), found)));
    blob.size = SizeofResource(PlvModule(), found);
    return blob;
}

// The fields of a BITMAPINFOHEADER that matter here.
struct DibHeader {
    // biSize. The tests expect 40 for the plain header.
    uint32_t size;
    int32_t width, height;
    uint16_t planes, bitCount;
    // biClrUsed is read from offset 32. The resolution fields at offsets 24 and 28 are skipped.
    uint32_t compression, imageSize, coloursUsed;
};

// Reads the fields at their fixed BITMAPINFOHEADER offsets. The caller points p at the header
// itself, so for a cursor image p is 4 bytes past the hot spot.
DibHeader ReadDib(const uint8_t *p) {
    DibHeader h;
    h.size = U32(p);
    h.width = static_cast<int32_t>(U32(p + 4));
    h.height = static_cast<int32_t>(U32(p + 8));
    h.planes = U16(p + 12);
    h.bitCount = U16(p + 14);
    h.compression = U32(p + 16);
    h.imageSize = U32(p + 20);
    h.coloursUsed = U32(p + 32);
    return h;
}

// Bytes of a DIB: header, colour table, scan lines of the given height.
DWORD DibBytes(const DibHeader &h, int rows) {
    // The colour table is present only up to 8 bits per pixel. It has biClrUsed entries, or
    // 2^bitCount entries when biClrUsed is 0, at 4 bytes each. A 1-bit image with biClrUsed 0 has
    // a 2-entry, 8-byte table.
    const DWORD table = h.bitCount <= 8 ? 4u * (h.coloursUsed ? h.coloursUsed : 1u << h.bitCount) : 0;
    // Each scan line is padded to a whole number of 32-bit words. Width 7 at 4 bits is 28 bits,
    // which rounds up to one word, so the stride is 4 bytes. Width 394 at 8 bits is 3152 bits,
    // which rounds up to 99 words, so the stride is 396 bytes.
    const DWORD stride = ((h.width * h.bitCount + 31) / 32) * 4;
    // rows is passed separately because cursor and icon headers give twice the real height (image
    // plus mask), while only the colour rows are counted here.
    return h.size + table + stride * rows;
}

// ---- every resource once, in 1033 ----

struct Named {
    LPCSTR type;
    // Integer resource names are spelt in decimal after "#", which is the same spelling Key
    // produces, so the sets can be compared directly.
    std::string name;  // "#401" for a number
};

const char *const kCursors[] = {"ARROW", "ARROPLUS", "FOURARRO", "CIRCLE", "DBLCROSS", "WHITECR", "ZOOMIN", "ZOOMOUT"};
const char *const kIcons[] = {"ACXICON", "BGRFICON", "CMODICON"};
const char *const kBitmaps[] = {"IDB_TOOLBAR", "SPLASH", "RTARROW", "LFARROW", "UPARROW", "DNARROW", "TTIMG", "TTMASK"};
const char *const kDialogs[] = {"ABORTDLG", "ABOUTBOX", "ALERTDLG", "CHOOSWIN", "NEW", "RUNZFILE",
                                "#401", "#402", "#404", "#1017", "#32640"};

// The expected names per standard type, in a form that can be compared against the enumerated
// inventory. The type pointers are MAKEINTRESOURCE values, so they act as the numbers 12, 14, 2, 5
// and 9.
std::vector<Named> NamedResources() {
    std::vector<Named> all;
    for (const char *n : kCursors) all.push_back({RT_GROUP_CURSOR, n});
    for (const char *n : kIcons) all.push_back({RT_GROUP_ICON, n});
    for (const char *n : kBitmaps) all.push_back({RT_BITMAP, n});
    for (const char *n : kDialogs) all.push_back({RT_DIALOG, n});
    all.push_back({RT_ACCELERATOR, "CORVEXACCEL"});
    return all;
}

// An integer name becomes "#n" and a string name is copied. Copying matters because the
// enumeration's name pointers are valid only during the callback.
std::string Key(LPCSTR name) {
    return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
}

// type -> name -> languages, for the whole module.
using Inventory = std::map<uintptr_t, std::map<std::string, std::vector<WORD>>>;

// The innermost of the three nested enumerations. It appends one language per call, so a name
// stored in two languages produces a two-element vector. It returns TRUE so that enumeration
// continues.
BOOL CALLBACK OnLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param) {
    (*reinterpret_cast<Inventory *>(param))[reinterpret_cast<uintptr_t>(type)][Key(name)].push_back(language);
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
    // Passes the inventory pointer down unchanged. A FALSE result from the inner enumeration is
    // returned as this callback's result, which stops the enumeration of names.
    return EnumResourceLanguagesA(module, type, name, OnLanguage, param);
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR param) {
    // The outermost callback. Types, then names, then languages are walked, all with the same
    // param.
    return EnumResourceNamesA(module, type, OnName, param);
}

TEST(ResourceModuleTest, EveryResourceIsStoredOnceInEnglishUS) {
    ASSERT_NE(PlvModule(), nullptr);
    Inventory inventory;
    // The walk covers every type in the module, including the numbered images of types 1 and 3 and
    // the version block, which are not in NamedResources.
    ASSERT_TRUE(EnumResourceTypesA(PlvModule(), OnType, reinterpret_cast<LONG_PTR>(&inventory)));
    for (const auto &type : inventory) {
        for (const auto &name : type.second) {
            // Each name must appear exactly once, and in 1033. A duplicate language or a second
            // language makes the vector differ from {1033}.
            EXPECT_EQ(name.second, std::vector<WORD>{kEnglishUS}) << "type " << type.first << " name " << name.first;
        }
    }
    // Exactly the listed names, and the images their groups refer to.
    std::map<uintptr_t, std::set<std::string>> expected;
    // The type pointer is used as a number for the key, which matches the uintptr_t keys that
    // OnLanguage writes.
    for (const Named &n : NamedResources()) expected[reinterpret_cast<uintptr_t>(n.type)].insert(n.name);
    // The name sets are compared only for the group cursor, group icon, bitmap, dialog and
    // accelerator types. The individual cursor and icon images have numeric ids that are reached
    // through their groups instead.
    for (uintptr_t type : {12u, 14u, 2u, 5u, 9u}) {
        std::set<std::string> found;
        for (const auto &name : inventory[type]) found.insert(name.first);
        EXPECT_EQ(found, expected[type]) << "type " << type;
    }
    // Extra types are caught here: a module with any type outside this set fails, even though its
    // names were never listed.
    std::set<uintptr_t> types;
    for (const auto &type : inventory) types.insert(type.first);
    EXPECT_EQ(types, (std::set<uintptr_t>{1, 2, 3, 5, 9, 12, 14, 16}))
        << "only cursors, bitmaps, icons, dialogs, accelerators and the version block";
    EXPECT_EQ(inventory[16].size(), 1u) << "one version block";
}

// ---- cursors ----

struct CursorImage {
    // One image of a cursor group, with its bit depth and the hot spot stored in front of its DIB.
    int bitCount, hotX, hotY;
};

struct CursorCase {
    const char *name;
    std::vector<CursorImage> images;
};

// The images are listed in group-directory order. ZOOMIN and ZOOMOUT have three depths each, and
// their 4-bit images have different hot spots from their 1-bit and 8-bit images.
const CursorCase kCursorCases[] = {
    {"ARROW", {{1, 0, 0}}},
    {"ARROPLUS", {{1, 0, 0}}},
    {"FOURARRO", {{1, 15, 14}}},
    {"CIRCLE", {{1, 16, 16}}},
    {"DBLCROSS", {{1, 15, 15}}},
    {"WHITECR", {{1, 15, 15}}},
    {"ZOOMIN", {{1, 8, 8}, {4, 0, 0}, {8, 8, 8}}},
    {"ZOOMOUT", {{1, 8, 8}, {4, 7, 8}, {8, 8, 8}}},
};

TEST(ResourceModuleTest, CursorGroupsListTheirImagesWithRealDepthsAndHotSpots) {
    for (const CursorCase &c : kCursorCases) {
        SCOPED_TRACE(c.name);
        const Blob group = Stored(RT_GROUP_CURSOR, c.name);
        ASSERT_NE(group.data, nullptr);
        // A group directory starts with a reserved word of 0, then the type (1 for icons, 2 for
        // cursors), then the entry count.
        ASSERT_EQ(U16(group.data), 0);
        ASSERT_EQ(U16(group.data + 2), 2) << "a cursor group";
        const int count = U16(group.data + 4);
        ASSERT_EQ(count, static_cast<int>(c.images.size()));
        // There is a 6-byte header and 14 bytes per entry. ZOOMIN's 3 entries give 48 bytes, so
        // trailing bytes or missing entries fail.
        ASSERT_EQ(group.size, 6u + 14u * count);
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE(k);
            // Cursor entries hold width and height as words, then planes, bit count, the image
            // byte size, and the RT_CURSOR id in the last 2 bytes.
            const uint8_t *entry = group.data + 6 + 14 * k;
            EXPECT_EQ(U16(entry), 32) << "width";
            // 64 is the doubled height of a 32-row cursor, counting the colour rows and the
            // AND-mask rows stacked.
            EXPECT_EQ(U16(entry + 2), 64) << "height of image and mask";
            EXPECT_EQ(U16(entry + 4), 1) << "planes";
            EXPECT_EQ(U16(entry + 6), c.images[k].bitCount) << "the group's bit count is the image's";
            const Blob image = Stored(RT_CURSOR, MAKEINTRESOURCEA(U16(entry + 12)));
            ASSERT_NE(image.data, nullptr);
            // The size recorded in the group must match the stored image exactly, because the
            // loader relies on it.
            EXPECT_EQ(U32(entry + 8), image.size);
            EXPECT_EQ(U16(image.data), c.images[k].hotX) << "hot spot x";
            EXPECT_EQ(U16(image.data + 2), c.images[k].hotY) << "hot spot y";
            // The image starts with the hot spot as two words, so its DIB header begins 4 bytes
            // in. For a 1-bit image with biClrUsed 0, the colour part is 40+8+4*32=176 bytes, the
            // mask adds 128, and the hot spot adds 4, making 308.
            const DibHeader dib = ReadDib(image.data + 4);
            EXPECT_EQ(dib.size, 40u);
            EXPECT_EQ(dib.width, 32);
            EXPECT_EQ(dib.height, 64);
            EXPECT_EQ(dib.bitCount, c.images[k].bitCount);
            EXPECT_EQ(dib.compression, static_cast<uint32_t>(BI_RGB));
            // Colour image, then the 1-bit AND mask.
            EXPECT_EQ(image.size, 4 + DibBytes(dib, 32) + 4u * 32);
        }
    }
}

TEST(ResourceModuleTest, CursorsLoadAndThePlatformPicksTheDeepestImage) {
    HDC screen = GetDC(nullptr);
    // The display's effective bit depth, used as the upper bound for the image the platform may
    // choose.
    const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    for (const CursorCase &c : kCursorCases) {
        SCOPED_TRACE(c.name);
        // The handle from LoadCursor is shared by the system and is not destroyed. The LoadImage
        // handle below is owned by the test because LR_SHARED is not passed, so it is destroyed.
        HCURSOR cursor = LoadCursorA(PlvModule(), c.name);
        ASSERT_NE(cursor, nullptr);
        HANDLE image = LoadImageA(PlvModule(), c.name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE);
        ASSERT_NE(image, nullptr);
        DestroyCursor(static_cast<HCURSOR>(image));

        // Which image the window system takes for this display, found the
        // platform's way from the group, and the hot spot it then has.
        const Blob group = Stored(RT_GROUP_CURSOR, c.name);
        // FALSE selects cursor entries, and flags 0 is the default colour match. The result is the
        // RT_CURSOR id of the entry the platform would load at 32x32.
        const int chosen = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group.data), FALSE, 32, 32, 0);
        // The expectation: the deepest image not deeper than the display. For ZOOMIN on a 32-bit
        // display that is entry 2 (8 bits, hot spot 8,8). On a 4-bit display it is entry 1 (hot
        // spot 0,0).
        int best = -1, bestDepth = 0;
        for (size_t k = 0; k < c.images.size(); ++k) {
            if (c.images[k].bitCount <= depth && c.images[k].bitCount > bestDepth) {
                best = static_cast<int>(k);
                bestDepth = c.images[k].bitCount;
            }
        }
        // Fails if every image is deeper than the display, since then nothing is expected to be
        // chosen.
        ASSERT_GE(best, 0);
        // Compares ids through the chosen entry's last word, at offset 12 of its 14 bytes.
        EXPECT_EQ(chosen, U16(group.data + 6 + 14 * best + 12)) << "display depth " << depth;
        ICONINFO info = {};
        // GetIconInfo hands back new bitmaps that the caller owns, so both are deleted below
        // whatever the result.
        ASSERT_TRUE(GetIconInfo(cursor, &info));
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, static_cast<DWORD>(c.images[best].hotX));
        EXPECT_EQ(info.yHotspot, static_cast<DWORD>(c.images[best].hotY));
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
}

// ---- icons ----

struct IconCase {
    const char *name;
    std::vector<int> bitCounts;
};

// The depths are in group-entry order. ACXICON lists its 8-bit image first.
const IconCase kIconCases[] = {{"ACXICON", {8, 4}}, {"BGRFICON", {4}}, {"CMODICON", {4}}};

TEST(ResourceModuleTest, IconGroupsListTheirImagesAndLoad) {
    for (const IconCase &c : kIconCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(LoadIconA(PlvModule(), c.name), nullptr);
        // Asks for 32x32 explicitly, not the system default size, so the request matches the
        // stored 32x32 images.
        HANDLE image = LoadImageA(PlvModule(), c.name, IMAGE_ICON, 32, 32, 0);
        ASSERT_NE(image, nullptr);
        DestroyIcon(static_cast<HICON>(image));
        const Blob group = Stored(RT_GROUP_ICON, c.name);
        ASSERT_NE(group.data, nullptr);
        // Type 1 marks an icon group. Icon images have no hot spot prefix, unlike cursors.
        ASSERT_EQ(U16(group.data + 2), 1) << "an icon group";
        const int count = U16(group.data + 4);
        ASSERT_EQ(count, static_cast<int>(c.bitCounts.size()));
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE(k);
            const uint8_t *entry = group.data + 6 + 14 * k;
            const int bits = c.bitCounts[k];
            // Icon entries hold width, height and colour count as single bytes, then a reserved
            // byte, planes, bit count, byte size and id.
            EXPECT_EQ(entry[0], 32);
            EXPECT_EQ(entry[1], 32);
            // 4 bits gives 16 colours. At 8 bits the count 256 does not fit a byte and is stored
            // as 0.
            EXPECT_EQ(entry[2], bits < 8 ? 1 << bits : 0) << "colour count";
            EXPECT_EQ(U16(entry + 4), 1);
            EXPECT_EQ(U16(entry + 6), bits);
            const Blob image = Stored(RT_ICON, MAKEINTRESOURCEA(U16(entry + 12)));
            ASSERT_NE(image.data, nullptr);
            EXPECT_EQ(U32(entry + 8), image.size);
            const DibHeader dib = ReadDib(image.data);
            EXPECT_EQ(dib.width, 32);
            EXPECT_EQ(dib.height, 64);
            EXPECT_EQ(dib.bitCount, bits);
            EXPECT_EQ(dib.compression, static_cast<uint32_t>(BI_RGB));
            // The colour rows plus the 32 rows of the 1-bit mask, at a 4-byte stride.
            EXPECT_EQ(image.size, DibBytes(dib, 32) + 4u * 32);
        }
    }
}

// ---- bitmaps ----

struct BitmapCase {
    const char *name;
    int width, height, bitCount;
};

// Each bitmap's expected width, height and bit depth, in pixels and bits per pixel.
const BitmapCase kBitmapCases[] = {
    {"IDB_TOOLBAR", 256, 16, 8}, {"SPLASH", 394, 394, 8}, {"RTARROW", 72, 72, 1}, {"LFARROW", 7, 7, 4},
    {"UPARROW", 7, 7, 4},        {"DNARROW", 7, 7, 4},    {"TTIMG", 18, 12, 4},   {"TTMASK", 18, 12, 4},
};

TEST(ResourceModuleTest, BitmapsAreUncompressedDibsOfTheirSizeAndDepth) {
    for (const BitmapCase &c : kBitmapCases) {
        SCOPED_TRACE(c.name);
        const Blob stored = Stored(RT_BITMAP, c.name);
        ASSERT_NE(stored.data, nullptr);
        const DibHeader dib = ReadDib(stored.data);
        EXPECT_EQ(dib.size, 40u);
        EXPECT_EQ(dib.width, c.width);
        // A positive height means bottom-up rows. A top-down DIB would store a negative height and
        // fail here.
        EXPECT_EQ(dib.height, c.height) << "bottom-up";
        EXPECT_EQ(dib.planes, 1);
        EXPECT_EQ(dib.bitCount, c.bitCount);
        EXPECT_EQ(dib.compression, static_cast<uint32_t>(BI_RGB));
        // The whole stored size must be exactly header, table and rows. SPLASH, with its 256-entry
        // table, gives 40+1024+396*394=157088 bytes.
        EXPECT_EQ(stored.size, DibBytes(dib, c.height));

        // LR_CREATEDIBSECTION keeps the stored depth. Without it, the image would be converted to
        // the display's format and bmBitsPixel would not match.
        HANDLE loaded = LoadImageA(PlvModule(), c.name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        ASSERT_NE(loaded, nullptr);
        DIBSECTION section = {};
        // GetObject returns the size of a DIBSECTION only for a DIB section, so this also confirms
        // that kind of bitmap was made.
        ASSERT_EQ(GetObjectA(loaded, sizeof section, &section), static_cast<int>(sizeof section));
        EXPECT_EQ(section.dsBm.bmWidth, c.width);
        EXPECT_EQ(section.dsBm.bmHeight, c.height);
        EXPECT_EQ(section.dsBm.bmBitsPixel, c.bitCount);
        DeleteObject(loaded);
        // LoadBitmap takes the older path, which gives a device-dependent bitmap. Only its success
        // is checked.
        HBITMAP plain = LoadBitmapA(PlvModule(), c.name);
        EXPECT_NE(plain, nullptr);
        DeleteObject(plain);
    }
}

TEST(ResourceModuleTest, SplashHasAFullColourTableAndIsTheCommittedPicture) {
    const Blob stored = Stored(RT_BITMAP, "SPLASH");
    ASSERT_NE(stored.data, nullptr);
    const DibHeader dib = ReadDib(stored.data);
    // 256 is stated explicitly in biClrUsed, rather than implied by the value 0.
    EXPECT_EQ(dib.coloursUsed, 256u) << "a 256-entry colour table";
    // The picture the README shows (as splash.png) is made from splash.bmp;
    // the resource is that file without its 14-byte file header.
    char path[MAX_PATH];
    // splash.bmp is looked for next to the test executable, not in the current directory.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string file(path);
    file = file.substr(0, file.find_last_of('\\') + 1) + "splash.bmp";
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must be exactly the 14-byte file header plus the resource, with nothing more and
    // nothing less.
    ASSERT_EQ(bytes.size(), 14u + stored.size);
    EXPECT_EQ(memcmp(bytes.data() + 14, stored.data, stored.size), 0);
}

// ---- accelerators ----

struct AccelCase {
    WORD key, command;
};

// Each entry is a character code and the command it sends, in stored order.
const AccelCase kAccelerators[] = {{24, 1022}, {3, 1023}, {22, 1024}, {17, 1020}};

TEST(ResourceModuleTest, AcceleratorsAreCharacterCodesInOrder) {
    const Blob stored = Stored(RT_ACCELERATOR, "CORVEXACCEL");
    ASSERT_NE(stored.data, nullptr);
    // Four stored entries of 8 bytes each: a flags word, the key word, the command word and a
    // padding word.
    ASSERT_EQ(stored.size, 8u * 4);
    for (int k = 0; k < 4; ++k) {
        const uint8_t *entry = stored.data + 8 * k;
        // The high flag bit 0x80 marks the table's last entry. It must be on entry 3 and on no
        // earlier entry, or the table would end early.
        EXPECT_EQ(U16(entry), k == 3 ? 0x80 : 0) << "plain character, no modifier; the last entry marked";
        EXPECT_EQ(U16(entry + 2), kAccelerators[k].key);
        EXPECT_EQ(U16(entry + 4), kAccelerators[k].command);
    }
    HACCEL table = LoadAcceleratorsA(PlvModule(), "CORVEXACCEL");
    ASSERT_NE(table, nullptr);
    ACCEL copy[8];
    // There is room for 8 entries, so a result of exactly 4 shows the loaded table has no further
    // entries.
    ASSERT_EQ(CopyAcceleratorTableA(table, copy, 8), 4);
    for (int k = 0; k < 4; ++k) {
        // fVirt 0 means the key is a character code, with no virtual-key or modifier flags. The
        // end-of-table mark is not carried into the copy.
        EXPECT_EQ(copy[k].fVirt, 0) << k;
        EXPECT_EQ(copy[k].key, kAccelerators[k].key) << k;
        EXPECT_EQ(copy[k].cmd, kAccelerators[k].command) << k;
    }
}

// A message-only window that records the commands it receives.
LRESULT CALLBACK RecordCommand(HWND window, UINT message, WPARAM w, LPARAM l) {
    // The last WM_COMMAND wParam is kept in the window's user data, so the test can read which
    // command arrived.
    if (message == WM_COMMAND) SetWindowLongPtrA(window, GWLP_USERDATA, static_cast<LONG_PTR>(w));
    return DefWindowProcA(window, message, w, l);
}

TEST(ResourceModuleTest, CtrlCharactersTranslateToTheirCommands) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = RecordCommand;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "PlvAcceleratorTarget";
    RegisterClassA(&windowClass);
    // HWND_MESSAGE as the parent makes a window that only receives messages and is never shown.
    HWND window = CreateWindowA("PlvAcceleratorTarget", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    HACCEL table = LoadAcceleratorsA(PlvModule(), "CORVEXACCEL");
    for (const AccelCase &c : kAccelerators) {
        // The user data is cleared before each key, so a command left over from the previous key
        // cannot pass.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // The message fields are window, message, wParam (the character), lParam (a repeat count
        // of 1), time and point.
        MSG msg = {window, WM_CHAR, c.key, 1, 0, {0, 0}};
        EXPECT_TRUE(TranslateAcceleratorA(window, table, &msg)) << c.key;
        // The high word 1 of wParam marks a command that came from an accelerator. The low word is
        // the command id.
        EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), MAKEWPARAM(c.command, 1)) << c.key;
    }
    // A plain Q typed is no accelerator.
    MSG plain = {window, WM_CHAR, 'Q', 1, 0, {0, 0}};
    EXPECT_FALSE(TranslateAcceleratorA(window, table, &plain));
    DestroyWindow(window);
}

// ---- dialogs ----

// How each kind of control is stored: its class atom and style (WS_CHILD
// and WS_VISIBLE aside).
enum Kind {
    // Each kind names a combination of predefined control class and style that the dialog
    // templates use.
    DefPush, Push, CentredText, LeftText, CentredPlain, LeftPlain, WhiteRect, IconControl, SortedList, FileList,
    EditField, OemEdit, ErrorEdit, SimpleOwnerCombo, SimpleCombo, OwnerDropList, DropList, DriveList, GroupBox,
    AutoCheck, AutoCheckMulti, Check, Radio, RadioFirst, RadioMultiFirst,
};

struct KindInfo {
    WORD atom;
    DWORD style;
};

// The atoms of the predefined classes: 0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x85
// combo box.
const std::map<Kind, KindInfo> kKinds = {
    {DefPush, {0x80, BS_DEFPUSHBUTTON | WS_TABSTOP}},
    {Push, {0x80, BS_PUSHBUTTON | WS_TABSTOP}},
    {CentredText, {0x82, SS_CENTER | WS_GROUP}},
    {LeftText, {0x82, SS_LEFT | WS_GROUP}},
    {CentredPlain, {0x82, SS_CENTER | SS_NOPREFIX | WS_GROUP}},
    {LeftPlain, {0x82, SS_LEFT | SS_NOPREFIX | WS_GROUP}},
    {WhiteRect, {0x82, SS_WHITERECT}},
    {IconControl, {0x82, SS_ICON}},
    {SortedList, {0x83, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP}},
    {FileList, {0x83, LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_DISABLENOSCROLL | WS_VSCROLL |
                          WS_BORDER | WS_TABSTOP}},
    {EditField, {0x81, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP}},
    {OemEdit, {0x81, ES_AUTOHSCROLL | ES_OEMCONVERT | WS_BORDER | WS_TABSTOP}},
    {ErrorEdit, {0x81, ES_MULTILINE | ES_READONLY | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP}},
    {SimpleOwnerCombo, {0x85, CBS_SIMPLE | CBS_OWNERDRAWFIXED | CBS_SORT | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP}},
    {SimpleCombo, {0x85, CBS_SIMPLE | CBS_SORT | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP}},
    {OwnerDropList, {0x85, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP}},
    {DropList, {0x85, CBS_DROPDOWNLIST | WS_BORDER | WS_TABSTOP}},
    {DriveList, {0x85, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_SORT | CBS_HASSTRINGS | WS_BORDER | WS_TABSTOP}},
    {GroupBox, {0x80, BS_GROUPBOX}},
    {AutoCheck, {0x80, BS_AUTOCHECKBOX | WS_TABSTOP}},
    {AutoCheckMulti, {0x80, BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP}},
    {Check, {0x80, BS_CHECKBOX | WS_TABSTOP}},
    {Radio, {0x80, BS_AUTORADIOBUTTON}},
    {RadioFirst, {0x80, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP}},
    {RadioMultiFirst, {0x80, BS_AUTORADIOBUTTON | BS_MULTILINE | WS_GROUP | WS_TABSTOP}},
};

// Bits for ControlCase::extra. Both can be combined.
const DWORD kHidden = 1;  // no WS_VISIBLE
const DWORD kEndsGroup = 2;  // WS_GROUP after a radio group

struct ControlCase {
    int id;
    Kind kind;
    const char *text;  // null: none
    short x, y, w, h;
    // Holds kHidden and kEndsGroup bits. The default of 0 means a visible control whose style is
    // exactly its kind's style.
    DWORD extra = 0;
};

struct DialogCase {
    const char *name;
    bool extended;
    const char *caption;
    short x, y, w, h;
    DWORD style, exStyle;
    // Stays 0 when the template has no DS_SETFONT, because the font fields are then absent.
    int fontSize;  // 0: the system font
    const char *fontName;
    std::vector<ControlCase> controls;
};

// The frame shared by most modal dialogs. Each case adds WS_VISIBLE, DS_SETFONT or other bits
// separately.
const DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

const std::vector<DialogCase> &DialogCases() {
    // Built once, on the first call, and shared by both dialog tests. Controls are listed in
    // template order, and the order is checked.
    static const std::vector<DialogCase> cases = {
        {"ABORTDLG", false, "CORVEX Print", 20, 20, 120, 84, WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SYSMODAL, 0,
         0, nullptr,
         {{2, DefPush, "&Cancel", 44, 64, 32, 14},
          {101, CentredText, "Printing", 0, 8, 120, 8},
          {102, CentredText, "window contents", 0, 18, 120, 8},
          {103, CentredText, " ", 0, 28, 120, 8}}},
        {"ABOUTBOX", false, "About CORVEX", 101, 45, 225, 245, kModal | WS_VISIBLE | DS_SETFONT, 0, 8,
         "MS Sans Serif",
         {{101, WhiteRect, nullptr, 0, 0, 225, 245}, {1, DefPush, "OK", 71, 224, 40, 14}}},
        {"ALERTDLG", false, "Dialog Title", 6, 90, 400, 45, kModal | WS_VISIBLE | DS_SYSMODAL | DS_SETFONT, 0, 8,
         "MS Sans Serif",
         {{105, CentredText, "Text", 47, 8, 224, 13},
          {101, Push, "Push1", 64, 25, 40, 14},
          {102, Push, "Push2", 120, 25, 40, 14},
          {103, Push, "Push3", 176, 25, 40, 14}}},
        {"CHOOSWIN", false, "Select Window", 11, 19, 108, 150, WS_POPUP | WS_CAPTION, 0, 0, nullptr,
         {{101, SortedList, nullptr, 10, 8, 87, 113},
          {1, DefPush, "OK", 9, 130, 40, 14},
          {2, Push, "Cancel", 59, 130, 40, 14}}},
        {"NEW", false, "New", 14, 25, 169, 96, kModal | WS_VISIBLE, 0, 0, nullptr,
         {{-1, LeftText, "&Enter Object to Create:", 3, 5, 110, 11},
          {104, SortedList, nullptr, 3, 15, 110, 77},
          {1, DefPush, "OK", 123, 6, 40, 14},
          {2, Push, "Cancel", 123, 23, 40, 14},
          {103, Push, "&Help", 123, 40, 40, 14}}},
        {"RUNZFILE", false, "Run Script", 6, 18, 172, 70, kModal | WS_VISIBLE | DS_3DLOOK, 0, 0, nullptr,
         {{107, IconControl, "cxicon", 8, 8, 16, 16},
          {106, LeftText, "Type the name of the script you want to run.", 30, 12, 150, 11},
          {105, LeftText, "&Run:", 8, 28, 16, 11},
          {101, EditField, nullptr, 30, 25, 134, 12},
          {1, DefPush, "OK", 44, 48, 38, 12},
          {2, Push, "Cancel", 85, 48, 38, 12},
          {102, Push, "&Browse...", 126, 48, 38, 12}}},
        {"#401", false, "Font", 0, 0, 264, 147, kModal | WS_VISIBLE | DS_SETFONT, 0, 8, "Helv",
         {{200, LeftText, "&Font:", 6, 3, 40, 9},
          {201, SimpleOwnerCombo, nullptr, 6, 13, 94, 54},
          {211, LeftText, "S&tyle:", 108, 3, 30, 9},
          {212, SimpleCombo, nullptr, 108, 13, 32, 54},
          {202, LeftText, "&Size:", 149, 3, 30, 9},
          {203, SimpleCombo, nullptr, 149, 13, 32, 54},
          {204, LeftText, "&Background Color:", 6, 75, 130, 9},
          {205, OwnerDropList, nullptr, 6, 85, 84, 100},
          {206, LeftText, "&Color:", 6, 110, 30, 9},
          {207, OwnerDropList, nullptr, 6, 120, 84, 100},
          {208, GroupBox, "Sample", 98, 83, 160, 58},
          {210, CentredPlain, "AaBbYyZz", 104, 95, 148, 38},
          {213, AutoCheck, "Display Fixed Pitch Fonts Only", 6, 155, 141, 13}}},
        {"#402", false, "General Prefs", 0, 0, 291, 191, kModal | WS_VISIBLE | DS_SETFONT, 0, 8, "Helv",
         {{101, RadioFirst, "Short (default)", 20, 16, 65, 10},
          {102, Radio, "Long", 20, 30, 40, 10},
          {103, Radio, "Hex", 20, 44, 40, 10},
          {104, Radio, "Bank", 20, 58, 40, 10},
          {105, Radio, "Plus", 20, 72, 40, 10},
          {106, Radio, "Short E", 20, 86, 40, 10},
          {107, Radio, "Long E", 20, 100, 40, 10},
          {108, Radio, "Short G", 20, 114, 40, 10},
          {109, Radio, "Long G", 20, 128, 40, 10},
          {110, Radio, "Rational", 20, 142, 40, 10},
          {111, RadioFirst, "Loose (default)", 20, 162, 63, 10},
          {112, Radio, "Compact", 20, 176, 40, 10},
          {131, RadioFirst, "Built-in Editor", 99, 15, 65, 10},
          {132, Radio, nullptr, 99, 27, 10, 10},
          {115, EditField, nullptr, 110, 27, 115, 12, kEndsGroup},
          {116, Push, "Browse...", 230, 22, 35, 19},
          {121, AutoCheck, "Echo On", 96, 112, 41, 10},
          {128, AutoCheck, "Show Toolbar", 96, 125, 60, 10},
          {129, AutoCheckMulti, "Enable Graphical Debugging", 96, 139, 71, 18},
          {135, GroupBox, "Numeric Format", 16, 4, 70, 154},
          {136, GroupBox, nullptr, 16, 154, 70, 37},
          {137, GroupBox, "Editor Preference", 95, 4, 178, 41},
          {119, EditField, nullptr, 110, 73, 115, 12},
          {120, Push, "Browse...", 230, 69, 35, 19},
          {139, GroupBox, "Help Directory", 95, 58, 178, 38},
          {140, GroupBox, "Print Preferences", 167, 103, 108, 86},
          {145, LeftText, "Specify how colored lines and text are sent to printer", 175, 115, 98, 18},
          {141, RadioMultiFirst, "Use default (", 172, 135, 99, 10},
          {142, Radio, "Override default:", 172, 148, 85, 10},
          {143, RadioFirst, "Black and white", 189, 158, 70, 10},
          {144, Radio, "Color", 189, 170, 39, 10}}},
        {"#404", false, "Copying Options", 0, 0, 211, 183, kModal | WS_VISIBLE | DS_SETFONT, 0, 8, "MS Sans Serif",
         {{1000, RadioFirst, "Windows Metafile", 15, 20, 75, 12},
          {1001, Radio, "Windows Bitmap", 15, 35, 70, 15},
          {1002, AutoCheck, "Match Figure Screen Size", 15, 65, 141, 13, kEndsGroup},
          {-1, LeftText,
           "Select this option to copy the figure as it appears on screen, or leave it unchecked to use the Page "
           "Setup settings to determine its size.",
           21, 81, 174, 34},
          {1003, AutoCheck, "White background", 15, 135, 124, 15},
          {-1, LeftText, "Select this option to copy the figure with a white background.", 20, 150, 175, 20},
          {-1, GroupBox, "Clipboard Format", 10, 5, 105, 55},
          {-1, GroupBox, nullptr, 10, 60, 190, 60},
          {-1, GroupBox, nullptr, 10, 125, 190, 50}}},
        {"#1017", false, "Open", 36, 24, 164, 135, kModal | DS_3DLOOK | DS_CONTEXTHELP | DS_SETFONT, 0, 8, "Helv",
         {{1090, LeftText, "File &name:", 111, 86, 33, 8, kHidden},
          {1152, OemEdit, nullptr, 111, 86, 33, 12, kHidden},
          {1120, FileList, nullptr, 111, 86, 33, 9, kHidden},
          {-1, LeftText, "&Folders:", 5, 6, 96, 9},
          {1088, LeftPlain, nullptr, 5, 18, 96, 9},
          {1121, FileList, nullptr, 5, 32, 92, 68},
          {1089, LeftText, "List files of &type:", 111, 86, 33, 8, kHidden},
          {1136, DropList, nullptr, 111, 86, 33, 36, kHidden},
          {1091, LeftText, "Dri&ves:", 5, 104, 92, 9},
          {1137, DriveList, nullptr, 5, 114, 92, 68},
          {1, DefPush, "OK", 103, 6, 50, 14},
          {2, Push, "Cancel", 103, 24, 50, 14},
          {1038, Push, "&Help", 103, 46, 50, 14},
          {1040, Check, "&Read only", 103, 68, 50, 12},
          {1037, Push, "Net&work...", 103, 114, 50, 14}}},
        {"#32640", true, "CORVEX Runtime Server Error", 0, 0, 304, 212,
         WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, WS_EX_APPWINDOW, 0, nullptr,
         {{1, DefPush, "Continue", 28, 183, 50, 14},
          {2, Push, "Quit", 225, 183, 50, 14},
          {1026, ErrorEdit, nullptr, 27, 13, 247, 159}}},
    };
    return cases;
}

// A dialog template read back: what DLGTEMPLATE or DLGTEMPLATEEX holds.
struct StoredControl {
    DWORD style, exStyle;
    short x, y, w, h;
    int id;
    // The predefined class atom read from the template's 0xFFFF class field.
    WORD atom;  // 0: the class is named, not an atom
    std::wstring text;
};

struct StoredDialog {
    bool extended;
    DWORD style, exStyle;
    short x, y, w, h;
    std::wstring menu, windowClass, caption, fontName;
    int fontSize;
    // The byte offset of the dialog's style in the template: 12 in the extended form, 0 in the
    // plain one. It is used to patch WS_VISIBLE in a copy.
    size_t styleOffset;
    std::vector<StoredControl> controls;
};

// A name-or-ordinal field; ordinals come back as "#n".
std::wstring ReadField(const uint8_t *&p) {
    // 0xFFFF is followed by a 16-bit ordinal. Any other word starts a NUL-terminated UTF-16
    // string, and an empty field is a single 0 word.
    if (U16(p) == 0xFFFF) {
        const std::wstring ordinal = L"#" + std::to_wstring(U16(p + 2));
        p += 4;
        return ordinal;
    }
    std::wstring text;
    while (U16(p)) {
        text += static_cast<wchar_t>(U16(p));
        p += 2;
    }
    // Steps over the terminating 0 word as well, so p lands on the next field. An empty field
    // therefore advances 2 bytes and yields "".
    p += 2;
    return text;
}

// Rounds p up to the next 4-byte boundary measured from the template start. For example, an offset
// of 37 becomes 40, and 40 stays 40.
const uint8_t *Align4(const uint8_t *base, const uint8_t *p) { return base + ((p - base + 3) & ~3); }

StoredDialog ReadTemplate(const uint8_t *base) {
    StoredDialog d = {};
    const uint8_t *p = base;
    // An extended template starts with version 1 and signature 0xFFFF. Its help id (4 bytes),
    // extended style and style follow.
    d.extended = U16(p) == 1 && U16(p + 2) == 0xFFFF;
    if (d.extended) {
        d.exStyle = U32(p + 8);
        d.style = U32(p + 12);
        d.styleOffset = 12;
        p += 16;
    } else {
        d.style = U32(p);
        d.exStyle = U32(p + 4);
        d.styleOffset = 0;
        p += 8;
    }
    // The item count comes next, then x, y, cx and cy as 16-bit values. The count decides how many
    // items the loop reads.
    const int count = U16(p);
    d.x = static_cast<short>(U16(p + 2));
    d.y = static_cast<short>(U16(p + 4));
    d.w = static_cast<short>(U16(p + 6));
    d.h = static_cast<short>(U16(p + 8));
    p += 10;
    d.menu = ReadField(p);
    d.windowClass = ReadField(p);
    d.caption = ReadField(p);
    // The font fields are present only with DS_SETFONT. The extended form also stores weight (2
    // bytes), italic (1) and charset (1) after the point size, which is why it skips 6.
    if (d.style & DS_SETFONT) {
        d.fontSize = U16(p);
        p += d.extended ? 6 : 2;
        d.fontName = ReadField(p);
    }
    for (int k = 0; k < count; ++k) {
        // Every item starts on a 4-byte boundary. Reading without this step would misplace every
        // field after the first padded item.
        p = Align4(base, p);
        StoredControl c = {};
        // Extended items begin with a 4-byte help id, then the extended style, then the style,
        // which is the reverse of the plain order.
        if (d.extended) {
            c.exStyle = U32(p + 4);
            c.style = U32(p + 8);
            p += 12;
        } else {
            c.style = U32(p);
            c.exStyle = U32(p + 4);
            p += 8;
        }
        c.x = static_cast<short>(U16(p));
        c.y = static_cast<short>(U16(p + 2));
        c.w = static_cast<short>(U16(p + 4));
        c.h = static_cast<short>(U16(p + 6));
        p += 8;
        if (d.extended) {
            c.id = static_cast<int32_t>(U32(p));
            p += 4;
        } else {
            // Plain templates store a 16-bit id, so -1 comes back as -1 through the short cast.
            c.id = static_cast<short>(U16(p));
            p += 2;
        }
        const std::wstring windowClass = ReadField(p);
        // An ordinal class such as "#128" becomes atom 0x80. A named class gives 0.
        c.atom = windowClass[0] == L'#' ? static_cast<WORD>(std::stoi(windowClass.substr(1))) : 0;
        c.text = ReadField(p);
        // A word counting the item's creation-data bytes, which are skipped here.
        const int extra = U16(p);
        p += 2 + extra;
        d.controls.push_back(c);
    }
    return d;
}

// Widens byte by byte, which matches the template text only for ASCII. A null pointer becomes "",
// the same value an empty field reads as.
std::wstring Wide(const char *text) { return text ? std::wstring(text, text + strlen(text)) : std::wstring(); }

// Turns "#401" into the integer resource 401. Any other name is passed on as a string.
LPCSTR DialogName(const char *name) { return name[0] == '#' ? MAKEINTRESOURCEA(atoi(name + 1)) : name; }

TEST(ResourceModuleTest, DialogTemplatesHoldTheirCaptionsFramesFontsAndControls) {
    for (const DialogCase &c : DialogCases()) {
        SCOPED_TRACE(c.name);
        const Blob stored = Stored(RT_DIALOG, DialogName(c.name));
        ASSERT_NE(stored.data, nullptr);
        const StoredDialog d = ReadTemplate(stored.data);
        EXPECT_EQ(d.extended, c.extended);
        // The XOR, shown in hex, gives exactly the style bits that differ.
        EXPECT_EQ(d.style, c.style) << std::hex << (d.style ^ c.style);
        EXPECT_EQ(d.exStyle, c.exStyle);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.h, c.h);
        // An empty menu field and an empty class field mean no menu and the default dialog class.
        EXPECT_EQ(d.menu, L"");
        EXPECT_EQ(d.windowClass, L"");
        EXPECT_EQ(d.caption, Wide(c.caption));
        EXPECT_EQ(d.fontSize, c.fontSize);
        EXPECT_EQ(d.fontName, Wide(c.fontName));
        ASSERT_EQ(d.controls.size(), c.controls.size());
        for (size_t k = 0; k < c.controls.size(); ++k) {
            const ControlCase &want = c.controls[k];
            const StoredControl &got = d.controls[k];
            SCOPED_TRACE(want.id);
            const KindInfo kind = kKinds.at(want.kind);
            // The expected style is WS_CHILD plus the kind's style, plus WS_GROUP when the
            // kEndsGroup bit is set, plus WS_VISIBLE unless the kHidden bit is set.
            DWORD style = WS_CHILD | kind.style | (want.extra & kEndsGroup ? WS_GROUP : 0);
            if (!(want.extra & kHidden)) style |= WS_VISIBLE;
            // A plain template keeps only 16 bits of the id, so the expected id is cut the same
            // way before comparing.
            EXPECT_EQ(got.id, c.extended ? want.id : static_cast<short>(want.id));
            EXPECT_EQ(got.atom, kind.atom);
            EXPECT_EQ(got.style, style) << std::hex << (got.style ^ style);
            EXPECT_EQ(got.exStyle, 0u);
            EXPECT_EQ(got.text, Wide(want.text));
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.w, want.w);
            EXPECT_EQ(got.h, want.h);
        }
    }
}

// Returns TRUE for WM_INITDIALOG so the platform sets the default focus. It returns FALSE for
// every other message, which leaves them to default handling.
INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

const wchar_t *ClassNameOf(WORD atom) {
    switch (atom) {
    case 0x80: return L"Button";
    case 0x81: return L"Edit";
    case 0x82: return L"Static";
    case 0x83: return L"ListBox";
    case 0x85: return L"ComboBox";
    }
    // An atom the test does not know gives "?", which never equals a class name.
    return L"?";
}

// Each template made into a real dialog by the platform, not shown (its
// WS_VISIBLE is cleared in a copy of the template): its children come in
// template order with their ids, classes and texts. Needs an X display.
TEST(ResourceModuleTest, EveryDialogIsCreatedByThePlatform) {
    for (const DialogCase &c : DialogCases()) {
        SCOPED_TRACE(c.name);
        const Blob stored = Stored(RT_DIALOG, DialogName(c.name));
        ASSERT_NE(stored.data, nullptr);
        const StoredDialog d = ReadTemplate(stored.data);
        // The platform creates the dialog from a patched copy, so the stored resource bytes are
        // never written.
        std::vector<uint8_t> copy(stored.data, stored.data + stored.size);
        DWORD style;
        memcpy(&style, copy.data() + d.styleOffset, 4);
        // Clears only WS_VISIBLE in the copy, so the dialog is created without being shown. The
        // IsWindowVisible check below depends on this.
        style &= ~static_cast<DWORD>(WS_VISIBLE);
        memcpy(copy.data() + d.styleOffset, &style, 4);
        // The W form is used because templates store their strings as UTF-16 whatever the caller's
        // character set.
        HWND dialog = CreateDialogIndirectParamW(PlvModule(), reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()),
                                                 nullptr, QuietDialog, 0);
        ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
        EXPECT_FALSE(IsWindowVisible(dialog));
        wchar_t text[512];
        GetWindowTextW(dialog, text, 512);
        EXPECT_EQ(std::wstring(text), Wide(c.caption));
        // Only a case with a nonzero extended style checks WS_EX_APPWINDOW on the created window.
        if (c.exStyle) {
            EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);
        }
        size_t k = 0;
        // Walking children from GW_CHILD through GW_HWNDNEXT follows z-order, which for a dialog
        // is the order the template created them in.
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++k) {
            // Guards the index before it is used, so extra children fail instead of reading past
            // the expected list.
            ASSERT_LT(k, c.controls.size());
            const ControlCase &want = c.controls[k];
            SCOPED_TRACE(want.id);
            // Compared as 16-bit values, so an id of -1 matches however the platform widens it.
            EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(child)), static_cast<WORD>(want.id));
            wchar_t windowClass[64];
            GetClassNameW(child, windowClass, 64);
            EXPECT_EQ(_wcsicmp(windowClass, ClassNameOf(kKinds.at(want.kind).atom)), 0) << windowClass;
            const bool visible = (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
            EXPECT_EQ(visible, !(want.extra & kHidden));
            const WORD atom = kKinds.at(want.kind).atom;
            // Window text is compared only for buttons and statics. Icon statics are left out
            // because their template text names an icon resource rather than a caption.
            if ((atom == 0x80 || atom == 0x82) && want.kind != IconControl) {
                GetWindowTextW(child, text, 512);
                EXPECT_EQ(std::wstring(text), Wide(want.text));
            }
        }
        // Fails if the dialog made fewer children than its template lists.
        EXPECT_EQ(k, c.controls.size());
        DestroyWindow(dialog);
    }
}

}  // namespace
