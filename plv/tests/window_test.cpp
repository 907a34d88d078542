// The figure wait loop with real windows (this program needs an X display),
// figure callbacks through plv's evaluator, the accelerators, the program
// main and the library shut-down waiting for figures, and hardcopies.
#include "hosttest.h"
#include "childprocess.h"
#include "gwi_plv.h"
#include "hardcopy_plv.h"
#include "pf_plv.h"
#include "picture.h"
#include "plv.h"
#include "records.h"
#include "torun.h"
#include "vkgcl.h"

#include <windows.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

bool watchdogFired = false;

void CloseEveryFigure() {
    double handle;
    while (gclFigures(&handle, 1) > 0) gclDeleteObject(handle);
}

// Ends a test that would otherwise wait for ever: closes every figure.
void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD) {
    watchdogFired = true;
    CloseEveryFigure();
}

// Prints the handle with 17 significant digits, enough to give back the same double when read, so
// a callback's text names exactly this figure's handle.
std::string Handle(double h) {
    char text[32];
    snprintf(text, sizeof text, "%.17g", h);
    return text;
}

std::string Close(double h) { return "close(" + Handle(h) + ")"; }

// Milliseconds spent in the wait loop.
DWORD TimedWait() {
    // Unsigned subtraction gives the right span even if the tick count wraps between the two
    // reads.
    const DWORD start = GetTickCount();
    vfnPFWaitForFiguresToDie();
    return GetTickCount() - start;
}

class FigureWindows : public HostLeakCheck {
protected:
    static void SetUpTestSuite() {
        vfnPFInitialize(nullptr, nullptr);
        vfnPFWaitForFiguresToDie();  // makes the loop's four texts once
    }
    static void TearDownTestSuite() { vfnPFTerminate(); }

    void SetUp() override {
        HostLeakCheck::SetUp();
        watchdogFired = false;
        // A timer with no window posts WM_TIMER to this thread's queue, so Watchdog runs only when
        // a loop on this thread dispatches messages, as the figure wait loop does.
        watchdog_ = SetTimer(nullptr, 0, 15000, Watchdog);
    }
    void TearDown() override {
        // The timer is killed first so it cannot fire during the checks or the clean-up after
        // them.
        KillTimer(nullptr, watchdog_);
        EXPECT_FALSE(watchdogFired) << "the loop had to be ended by the watchdog";
        CloseEveryFigure();
        // Some tests turn echo on to capture the "Callback:" lines; turning it off here keeps that
        // from leaking into the next test.
        inEcho(0);
        HostLeakCheck::TearDown();
    }

private:
    UINT_PTR watchdog_ = 0;
};

TEST_F(FigureWindows, WithNoFigureTheLoopReturnsAtOnceAndTakesNoMessage) {
    // A private message queued before the loop; the peek at the end shows the loop left it queued.
    PostThreadMessageA(GetCurrentThreadId(), WM_APP + 7, 0, 0);
    CallRecording recording;
    vfnPFWaitForFiguresToDie();
    // The call counts figures with vfnFindobj on type 'figure', visible 'on', with
    // ShowHiddenHandles raised to 1 around the search and set back to the value read first; the
    // alloc-list context calls are left out of the comparison.
    EXPECT_EQ(RecordedCallsExcept({"kaEnterNewAllocListContext", "kaFreeAllocListContext",
                                   "kaRestorePreviousAllocListContext"}),
              (Calls{
                  "vfnInitFcn()",
                  "zrtCreateString(\"type\")", "vfnAssign('type')", "kaDestroyArray('type')",
                  "kaSetArrayScope('type', 0)",
                  "zrtCreateString(\"figure\")", "vfnAssign('figure')", "kaDestroyArray('figure')",
                  "kaSetArrayScope('figure', 0)",
                  "zrtCreateString(\"visible\")", "vfnAssign('visible')", "kaDestroyArray('visible')",
                  "kaSetArrayScope('visible', 0)",
                  "zrtCreateString(\"on\")", "vfnAssign('on')", "kaDestroyArray('on')", "kaSetArrayScope('on', 0)",
                  "commitAllDatabaseUpdates()", "PF_OnIdle()",
                  "hGetInt(0, \"ShowHiddenHandles\")", "hSetInt(0, \"ShowHiddenHandles\", 1)",
                  "vfnFindobj('type', 'figure', 'visible', 'on')",
                  "hSetInt(0, \"ShowHiddenHandles\", 0)", "kaDestroyArray(double 0x1)",
                  "vfnCleanupFcn()",
              }));
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP + 7, WM_APP + 7, PM_REMOVE)) << "the message is still queued";
}

