// The sample graphics application from outside: its exit code, its output
// and the picture it saves.
#include "childprocess.h"
#include "picture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::string TempPath(const char *name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

TEST(ChebPlot, PlotsSavesAndEndsWithTheNumberOfPoints) {
    const std::string picture = TempPath("chebplot_test.png");
    DeleteFileA(picture.c_str());
    const DWORD start = GetTickCount();
    const ChildRun run = RunTestFolderProgram("chebplot.exe", "31 50 \"" + picture + "\" 300");
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(run.exitCode, 31u) << run.out << run.err;
    EXPECT_GE(elapsed, 300u) << "the figure kept the process alive until its callback closed it";
    EXPECT_NE(run.out.find("Dolph-Chebyshev window, 31 points, 50 dB\nSaved the figure as " + picture + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");

    const Picture p = ReadPicture(picture);
    DeleteFileA(picture.c_str());
    ASSERT_TRUE(p.ok()) << p.problem;
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.at(0, 0), 0xFFFFFFu);
    // The window rises from its ends to 1 in the middle: the line's highest
    // pixel is near the middle column, its ends lower down.
    int top = -1, topX = -1;
    for (int y = 0; y < p.height && top < 0; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) == 0x0046BEu) {
                top = y;
                topX = x;
                break;
            }
    ASSERT_GE(top, 0) << "no plotted line";
    EXPECT_NEAR(topX, 340, 60) << "the peak is in the middle of the axes";
    EXPECT_GT(p.count(0x0046BEu), 500);
}

TEST(ChebPlot, AnErrorEndsTheProgramWithItsMessage) {
    const ChildRun run = RunTestFolderProgram("chebplot.exe", "many");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.err, "usage: chebplot [POINTS [DB [PICTURE [MILLISECONDS]]]]\n");
}

}  // namespace
