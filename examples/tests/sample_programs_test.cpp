// The sample programs from outside, as a user runs them: the graphics
// application's exit code, output and picture, and its refusals; the DLL
// lister; the stand-in for the application the launchers start.
#include "childprocess.h"
#include "picture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <cstring>

namespace {

// The platform's text for an error code, without its line end.
std::string SystemText(DWORD code) {
    char text[256] = "";
    // Language 0 lets the platform pick the language of the text, and the size passed is in
    // characters, which for this narrow call equals sizeof text.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    std::string trimmed = text;
    // The platform's messages end in a line end, sometimes after a space; stripping them lets the
    // text sit inside one expected line, e.g. "...cannot write X: <text>\n" in the test below.
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
        trimmed.pop_back();
    return trimmed;
}

std::string TempPath(const char *name) {
    char folder[MAX_PATH];
    // GetTempPathA returns the folder with a trailing backslash, so the name is appended directly.
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

TEST(ChebPlot, PlotsSavesAndEndsWithTheNumberOfPoints) {
    const std::string picture = TempPath("chebplot_test.png");
    // A picture left by an earlier run is removed so that what ReadPicture reads was written by
    // this run.
    DeleteFileA(picture.c_str());
    const DWORD start = GetTickCount();
    // Arguments in the order of the usage line: 31 points, 50 dB, the picture, then 300
    // milliseconds before the figure closes.
    const ChildRun run = RunTestFolderProgram("chebplot.exe", "31 50 \"" + picture + "\" 300");
    // Unsigned subtraction still gives the right span if the tick count wraps during the run.
    const DWORD elapsed = GetTickCount() - start;
    // The exit code is the number of points asked for, 31.
    EXPECT_EQ(run.exitCode, 31u) << run.out << run.err;
    EXPECT_GE(elapsed, 300u) << "the figure kept the process alive until its callback closed it";
    EXPECT_NE(run.out.find("Dolph-Chebyshev window, 31 points, 50 dB\nSaved the figure as " + picture + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");

    const Picture p = ReadPicture(picture);
    // Opening at the end makes tellg the file's size in bytes.
    std::ifstream file(picture, std::ios::binary | std::ios::ate);
    const long long bytes = static_cast<long long>(file.tellg());
    file.close();
    // Deleted before the ASSERTs below, so a failing check cannot leave the file behind.
    DeleteFileA(picture.c_str());
    // Compressed, as picture writers store them: 640 by 480 pixels stored
    // raw take 922 KB.
    EXPECT_GT(bytes, 0);
    // Raw, 640 × 480 pixels at 3 bytes each are 921,600 bytes; the limit of 100,000 only passes
    // for a compressed picture.
    EXPECT_LT(bytes, 100000);
    ASSERT_TRUE(p.ok()) << p.problem;
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    // The top-left corner is the white background.
    EXPECT_EQ(p.at(0, 0), 0xFFFFFFu);
    // The window rises from its ends to 1 in the middle: the line's highest
    // pixel is near the middle column, its ends lower down.
    int top = -1, topX = -1;
    // Rows are scanned from the top, so the first row holding the line's colour is its highest
    // point; the outer loop stops as soon as top is set.
    for (int y = 0; y < p.height && top < 0; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) == 0x0046BEu) {
                top = y;
                topX = x;
                break;
            }
    ASSERT_GE(top, 0) << "no plotted line";
    // Columns 280 to 400 pass.
    EXPECT_NEAR(topX, 340, 60) << "the peak is in the middle of the axes";
    // More than 500 pixels of the line's colour rule out a few stray pixels passing as a plotted
    // line.
    EXPECT_GT(p.count(0x0046BEu), 500);
}

TEST(ChebPlot, ErrorsEndTheProgramWithStatusOneItsMessageAndNoPicture) {
    struct Case {
        const char *arguments;  // the picture argument, if any, is added as <picture>
        const char *picture;    // under the temporary folder
        const char *message;    // the start of what goes to standard error
    };
    const Case cases[] = {
        {"many", nullptr, "usage: chebplot [POINTS [DB [PICTURE [MILLISECONDS]]]]\n"},
        {"12 50", "chebplot_w12.jpg", "PICTURE must end in .png (a PNG picture) or .bmp (a Windows bitmap)\n"},
        {"12 50", "chebplot_w12", "PICTURE must end in .png"},
        {"12 50", "chebplot_w12.png.txt", "PICTURE must end in .png"},
        {"51 -60", "chebplot_w51.png", "the window of 51 points at -60 dB is not finite"},
        {"1 50", "chebplot_w1.png", "the window of 1 point at 50 dB is not finite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string arguments = c.arguments;
        const std::string picture = c.picture ? TempPath(c.picture) : "";
        // A delay of 0 milliseconds keeps the cases from waiting on the figure.
        if (c.picture) arguments += " \"" + picture + "\" 0";
        const ChildRun run = RunTestFolderProgram("chebplot.exe", arguments);
        EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
        // Only the start of standard error is compared, so the messages above may be prefixes of
        // longer text.
        EXPECT_EQ(run.err.compare(0, strlen(c.message), c.message), 0) << run.err;
        EXPECT_EQ(run.out.find("Saved"), std::string::npos) << run.out;
        if (c.picture) {
            // A refused run must leave no picture file at all.
            EXPECT_EQ(GetFileAttributesA(picture.c_str()), INVALID_FILE_ATTRIBUTES) << picture;
        }
    }
}

TEST(ChebPlot, APictureThatCannotBeWrittenGivesThePlatformsReason) {
    // The folder does not exist, so the write fails with "path not found".
    const std::string picture = TempPath("chebplot_no_such_folder\\w9.png");
    const ChildRun run = RunTestFolderProgram("chebplot.exe", "9 30 \"" + picture + "\" 0");
    EXPECT_EQ(run.exitCode, 1u);
    // The name, then the platform's own text for "path not found".
    EXPECT_EQ(run.err, "hcSaveFigure: cannot write " + picture + ": " + SystemText(ERROR_PATH_NOT_FOUND) + "\n");
}

TEST(CorvexInfo, ListsExportsAndNamesWhyADllDoesNotLoad) {
    const ChildRun none = RunTestFolderProgram("corvexinfo.exe", "");
    EXPECT_EQ(none.exitCode, 2u);
    EXPECT_EQ(none.out, "");
    // rfind with position 0 only matches at the start, i.e. the output begins with the usage line.
    EXPECT_EQ(none.err.rfind("usage: corvexinfo DLL...\n", 0), 0u) << none.err;

    const ChildRun help = RunTestFolderProgram("corvexinfo.exe", "--help");
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_EQ(help.out.rfind("usage: corvexinfo DLL...\n", 0), 0u) << help.out;

    const ChildRun listed = RunTestFolderProgram("corvexinfo.exe", "varcon.dll no_such_library.dll");
    // Status 1 because one of the two DLLs does not load; the one that loads is still listed.
    EXPECT_EQ(listed.exitCode, 1u);
    EXPECT_NE(listed.out.find("varcon.dll: loaded, exports:\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  zrtkaArray2Variant\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  libvkvarcon_version = \"6.1.0.1229c\"\n"), std::string::npos) << listed.out;
    // ERROR_MOD_NOT_FOUND is error 126, the number the lister prints after the text.
    const std::string text = SystemText(ERROR_MOD_NOT_FOUND);
    // An empty text would make the search below look for a line without its reason.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(listed.out.find("no_such_library.dll: does not load: " + text + " (error 126)\n"), std::string::npos)
        << listed.out;
}

// The sample application, run as the launchers' command interpreter runs
// it: from a folder that may hold ini\zendra.txt.
TEST(Zendra2Sample, ShowsTheHandOffFileAndEndsWithTheStatusAsked) {
    const std::string folder = TempPath("zendra2_sample");
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "\\ini").c_str(), nullptr);
    {
        std::ofstream handOff(folder + "\\ini\\zendra.txt", std::ios::binary);
        // "vont\r\n" is the 6 bytes 76 6F 6E 74 0D 0A that the first run must report.
        handOff << "vont\r\n";
    }
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The sample is given the relative path ini\zendra.txt, so it must run from this folder.
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    SetEnvironmentVariableA("ZENDRA2_STATUS", "7");
    const std::string sample = "\"" + TestFolder() + "..\\samples\\zendra2.exe\"";
    const ChildRun seen = RunCommandLine(sample);
    // The file and the status variable are removed before the second run, which must see no file
    // and end with status 0.
    DeleteFileA("ini\\zendra.txt");
    SetEnvironmentVariableA("ZENDRA2_STATUS", nullptr);
    const ChildRun absent = RunCommandLine(sample + " one two");
    // The previous folder is restored first, as a process's current folder cannot be removed.
    SetCurrentDirectoryA(previous);
    RemoveDirectoryA((folder + "\\ini").c_str());
    RemoveDirectoryA(folder.c_str());

    EXPECT_EQ(seen.exitCode, 7u);
    EXPECT_NE(seen.out.find("zendra2: ini\\zendra.txt is there, 6 bytes: 76 6F 6E 74 0D 0A\n"), std::string::npos)
        << seen.out;
    EXPECT_NE(seen.out.find("zendra2: no arguments\n"), std::string::npos) << seen.out;
    EXPECT_EQ(absent.exitCode, 0u);
    EXPECT_NE(absent.out.find("zendra2: ini\\zendra.txt is not there"), std::string::npos) << absent.out;
    EXPECT_NE(absent.out.find("zendra2: 2 arguments: one two\n"), std::string::npos) << absent.out;
}

}  // namespace