TEST_F(FigureWindows, AnInvisibleFigureDoesNotHoldTheLoop) {
    // The second argument 0 gives a figure whose window is not shown, as the last check confirms;
    // only visible figures hold the loop.
    const double hidden = pfFigure("not shown", 0, 1);
    EXPECT_LT(TimedWait(), 1000u);
    EXPECT_TRUE(gclIsFigure(hidden)) << "the loop closes nothing";
    EXPECT_FALSE(IsWindowVisible(pfFigureWindow(hidden)));
}

TEST_F(FigureWindows, AVisibleFigureHoldsTheLoopEvenWithItsHandleHidden) {
    struct Case {
        int showHidden;    // the root's setting before the loop
        uint32_t noise;    // upper bits of hGetInt's answer
    };
    // Each case pairs the root's setting with noise in the upper bits of hGetInt's answer; the
    // restore must still write back exactly 0 or 1.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 0x5A5A5A00u}, Case{1, 0xFFFFFF00u}}) {
        hSetInt(0, "ShowHiddenHandles", c.showHidden);
        gclHostSetAnswerNoise(c.noise);
        const double h = pfFigure("hidden handle", 1, 0);
        // The timer closes the figure after 200 ms; the loop must wait at least 150 ms, allowing
        // for timer granularity.
        pfStartTimer(h, 200, Close(h).c_str());
        CallRecording recording;
        EXPECT_GE(TimedWait(), 150u);
        EXPECT_FALSE(gclIsFigure(h));
        gclHostSetAnswerNoise(0);
        EXPECT_EQ(hGetInt(0, "ShowHiddenHandles") & 0xFF, static_cast<uint32_t>(c.showHidden));

        // Every count sets the root's value to 1 and back to what it was.
        const Calls counts = RecordedCalls({"hSetInt", "vfnFindobj"});
        // Filtered to hSetInt and vfnFindobj, each count is the triple set 1, find, restore; at
        // least one count runs before the timer closes the figure and one after, so at least 6
        // entries.
        ASSERT_GE(counts.size(), 6u) << "at least two counts";
        ASSERT_EQ(counts.size() % 3, 0u);
        for (size_t i = 0; i < counts.size(); i += 3) {
            EXPECT_EQ(counts[i], "hSetInt(0, \"ShowHiddenHandles\", 1)");
            EXPECT_EQ(counts[i + 2], "hSetInt(0, \"ShowHiddenHandles\", " + std::to_string(c.showHidden) + ")")
                << "noise " << c.noise;
        }
    }
    hSetInt(0, "ShowHiddenHandles", 0);
}

TEST_F(FigureWindows, AQuitMessageIsDroppedAndTheLoopWaitsForTheFigure) {
    const double h = pfFigure("quit", 1, 1);
    PostQuitMessage(0);
    pfStartTimer(h, 200, Close(h).c_str());
    EXPECT_GE(TimedWait(), 150u);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the loop took the quit message";
}

TEST_F(FigureWindows, AnotherProcessClosingTheLastFigureEndsTheLoop) {
    const double first = pfFigure("first", 1, 1);
    const double second = pfFigure("second", 1, 1);
    // The first figure closes itself at 100 ms; the second is closed by a separate process after
    // 300 ms, so the loop has to run at least 250 ms.
    pfStartTimer(first, 100, Close(first).c_str());
    char arguments[64];
    snprintf(arguments, sizeof arguments, "%lu 300",
             static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(pfFigureWindow(second))));
    const std::string command = "\"" + TestFolder() + "figure_closer.exe\" " + arguments;
    // CreateProcessA needs a writable command line, so the text is copied into a terminated
    // buffer.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_GE(TimedWait(), 250u);
    WaitForSingleObject(pi.hProcess, 10000);
    // 0xDEAD stays in place if the exit code cannot be read, so that case fails the check at 169.
    DWORD code = 0xDEAD;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(gclIsFigure(second));
}

