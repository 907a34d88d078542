// The version block of every binary we ship, read as Windows reads it
// (GetFileVersionInfo): the product's version as numbers and as text, the
// product and company names, a description and the file's own name. The
// launchers carry no version block at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// One entry per shipped binary; when versioned is false (the launchers), the test requires the
// file to have no version block at all.
struct Shipped {
    const char *unixPath;
    bool versioned;
};

const Shipped kShipped[] = {
#include "shipped_files.inc"
};

// Drive Z: of Wine is the Unix root.
std::string WindowsPath(const char *unixPath) {
    // Prefixes the Unix path with Z: and turns every slash into a backslash, e.g.
    // "/opt/c/bin/a.exe" becomes "Z:\opt\c\bin\a.exe".
    std::string path = std::string("Z:") + unixPath;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

// With no backslash, find_last_of gives npos, which plus one wraps to 0, so the whole path is
// returned.
std::string FileName(const std::string &path) { return path.substr(path.find_last_of('\\') + 1); }

std::string Text(const std::vector<char> &block, const char *name) {
    char *value = nullptr;
    UINT length = 0;
    // Only the 040904B0 translation is queried; a string stored under any other translation reads
    // as "(missing)".
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
        return "(missing)";
    return std::string(value);
}

TEST(VersionInfo, EveryShippedBinaryButTheLaunchersCarriesTheProductVersion) {
    // Keeps an empty or cut-short table from passing with nothing checked.
    ASSERT_GT(sizeof kShipped / sizeof kShipped[0], 20u);
    for (const Shipped &file : kShipped) {
        const std::string path = WindowsPath(file.unixPath);
        SCOPED_TRACE(path);
        // Existence is checked first, since a missing file would also report a size of 0 and pass
        // as a launcher.
        ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        if (!file.versioned) {
            EXPECT_EQ(size, 0u) << "the launchers have no version block";
            continue;
        }
        ASSERT_GT(size, 0u);
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
        ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // MAKELONG puts its second argument in the high word, so for version 2.5.3 ms is
        // 0x00020005 and ls is 0x00030000.
        const DWORD ms = MAKELONG(CORVEX_VERSION_MINOR, CORVEX_VERSION_MAJOR), ls = MAKELONG(0, CORVEX_VERSION_PATCH);
        EXPECT_EQ(fixed->dwFileVersionMS, ms);
        EXPECT_EQ(fixed->dwFileVersionLS, ls);
        EXPECT_EQ(fixed->dwProductVersionMS, ms);
        EXPECT_EQ(fixed->dwProductVersionLS, ls);
        // The ".exe" match is case-sensitive; any other name, ".EXE" included, is expected to be a
        // DLL.
        const bool program = FileName(path).size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
        EXPECT_EQ(fixed->dwFileType, program ? static_cast<DWORD>(VFT_APP) : static_cast<DWORD>(VFT_DLL));

        EXPECT_EQ(Text(block, "ProductVersion"), CORVEX_VERSION);
        EXPECT_EQ(Text(block, "FileVersion"), CORVEX_VERSION);
        EXPECT_EQ(Text(block, "ProductName"), "Corvex Runtime");
        EXPECT_EQ(Text(block, "CompanyName"), "Corvex");
        EXPECT_EQ(Text(block, "OriginalFilename"), FileName(path));
        const std::string description = Text(block, "FileDescription");
        EXPECT_NE(description, "(missing)");
        EXPECT_NE(description, "");
    }
}

}  // namespace