TEST_F(FigureWindows, AcceleratorsGoToTheWindowLibraryFirst) {
    // With the table of the test program's resources, Ctrl+Q (character
    // code 17) is the Quit command and closes the figure; the window never
    // sees it as a typed character. 'a' is no accelerator and is dispatched,
    // although the answer's upper bits are set.
    gwiInitializeApplication(GetModuleHandleA(nullptr));
    // Upper bits set in the window library's answers must not make 'a' look translated: it is
    // still dispatched, so the count of character messages rises by one.
    gwiHostSetAnswerNoise(0xABCDEF00u);
    double h = pfFigure("accelerators", 1, 1);
    int chars = pfHostCharMessages();
    PostMessageA(pfFigureWindow(h), WM_CHAR, 'a', 0);
    PostMessageA(pfFigureWindow(h), WM_CHAR, 17, 0);
    EXPECT_LT(TimedWait(), 5000u);
    EXPECT_FALSE(gclIsFigure(h));
    EXPECT_EQ(pfHostCharMessages(), chars + 1);

    // With the module plv hands over, Ctrl+Q is the Quit command when that
    // module carries the table, and an ordinary character when it does not
    // (a missing table is no error: there are no accelerators then).
    gwiInitializeApplication(GetModuleHandleA("plv.dll"));
    // Looks for the accelerator table in plv.dll itself to choose which of the two outcomes to
    // expect.
    const bool plvHasTable = FindResourceA(GetModuleHandleA("plv.dll"), "CORVEXACCEL", RT_ACCELERATOR) != nullptr;
    h = pfFigure(plvHasTable ? "plv's accelerators" : "no accelerators", 1, 1);
    chars = pfHostCharMessages();
    PostMessageA(pfFigureWindow(h), WM_CHAR, 17, 0);
    pfStartTimer(h, 200, Close(h).c_str());
    // With echo on, each callback prints "Callback: <text>"; an empty capture therefore means the
    // timer never ran.
    inEcho(1);
    HostOutputCapture output;
    vfnPFWaitForFiguresToDie();
    EXPECT_FALSE(gclIsFigure(h));
    if (plvHasTable) {
        EXPECT_EQ(output.text(), "") << "Ctrl+Q closed the figure before its timer ran";
        EXPECT_EQ(pfHostCharMessages(), chars);
    } else {
        EXPECT_EQ(output.text(), "Callback: " + Close(h) + "\n") << "the timer closed the figure";
        EXPECT_EQ(pfHostCharMessages(), chars + 1);
    }
    gwiHostSetAnswerNoise(0);
}

TEST_F(FigureWindows, CallbacksRunThroughTheEvaluatorFromInsideTheLoop) {
    const double h = pfFigure("callbacks", 1, 1);
    pfSetCallback(h, "ButtonDownFcn", "disp('clicked')");
    pfSetCallback(h, "CloseRequestFcn", "disp('asked to close')");
    // The failing callback at 100 ms is reported and the loop keeps going; the figure closes at
    // 300 ms.
    pfStartTimer(h, 100, "error('timer failed')");
    pfStartTimer(h, 300, Close(h).c_str());
    PostMessageA(pfFigureWindow(h), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    // CloseRequestFcn is replaced by the disp callback, so WM_CLOSE runs that callback and the
    // figure stays open for the timer at 300 ms.
    PostMessageA(pfFigureWindow(h), WM_CLOSE, 0, 0);  // the callback decides: the figure stays
    inEcho(1);
    HostOutputCapture output;
    vfnPFWaitForFiguresToDie();
    // The click and the close request were posted before the loop, so their output comes before
    // the output of either timer.
    EXPECT_EQ(output.text(), "Callback: disp('clicked')\nclicked\n"
                             "Callback: disp('asked to close')\nasked to close\n"
                             "Callback: error('timer failed')\n"
                             "\nAn error occurred in the callback : error('timer failed')\n"
                             "The error message caught was      : timer failed\n"
                             "Callback: " + Close(h) + "\n");
    EXPECT_FALSE(gclIsFigure(h));
}

// A program main that returns while leaving a timed figure open; the 5 in its first result is what
// zrtMainpf has to return.
void MainLeavingAFigureOpen(int nresults, kaArray *results[], int, kaArray *[]) {
    const double h = pfFigure("left open by main", 1, 1);
    pfStartTimer(h, 250, Close(h).c_str());
    if (nresults >= 1) {
        results[0] = kaCreateDoubleMatrix(1, 1, kaREAL);
        kaGetPr(results[0])[0] = 5;
    }
}

TEST_F(FigureWindows, TheProgramMainReturnsOnlyWhenItsFiguresAreClosed) {
    char prog[] = "prog";
    char *argv[] = {prog, nullptr};
    const DWORD start = GetTickCount();
    // The figure's timer is set for 250 ms, so a return after less than 200 ms would mean
    // zrtMainpf did not wait for it.
    EXPECT_EQ(zrtMainpf(1, argv, MainLeavingAFigureOpen, 1, nullptr), 5);
    EXPECT_GE(GetTickCount() - start, 200u);
    double handle;
    EXPECT_EQ(gclFigures(&handle, 1), 0);
}

TEST_F(FigureWindows, TheLastLibraryShutDownWaitsForTheFigures) {
    int32_t counter = 0;
    // The same counter passes through init and term; after one init, this term is the last
    // shutdown, and it must wait out the 250 ms timer.
    zrtLibpfInit(0, &counter, nullptr);
    const double h = pfFigure("library", 1, 1);
    pfStartTimer(h, 250, Close(h).c_str());
    const DWORD start = GetTickCount();
    zrtLibpfTerm(0, &counter, nullptr);
    EXPECT_GE(GetTickCount() - start, 200u);
    EXPECT_FALSE(gclIsFigure(h));
}

TEST_F(FigureWindows, AFigureIsSavedAsAPicture) {
    // Second argument 0: the figure is never shown, which the picture does not need.
    const double h = pfFigure("saved", 0, 1);  // a picture needs no window on screen
    HostArray values(kaCreateDoubleMatrix(1, 60, kaREAL));
    // sin(i/6) for i = 0..59 covers about 9.8 radians, roughly one and a half periods.
    for (int i = 0; i < 60; ++i) kaGetPr(values)[i] = sin(i / 6.0);
    pfPlot(h, values);

    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    for (const char *name : {"plv_window_test.png", "plv_window_test.bmp"}) {
        const std::string path = std::string(folder) + name;
        hcSaveFigure(h, path.c_str(), 320, 240);
        const Picture picture = ReadPicture(path);
        DeleteFileA(path.c_str());
        ASSERT_TRUE(picture.ok()) << name << ": " << picture.problem;
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.height, 240);
        // Pixel (2,2), near a corner and away from the plotted line, must be white.
        EXPECT_EQ(picture.at(2, 2), 0xFFFFFFu) << "white background";
        // More than 200 pixels of the line's colour show the line was drawn at this size.
        EXPECT_GT(picture.count(0x0046BE), 200) << name << ": the plotted line";
    }

    // The folder does not exist, so the save must raise and create no file.
    const std::string unwritable = std::string(folder) + "no-such-folder\\x.png";
    const char *bad = unwritable.c_str();
    EXPECT_TRUE(RaisedBy([h, bad] { hcSaveFigure(h, bad, 320, 240); }));
    EXPECT_EQ(GetFileAttributesA(bad), INVALID_FILE_ATTRIBUTES);
    // h + 100 is taken to be no figure's handle.
    EXPECT_TRUE(RaisedBy([h] { hcSaveFigure(h + 100, "x.png", 320, 240); })) << "no such figure";
    // A width of 8 is below what hcSaveFigure accepts, so it raises.
    EXPECT_TRUE(RaisedBy([h] { hcSaveFigure(h, "x.png", 8, 240); })) << "too small";
}

}  // namespace
